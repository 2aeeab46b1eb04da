// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "Core/Content/MusicMetadataService.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Storage/Storage.h"
#include "Core/Store/ClipboardStore.h"
#include "support/FakePasteboard.h"
#include "support/NoWorkspace.h"

namespace mopsel::test {

// What a command-line tool printed and how it ended.
struct ToolRun
{
    int exitCode = -1;
    QString output;
};

ToolRun runTool(const QString &program, const QStringList &arguments);
void writeFile(const QString &path, const QByteArray &data);
QByteArray readFile(const QString &path);
// An executable shell script of the given body.
QString writeScript(const QString &path, const QByteArray &body);

// A real data folder with an open Storage, a settings file and a real ClipboardStore on them.
class DiagnosticsFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    QString path(const QString &relative) const { return m_dir.filePath(relative); }
    Storage &storage() { return *m_storage; }
    AppSettings &settings() { return *m_settings; }
    ClipboardStore &store() { return *m_store; }

    // A new item of the type; its id.
    ItemId insert(ItemType type, const QString &content);

    QTemporaryDir m_dir;
    std::unique_ptr<Storage> m_storage;
    std::unique_ptr<AppSettings> m_settings;
    FakePasteboard m_pasteboard;
    NoWorkspace m_workspace;
    MusicMetadataService::PendingTracks m_pending;
    std::unique_ptr<ClipboardStore> m_store;
};

} // namespace mopsel::test
