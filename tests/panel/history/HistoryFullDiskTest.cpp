// SPDX-License-Identifier: GPL-3.0-or-later
// Captures on a data folder whose file system is full: lost copies are never silent, and the
// first copy after space is back is stored and clears the flag.
#include <cerrno>
#include <cstring>

#include <sys/mount.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include "HistoryFixture.h"

using namespace Qt::StringLiterals;

namespace mopsel::test {
namespace {

class HistoryOnFullDisk : public HistoryFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_mountPoint = m_dir.filePath(u"data"_s);
        ASSERT_TRUE(QDir().mkpath(m_mountPoint));
        // A small file system of its own, so filling it touches nothing else.
        if (::mount("tmpfs", QFile::encodeName(m_mountPoint).constData(), "tmpfs", 0,
                    "size=4m,mode=0700")
            != 0)
            GTEST_SKIP() << "mounting a tmpfs is not permitted here (needs root): "
                         << std::strerror(errno);
        m_mounted = true;
        HistoryFixture::SetUp();
    }

    void TearDown() override
    {
        HistoryFixture::TearDown();
        if (m_mounted)
            ::umount2(QFile::encodeName(m_mountPoint).constData(), MNT_DETACH);
    }

    // Writes a file until the file system refuses more.
    void fillDisk()
    {
        QFile filler(m_mountPoint + u"/filler"_s);
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(64 * 1024, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        // The last partial block may have gone in: now a single byte is refused too.
        while (filler.write("x", 1) == 1 && filler.flush()) {
        }
    }

    void freeDisk() { ASSERT_TRUE(QFile::remove(m_mountPoint + u"/filler"_s)); }

    QString m_mountPoint;
    bool m_mounted = false;
};

TEST_F(HistoryOnFullDisk, LostCopiesRaiseTheFlagWithOneLineAndTheNextStoredCopyClearsIt)
{
    HistoryModel &history = makeModel();
    QSignalSpy flag(&history, &HistoryModel::databaseUnavailableChanged);
    ASSERT_TRUE(history.add(CapturedContent::text(u"before"_s), {}));
    fillDisk();

    {
        LogCapture log;
        // Texts large enough to need new pages, and an image that needs an attachment file.
        for (char letter : { 'a', 'b', 'c' })
            EXPECT_FALSE(
                history.add(CapturedContent::text(QString(256 * 1024, QLatin1Char(letter))), {}));
        EXPECT_FALSE(history.add(CapturedContent::image(QByteArray(512 * 1024, '\x89')), {}));
        EXPECT_TRUE(history.databaseUnavailable());
        EXPECT_EQ(log.countAtLeast(QtWarningMsg), 1);
    }
    EXPECT_EQ(history.items().size(), 1);
    EXPECT_EQ(flag.count(), 1);

    freeDisk();
    const auto stored = history.add(CapturedContent::text(u"after"_s), {});
    ASSERT_TRUE(stored);
    EXPECT_FALSE(history.databaseUnavailable());
    EXPECT_EQ(flag.count(), 2);
    EXPECT_EQ(rowCount(), 2);
    // Nothing of the lost copies stayed behind in the attachment folder.
    EXPECT_TRUE(QDir(storage().filesDir()).isEmpty());
}

} // namespace
} // namespace mopsel::test
