// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/StoreHarness.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QTest>

#include "Core/Panel/HistoryModel.h"
#include "Core/Panel/SearchModel.h"

namespace mopsel::test {

// Builds a clipboard store on real storage and a real settings file in a temporary folder, with
// fakes around it. SetUp makes the folder, settings and storage but no store: a test calls
// makeStore() before anything that goes through m_store, such as addUser() or settleSearch(). What
// the store then reports lands in m_sounds, m_captures and m_writes, which run on when a test
// makes a second store.
StoreHarness::StoreHarness() = default;

void StoreHarness::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    const QString runtime = m_dir.filePath(QStringLiteral("runtime"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_runtimeDir = std::make_unique<EnvGuard>("XDG_RUNTIME_DIR", runtime.toUtf8());
    m_settings = std::make_unique<AppSettings>(std::make_unique<QSettings>(
        m_dir.filePath(QStringLiteral("Mopsel.conf")), QSettings::IniFormat));
    m_storage = std::make_unique<Storage>(m_dir.filePath(QStringLiteral("data")));
}

void StoreHarness::TearDown()
{
    // The store goes first because it was built on the storage and settings released after it.
    m_store.reset();
    m_storage.reset();
    m_settings.reset();
    m_runtimeDir.reset();
}

ClipboardStore &StoreHarness::makeStore()
{
    return makeStore(ContentServices { .linkMetadata = &m_links,
                                       .musicArtwork = &m_artwork,
                                       .thumbnails = nullptr,
                                       .textRecognizer = &m_recognizer,
                                       .memos = nullptr });
}

ClipboardStore &StoreHarness::makeStore(const ContentServices &services, Pasteboard *pasteboard)
{
    // The new store is constructed before the assignment destroys the old one, so both exist
    // briefly on the same storage; destroyStore() beforehand avoids that.
    m_store = std::make_unique<ClipboardStore>(*m_storage, *m_settings,
                                               pasteboard ? *pasteboard : m_pasteboard, m_workspace,
                                               m_pending, services);
    m_store->setSoundPlayer([this](const QString &name) { m_sounds.append(name); });
    QObject::connect(m_store.get(), &ClipboardStore::newCapture, m_store.get(),
                     [this](const ClipboardItem &item) { m_captures.append(item); });
    QObject::connect(m_store.get(), &ClipboardStore::pasteboardWritten, m_store.get(),
                     [this] { ++m_writes; });
    return *m_store;
}

QString StoreHarness::writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir.filePath(name);
    // A name with folders in it, such as "a/b.txt", gets its parent "a" made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

QByteArray StoreHarness::png(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(30, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

ClipboardItem StoreHarness::addUser(const CapturedContent &content)
{
    const std::optional<ClipboardItem> item
        = m_store->add(content, SourceApp(), { .userInitiated = true });
    EXPECT_TRUE(item);
    // After a refused capture the test is marked failed but runs on with a default item.
    return item.value_or(ClipboardItem());
}

std::optional<ClipboardItem> StoreHarness::liveItem(ItemId id)
{
    return m_store->history().item(id);
}

bool StoreHarness::settleSearch()
{
    SearchModel &search = store().search();
    return QTest::qWaitFor(
        [&] {
            // Asked anew on each round, before the flags are read; qWaitFor runs the event loop in
            // between, so a worker's results can arrive. False after 30 seconds.
            search.filtered();
            return !search.isBuildingSearchTexts() && !search.isSearchPending();
        },
        30000);
}

} // namespace mopsel::test
