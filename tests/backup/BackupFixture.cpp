// SPDX-License-Identifier: GPL-3.0-or-later
#include "BackupFixture.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include "Core/Localization/L10n.h"

namespace mopsel::test {

// Runs command-line tools, reads and writes files, and gives each backup test a fresh data folder
// with its own storage, settings and service. SetUp builds the storage and settings first because
// the service is made from both, and TearDown releases them in reverse order. The seeding methods
// fill the folder through the storage or straight on disk, and exportTo turns an export that
// reports through a callback into a call that returns its result. Archives and databases are
// inspected with unzip and sqlite3 as separate programs.
ToolRun runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    ToolRun run;
    // A tool that cannot start or runs past 60 seconds leaves ToolRun's defaults: exit code -1 and
    // no output. Its error output is merged in otherwise, so failure messages show it.
    if (!process.waitForFinished(60000))
        return run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromUtf8(process.readAll());
    return run;
}

QStringList archiveNames(const QString &archive)
{
    const ToolRun run = runTool(QStringLiteral("unzip"), { QStringLiteral("-Z1"), archive });
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    return run.output.split(u'\n', Qt::SkipEmptyParts);
}

QString sqliteScalar(const QString &database, const QString &sql)
{
    const ToolRun run = runTool(QStringLiteral("sqlite3"), { database, sql });
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    return run.output.section(u'\n', 0, 0);
}

// A file that cannot be opened reads as empty, so callers cannot tell it from an empty one.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed assertion leaves just this function; the caller goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

unsigned modeOf(const QString &path)
{
    struct stat info = {};
    // lstat describes a link itself, not its target. The result 0 also stands for a path that
    // cannot be examined.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

void BackupFixture::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    // Tests compare message texts, so the language is fixed here and unset again in TearDown.
    L10n::setStoredLanguage(L10n::Language::en);
    m_storage = std::make_unique<Storage>(dataDir());
    m_settings = std::make_unique<AppSettings>(std::make_unique<QSettings>(
        m_dir.filePath(QStringLiteral("Mopsel.conf")), QSettings::IniFormat));
    m_service = std::make_unique<BackupService>(*m_settings, *m_storage);
}

void BackupFixture::recreateService()
{
    m_service = std::make_unique<BackupService>(*m_settings, *m_storage);
}

void BackupFixture::TearDown()
{
    m_service.reset();
    m_settings.reset();
    m_storage.reset();
    L10n::setStoredLanguage(std::nullopt);
}

ItemId BackupFixture::insertText(const QString &text)
{
    Storage::NewItem item;
    item.type = ItemType::text;
    item.content = text;
    item.preview = text;
    item.hash = text;
    item.createdAt = 1000.0;
    return m_storage->insert(item);
}

void BackupFixture::seedItems()
{
    insertText(QStringLiteral("plain text"));
    // With the text before and the link after, these three make five rows. Tests rely on that
    // count and on the order of attachments: PNG, JPEG, rich text.
    const QList<std::pair<ItemType, QByteArray>> files {
        { ItemType::image, QByteArray("\x89PNG\r\n\x1a\n image bytes", 20) },
        { ItemType::image, QByteArray(300'000, 'j') },
        { ItemType::rtf, QByteArray("{\\rtf1 rich text}") },
    };
    for (const auto &[type, bytes] : files) {
        const bool rtf = type == ItemType::rtf;
        const QString path = m_storage->writeFile(
            bytes, rtf ? u"rtf" : (bytes.startsWith("\x89PNG") ? u"png" : u"jpg"));
        attachments.append(path);
        Storage::NewItem item;
        item.type = type;
        item.content = path;
        item.preview = QStringLiteral("attachment");
        item.hash = path;
        item.createdAt = 1001.0;
        m_storage->insert(item);
    }
    Storage::NewItem link;
    link.type = ItemType::url;
    link.content = QStringLiteral("https://example.com/a");
    link.preview = link.content;
    link.hash = link.content;
    link.createdAt = 1002.0;
    m_storage->insert(link);
}

void BackupFixture::seedCaches()
{
    const QDir data(dataDir());
    writeFile(data.filePath(QStringLiteral("link-previews/abc.png")), "preview image");
    writeFile(data.filePath(QStringLiteral("link-previews/abc.json")), "{}");
    writeFile(data.filePath(QStringLiteral(".trash/old.png")), "trashed");
    writeFile(data.filePath(QStringLiteral("thumbnails/t.png")), "thumb");
    writeFile(data.filePath(QStringLiteral("debug-logs/x.log")), "log");
    writeFile(data.filePath(QStringLiteral("backups/Mopsel-auto-20240101-0000.mopselbackup")),
              "old backup");
    writeFile(data.filePath(QStringLiteral("restore-bak/mopsel.sqlite3")), "earlier data");
}

BackupService::ExportResult BackupFixture::exportTo(const QString &destination)
{
    std::optional<BackupService::ExportResult> result;
    m_service->exportTo(destination,
                        [&](const BackupService::ExportResult &r) { result.emplace(r); });
    // Waiting this way keeps the event loop turning, so a callback posted to this thread can
    // arrive.
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 60000));
    if (!result)
        return Unexpected(BackupFailure::fromSystem(QStringLiteral("timed out")));
    return *result;
}

} // namespace mopsel::test
