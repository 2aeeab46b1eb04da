// SPDX-License-Identifier: GPL-3.0-or-later
#include "DiagnosticsFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>

namespace mopsel::test {

// Runs outside tools, writes and reads files, and fills a store for the diagnostics tests. A tool
// that cannot start or takes longer than 30 seconds yields the default ToolRun, so its exit code
// is -1 and its output empty. Scripts go through writeFile, which creates missing parent folders,
// and only then get their execute permission.
ToolRun runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(30000))
        return {};
    return { process.exitCode(), QString::fromUtf8(process.readAll()) };
}

void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(data);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString writeScript(const QString &path, const QByteArray &body)
{
    writeFile(path, "#!/bin/sh\n" + body + '\n');
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                    | QFileDevice::ExeOwner);
    return path;
}

void DiagnosticsFixture::SetUp()
{
    StoreHarness::SetUp();
    makeStore(ContentServices {});
}

void DiagnosticsFixture::TearDown()
{
    StoreHarness::TearDown();
}

ItemId DiagnosticsFixture::insert(ItemType type, const QString &content)
{
    // Shared by all tests of the process, so hashes and dates do not repeat. The first item gets
    // hash-1 and the date 1'700'000'001; each later one is a second newer.
    static int serial = 0;
    Storage::NewItem item;
    item.type = type;
    item.content = content;
    item.preview = content;
    item.hash = QStringLiteral("hash-%1").arg(++serial);
    item.createdAt = 1'700'000'000.0 + serial;
    return m_storage->insert(item);
}

} // namespace mopsel::test
