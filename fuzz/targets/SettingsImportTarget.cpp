// SPDX-License-Identifier: GPL-3.0-or-later
// The settings document of a backup being restored, imported into the settings as a restore
// does, and the hot-key dictionaries in it read as combinations. Whatever was imported exports
// to a document that imports to the same settings.
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>

#include "Core/Model/HotkeyCombo.h"
#include "Core/Settings/AppSettings.h"
#include "FuzzTargets.h"

namespace mopsel::fuzz {

namespace {

AppSettings &settings()
{
    static QTemporaryDir dir;
    static AppSettings instance(std::make_unique<QSettings>(dir.filePath(QStringLiteral("fuzz.conf")),
                                                            QSettings::IniFormat));
    return instance;
}

void readCombos(const QJsonValue &value, int depth)
{
    if (depth > 8)
        return;
    if (const std::optional<HotkeyCombo> combo = HotkeyCombo::fromDictionary(value.toVariant())) {
        (void)combo->displayString();
        (void)HotkeyCombo::x11Keysym(combo->keyCode);
        (void)HotkeyCombo::x11Modifiers(combo->modifiers);
        MOPSEL_FUZZ_CHECK(HotkeyCombo::fromDictionary(combo->toDictionary()) == combo);
        if (const std::optional<quint32> keysym = HotkeyCombo::x11Keysym(combo->keyCode))
            MOPSEL_FUZZ_CHECK(HotkeyCombo::keyCodeForKeysym(*keysym).has_value());
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            readCombos(it.value(), depth + 1);
    }
}

} // namespace

void settingsImport(const QByteArray &data)
{
    AppSettings &store = settings();
    store.importJSON(data);
    const std::optional<QByteArray> exported = store.exportJSON();
    MOPSEL_FUZZ_CHECK(exported.has_value());
    store.importJSON(*exported);
    MOPSEL_FUZZ_CHECK(store.exportJSON() == exported);

    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (document.isObject())
        readCombos(document.object(), 0);
}

} // namespace mopsel::fuzz
