// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "Core/Localization/L10n.h"
#include "Core/Localization/LanguageGeneration.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Settings/LoginItem.h"
#include "Core/Settings/Motion.h"
#include "Core/Support/DebugFileLog.h"
#include "UI/Onboarding/OnboardingServices.h"

namespace mopsel::test {

// A settings file and an autostart folder in one temporary folder, a desktop whose motion
// setting the test sets, and English unless a test says otherwise.
class OnboardingFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each path below comes from this folder, so nothing else is set up without it.
        ASSERT_TRUE(m_dir.isValid());
        L10n::setPreferredLanguages({ QStringLiteral("en-US") });
        L10n::setLanguage(L10n::Language::en);
        makeSettings();
    }

    void TearDown() override
    {
        // The language is shared by the whole process; a test that chose Chinese would otherwise
        // pass it on to the next.
        L10n::setPreferredLanguages({ QStringLiteral("en-US") });
        L10n::setLanguage(L10n::Language::en);
    }

    // A fresh settings object over a new settings file holding `iniText`.
    void makeSettings(const QByteArray &iniText = {})
    {
        // The old settings object goes first, then the counter moves on, so the new one starts
        // with a file name of its own. Anything built from an earlier services() still refers to
        // the destroyed object and must be gone by now.
        m_settings.reset();
        ++m_seedCount;
        QFile file(settingsPath());
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(iniText);
        file.close();
        m_settings = std::make_unique<AppSettings>(
            std::make_unique<QSettings>(settingsPath(), QSettings::IniFormat), &m_debugLog,
            &m_loginItem);
    }

    QString settingsPath() const
    {
        return m_dir.filePath(QStringLiteral("Mopsel-%1.conf").arg(m_seedCount));
    }

    QVariant stored(const QString &key) const
    {
        // Reads through a second QSettings, not through the object under test. A key that was not
        // written gives an invalid value, whose text is empty.
        return QSettings(settingsPath(), QSettings::IniFormat).value(key);
    }

    bool autostartEntryExists() const { return QFile::exists(m_loginItem.filePath()); }

    void setReduceMotion(bool reduce)
    {
        // The value is set before the refresh because m_motion reads it through its callback.
        m_reduceMotion = reduce;
        m_motion.refresh();
    }

    OnboardingServices services()
    {
        // The paste callback reads the member on each call, so a test can change the answer for a
        // view that is already open.
        return OnboardingServices {
            .settings = *m_settings,
            .motion = &m_motion,
            .languageGeneration = &m_generation,
            .canPaste = [this] { return m_canPaste; },
            .setWindowRole = {},
            .permissionCheckInterval = std::chrono::milliseconds(20),
            .backgroundInterval = std::chrono::milliseconds(50),
        };
    }

    // The order of the members matters: the folder comes before what takes a path in it, and the
    // log and the login item come before the settings that point to them, so they are also
    // destroyed after them.
    QTemporaryDir m_dir;
    DebugFileLog m_debugLog { m_dir.filePath(QStringLiteral("debug-logs")) };
    LoginItem m_loginItem { m_dir.filePath(QStringLiteral("autostart")),
                            QStringLiteral("/usr/bin/mopsel") };
    int m_seedCount = 0;
    std::unique_ptr<AppSettings> m_settings;
    bool m_reduceMotion = false;
    Motion m_motion { [this]() -> std::optional<bool> { return m_reduceMotion; } };
    LanguageGeneration m_generation;
    bool m_canPaste = true;
};

} // namespace mopsel::test
