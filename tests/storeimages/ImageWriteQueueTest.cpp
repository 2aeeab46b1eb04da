// SPDX-License-Identifier: GPL-3.0-or-later
// The serial writer of edited images on its own: results in order, files replaced only when a
// result is applied, and nothing left behind for saves that are dropped.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "Core/Store/ImageWriteQueue.h"

namespace mopsel::test {
namespace {

class ImageWriteQueueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("attachment.png"));
        write(m_path, "original");
        m_queue.setHandlers([this](ItemId id) { return !m_gone.contains(id); },
                            [this](const ImageWriteQueue::Job &job,
                                   const ImageWriteQueue::Outcome &outcome) {
                                applied.append({ job.pngData, outcome.hash, read(m_path) });
                            });
    }

    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QStringList files() const
    {
        return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    void enqueue(qint64 id, const QByteArray &bytes)
    {
        m_queue.enqueue({ .kind = ImageWriteQueue::Kind::inPlace,
                          .id = ItemId { id },
                          .path = m_path,
                          .pngData = bytes,
                          .view = ViewMode::history() });
    }

    struct Applied
    {
        QByteArray data;
        ContentHash hash;
        // The attachment when the result was handed on.
        QByteArray onDisk;
    };

    QTemporaryDir m_dir;
    QString m_path;
    QSet<ItemId> m_gone;
    QList<Applied> applied;
    ImageWriteQueue m_queue;
};

TEST_F(ImageWriteQueueTest, ResultsComeInOrderWithTheirFileAlreadyInPlace)
{
    enqueue(1, "first");
    enqueue(1, "second");
    EXPECT_TRUE(m_queue.contains(ItemId { 1 }));
    EXPECT_FALSE(m_queue.contains(ItemId { 2 }));

    ASSERT_TRUE(QTest::qWaitFor([this] { return m_queue.isEmpty(); }, 10000));

    ASSERT_EQ(applied.size(), 2);
    EXPECT_EQ(applied[0].data, "first");
    EXPECT_EQ(applied[0].onDisk, "first");
    EXPECT_EQ(applied[1].onDisk, "second");
    EXPECT_FALSE(applied[0].hash.isEmpty());
    EXPECT_NE(applied[0].hash, applied[1].hash);
    EXPECT_EQ(files(), QStringList { QStringLiteral("attachment.png") });
}

TEST_F(ImageWriteQueueTest, SavesOfGoneItemsAreDroppedEvenIfTheItemReturns)
{
    enqueue(1, "edited");
    m_gone.insert(ItemId { 1 });
    m_queue.cancelGone();
    // An undo brings the item back before the write is applied.
    m_gone.clear();

    m_queue.finish();

    EXPECT_TRUE(applied.isEmpty());
    EXPECT_EQ(read(m_path), "original");
    EXPECT_EQ(files(), QStringList { QStringLiteral("attachment.png") });
}

TEST_F(ImageWriteQueueTest, DestroyedBeforeApplyingLeavesTheAttachmentAndNoStagedFile)
{
    {
        ImageWriteQueue queue;
        queue.enqueue({ .kind = ImageWriteQueue::Kind::inPlace,
                        .id = ItemId { 1 },
                        .path = m_path,
                        .pngData = "never applied",
                        .view = ViewMode::history() });
    }
    EXPECT_EQ(read(m_path), "original");
    EXPECT_EQ(files(), QStringList { QStringLiteral("attachment.png") });
}

} // namespace
} // namespace mopsel::test
