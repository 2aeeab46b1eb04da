// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include <QByteArray>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "Core/Settings/AppSettings.h"
#include "Core/Settings/UpdaterHook.h"

namespace mopsel::test {

// A settings file in a temporary folder, optionally seeded with INI text before loading.
class SettingsFile
{
public:
    // An empty iniText creates no file at all, so the settings then start from a path where
    // nothing exists.
    explicit SettingsFile(const QByteArray &iniText = {})
    {
        m_path = m_dir.filePath(QStringLiteral("Mopsel.conf"));
        if (!iniText.isEmpty()) {
            QFile file(m_path);
            if (file.open(QIODevice::WriteOnly))
                file.write(iniText);
        }
    }

    QString path() const { return m_path; }
    QString folder() const { return m_dir.path(); }

    // Each call gives the caller a new QSettings on the same path. The folder is deleted with this
    // object, so declare it before the AppSettings that uses it: locals are destroyed in reverse
    // order.
    std::unique_ptr<QSettings> open() const
    {
        return std::make_unique<QSettings>(m_path, QSettings::IniFormat);
    }

    // What the file holds now, read by a separate reader.
    QByteArray contents() const
    {
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

// Records what it is told: calls shows that the setter ran even when the value passed equals the
// initial false of flag, which keeps the last value.
class FakeUpdater final : public UpdaterHook
{
public:
    explicit FakeUpdater(bool available)
        : m_available(available)
    {
    }
    bool isAvailable() const override { return m_available; }
    void setAutomaticallyChecksForUpdates(bool enabled) override
    {
        ++calls;
        flag = enabled;
    }

    int calls = 0;
    bool flag = false;

private:
    bool m_available;
};

} // namespace mopsel::test
