// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include <QObject>
#include <QString>

#include "Core/Localization/L10n.h"

class QTranslator;

namespace mopsel {

class LanguageGeneration;

// Qt's own texts (the standard context menu of text fields, the buttons of Qt's dialogs) in the
// interface language: Qt's catalogues for Traditional ("qt_zh_TW") or Simplified Chinese
// ("qt_zh_CN") from Qt's translations folder, none for English. Created once by the composition
// root at launch and told of every language change. GUI thread only.
class QtTranslations final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QtTranslations)

public:
    // `folder` defaults to Qt's translations folder.
    explicit QtTranslations(QString folder = {}, QObject *parent = nullptr);
    ~QtTranslations() override;

    // Installs the catalogue of the language, replacing the one installed before; false when the
    // language needs one and it cannot be loaded (Qt's texts then stay English; it is logged).
    bool apply(L10n::Language language);
    // Applies the current language now and after every language change.
    void follow(const LanguageGeneration &generation);

    // The catalogue installed, empty for none.
    QString installedCatalogue() const { return m_catalogue; }

private:
    void remove();

    QString m_folder;
    std::unique_ptr<QTranslator> m_translator;
    QString m_catalogue;
};

} // namespace mopsel
