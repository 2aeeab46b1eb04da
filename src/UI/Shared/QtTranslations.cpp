// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Shared/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "Core/Localization/LanguageGeneration.h"
#include "Core/Support/Logging.h"

namespace mopsel {

// Keeps at most one Qt translator installed, the one for the current language. follow() applies
// the language now and after each generation change; apply() removes the previous translator
// before it loads the next, and the destructor removes the last. Translator and catalogue name are
// set and cleared together, so both are empty for English and after a failed load.
QtTranslations::QtTranslations(QString folder, QObject *parent)
    : QObject(parent)
    , m_folder(folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath)
                                : std::move(folder))
{
}

QtTranslations::~QtTranslations()
{
    remove();
}

bool QtTranslations::apply(L10n::Language language)
{
    remove();
    // Qt's built-in texts are English already, so having no translator counts as success.
    if (language == L10n::Language::en)
        return true;
    const QString catalogue = language == L10n::Language::hans ? QStringLiteral("qt_zh_CN")
                                                               : QStringLiteral("qt_zh_TW");
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(catalogue, m_folder)) {
        qCWarning(lcUi).noquote() << QStringLiteral("Qt translations %1 not found").arg(catalogue);
        return false;
    }
    // Qt does not take ownership of an installed translator, so the member has to keep it alive
    // until remove().
    QCoreApplication::installTranslator(translator.get());
    m_translator = std::move(translator);
    m_catalogue = catalogue;
    return true;
}

void QtTranslations::follow(const LanguageGeneration &generation)
{
    apply(L10n::language());
    connect(&generation, &LanguageGeneration::valueChanged, this,
            [this] { apply(L10n::language()); });
}

void QtTranslations::remove()
{
    if (m_translator)
        QCoreApplication::removeTranslator(m_translator.get());
    m_translator.reset();
    m_catalogue.clear();
}

} // namespace mopsel
