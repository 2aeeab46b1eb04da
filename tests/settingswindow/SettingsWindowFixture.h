// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include <QSettings>
#include <QTemporaryDir>
#include <QVersionNumber>

#include "Core/Localization/L10n.h"
#include "Core/Localization/LanguageGeneration.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Settings/LoginItem.h"
#include "Core/Support/DebugFileLog.h"
#include "Services/Update/UpdatePresenter.h"
#include "Services/Update/UpdateService.h"
#include "UI/Settings/SettingsServices.h"
#include "support/FakeWindowSystem.h"

namespace mopsel::test {

class CountingPresenter final : public UpdatePresenter
{
public:
    void showUnavailable() override { ++unavailable; }
    bool offerUpdate(const UpdateRelease &, const QVersionNumber &) override
    {
        ++offers;
        return false;
    }
    void showUpToDate(const QVersionNumber &) override { ++upToDate; }
    void showCheckFailed(const UpdateError &) override { ++failures; }

    int unavailable = 0;
    int offers = 0;
    int upToDate = 0;
    int failures = 0;
};

// The settings file, the autostart folder and the debug logs in one temporary folder, an update
// service without a feed (its alerts counted), a desktop the test describes, and the language
// English unless a test says otherwise.
class SettingsWindowFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        L10n::setPreferredLanguages({ QStringLiteral("en-US") });
        L10n::setLanguage(L10n::Language::en);
        makeSettings();
        m_updates = std::make_unique<UpdateService>(UpdateConfiguration {});
        m_updates->setPresenter(&m_presenter);
    }

    void TearDown() override
    {
        L10n::setPreferredLanguages({ QStringLiteral("en-US") });
        L10n::setLanguage(L10n::Language::en);
    }

    // A fresh settings object over the settings file as it is now (seeded with `iniText`).
    void makeSettings(const QByteArray &iniText = {})
    {
        m_settings.reset();
        if (!iniText.isEmpty()) {
            // A new file each time: QSettings keeps a process-wide cache of a file's contents
            // that a rewrite of the same size within its time resolution does not invalidate.
            ++m_seedCount;
            QFile file(settingsPath());
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write(iniText);
        }
        m_settings = std::make_unique<AppSettings>(
            std::make_unique<QSettings>(settingsPath(), QSettings::IniFormat), &m_debugLog,
            &m_loginItem);
    }

    QString settingsPath() const
    {
        return m_dir.filePath(QStringLiteral("Mopsel-%1.conf").arg(m_seedCount));
    }

    // The stored value of a key, read by a separate reader.
    QVariant stored(const QString &key) const
    {
        return QSettings(settingsPath(), QSettings::IniFormat).value(key);
    }

    SettingsServices services()
    {
        return SettingsServices {
            .settings = *m_settings,
            .updates = *m_updates,
            .windowSystem = m_windows,
            .languageGeneration = &m_generation,
            .confirmLanguageChange =
                [this] {
                    ++m_questions;
                    return m_relaunchAnswer;
                },
            .relaunch = [this] { ++m_relaunches; },
            .openURL = [this](const QUrl &url) { m_opened.append(url); },
            .websiteURL = {},
            .updateReadingInterval = std::chrono::milliseconds(20),
        };
    }

    QTemporaryDir m_dir;
    DebugFileLog m_debugLog { m_dir.filePath(QStringLiteral("debug-logs")) };
    LoginItem m_loginItem { m_dir.filePath(QStringLiteral("autostart")),
                            QStringLiteral("/usr/bin/mopsel") };
    int m_seedCount = 0;
    std::unique_ptr<AppSettings> m_settings;
    CountingPresenter m_presenter;
    std::unique_ptr<UpdateService> m_updates;
    FakeWindowSystem m_windows;
    LanguageGeneration m_generation;
    bool m_relaunchAnswer = false;
    int m_questions = 0;
    int m_relaunches = 0;
    QList<QUrl> m_opened;
};

} // namespace mopsel::test
