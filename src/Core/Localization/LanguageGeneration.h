// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include "Core/Localization/L10n.h"

namespace mopsel {

// What windows observe to rebuild when the interface language changes: value() is the language
// generation of L10n, and valueChanged is emitted whenever L10n::setLanguage() advances it.
// Any number may exist (the application delegate owns one and hands it to windows); each lives on
// the GUI thread.
class LanguageGeneration final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int value READ value NOTIFY valueChanged)

public:
    explicit LanguageGeneration(QObject *parent = nullptr);
    ~LanguageGeneration() override;
    Q_DISABLE_COPY_MOVE(LanguageGeneration)

    int value() const;

Q_SIGNALS:
    void valueChanged(int value);

private:
    // Emits valueChanged on every live instance.
    static void notifyAll(int value);
    friend void L10n::setLanguage(L10n::Language language);
};

} // namespace mopsel
