// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "Core/Settings/AppSettings.h"
#include "Core/Storage/Storage.h"
#include "Services/Backup/BackupService.h"

namespace mopsel::test {

// What a command-line tool printed and how it ended.
struct ToolRun
{
    int exitCode = -1;
    QString output;
};

// Runs a program with an argument list and waits for it.
ToolRun runTool(const QString &program, const QStringList &arguments);
// The entry names of an archive (unzip -Z1), in archive order.
QStringList archiveNames(const QString &archive);
// The first line of the sqlite3 tool's answer to `sql` on `database`.
QString sqliteScalar(const QString &database, const QString &sql);
QByteArray readFile(const QString &path);
void writeFile(const QString &path, const QByteArray &data);
// Permission bits of a path (lstat).
unsigned modeOf(const QString &path);

// A real data folder in a temporary directory with an open Storage, a settings file and the
// backup service on them.
class BackupFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    QString root() const { return m_dir.path(); }
    QString dataDir() const { return m_dir.filePath(QStringLiteral("data")); }
    Storage &storage() { return *m_storage; }
    AppSettings &settings() { return *m_settings; }
    BackupService &service() { return *m_service; }
    // As at quit: a running export is cancelled and waited for.
    void destroyService() { m_service.reset(); }
    // A new service on the same settings and data folder.
    void recreateService();

    // Text, image, rich-text and link items (the image and rich text with attachments).
    void seedItems();
    // Everything a long-used data folder holds beside the items and their files.
    void seedCaches();
    ItemId insertText(const QString &text);

    // Runs an export to `destination` and waits for its end.
    BackupService::ExportResult exportTo(const QString &destination);

    // Paths of the seeded attachments.
    QStringList attachments;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Storage> m_storage;
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<BackupService> m_service;
};

} // namespace mopsel::test
