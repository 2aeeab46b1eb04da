// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "support/StoreHarness.h"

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

// The shared store harness with the store's stand-in content services.
class DiagnosticsFixture : public StoreHarness
{
protected:
    void SetUp() override;
    void TearDown() override;

    QString path(const QString &relative) const { return m_dir.filePath(relative); }
    Storage &storage() { return *m_storage; }
    AppSettings &settings() { return *m_settings; }

    // A new item of the type; its id.
    ItemId insert(ItemType type, const QString &content);
};

} // namespace mopsel::test
