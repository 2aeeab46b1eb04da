// SPDX-License-Identifier: GPL-3.0-or-later
// Text recognition of captured images through the store with the real recognition service.
#include <QBuffer>
#include <QCoreApplication>
#include <QFuture>
#include <QTest>

#include "Core/Model/ItemPreview.h"
#include "Core/Panel/SearchModel.h"
#include "Services/Recognition/OCRService.h"
#include "services/ServiceTestImages.h"
#include "store/StoreFixture.h"

namespace mopsel::test {
namespace {

// Encodes through an in-memory device, because the store takes captured images as encoded bytes
// and not as a QImage.
QByteArray encodedPNG(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // QImage::save can write only to a device that is open for writing.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Runs the store against a real recognition service. Results arrive through the event loop, so
// tests either wait for a visible change or drain the service before checking that nothing
// changed.
class StoreRecognition : public StoreFixture
{
protected:
    ClipboardStore &makeRecognizingStore()
    {
        // The store gets the same service object that drainRecognitions() queues its marker on;
        // with another one the marker would say nothing about the store's requests.
        return makeStore(ContentServices { .textRecognizer = &m_ocr });
    }
    // Recognitions run one after another: once a later one finished, an earlier result has been
    // handed back too, and its queued delivery to the store is processed here.
    void drainRecognitions(const QByteArray &bytes)
    {
        QFuture<std::optional<QString>> marker = m_ocr.recognizeText(bytes);
        // A failed assertion leaves only this helper, so the calling test would still run its own
        // checks.
        ASSERT_TRUE(QTest::qWaitFor([&] { return marker.isFinished(); }, 120000));
        QCoreApplication::processEvents();
    }

    OCRService m_ocr;
};

TEST_F(StoreRecognition, EnglishAndTraditionalChineseTextExtendTheImagePreviewAndTheSearch)
{
    makeRecognizingStore();
    const QByteArray bytes = encodedPNG(
        textImage({ QStringLiteral("Invoice number 4711"), QStringLiteral("剪貼簿歷史紀錄") }, 36,
                  QSize(700, 200)));
    const ClipboardItem item = addUser(CapturedContent::image(bytes));
    const QString imagePreview = ItemPreview::image(bytes);
    // Right after the capture the preview describes the image alone. The recognised text can only
    // be added later, once events are processed.
    ASSERT_EQ(item.preview, imagePreview);

    ASSERT_TRUE(
        QTest::qWaitFor([&] { return liveItem(item.id)->preview != imagePreview; }, 120000));
    const QString preview = liveItem(item.id)->preview;
    // The text goes on a new line after the image description, which itself stays unchanged.
    EXPECT_TRUE(preview.startsWith(imagePreview + u'\n'));
    EXPECT_TRUE(preview.contains(QStringLiteral("Invoice number 4711")));
    // Spaces are removed first, so the check does not depend on whether the recognition puts any
    // between the characters.
    EXPECT_TRUE(QString(preview).remove(u' ').contains(QStringLiteral("剪貼簿歷史紀錄")));
    // The extended preview must be in the database row too, not just in the list.
    EXPECT_EQ(m_storage->fetchAll(10).first().preview, preview);

    store().search().setSearchText(QStringLiteral("invoice"));
    ASSERT_EQ(store().search().filtered().size(), 1);
    store().search().setSearchText(QStringLiteral("歷史紀錄"));
    EXPECT_EQ(store().search().filtered().size(), 1);
}

TEST_F(StoreRecognition, ResultForAnImageReplacedMeanwhileWritesNothing)
{
    makeRecognizingStore();
    const QByteArray replacedBytes
        = encodedPNG(textImage({ QStringLiteral("Stale words here") }, 36, QSize(600, 120)));
    const QByteArray keptBytes
        = encodedPNG(textImage({ QStringLiteral("Fresh words here") }, 36, QSize(600, 120)));
    const ClipboardItem replaced = addUser(CapturedContent::image(replacedBytes));
    const ClipboardItem kept = addUser(CapturedContent::image(keptBytes));
    // An edit replaced the first image before its recognition ended.
    store().history().updateItem(replaced.id,
                                 [](ClipboardItem &live) { live.hash = QStringLiteral("edited"); });

    // This marker is queued behind both captures, so the stale result has had its chance to be
    // applied before the checks.
    drainRecognitions(keptBytes);
    // Only the hash of the live card was changed, so a differing hash is enough for the result to
    // be dropped.
    EXPECT_EQ(liveItem(replaced.id)->preview, replaced.preview);
    // The replaced card was added first, which makes its row the last one fetched.
    EXPECT_EQ(m_storage->fetchAll(10).last().preview, replaced.preview);
    // The other recognition, done before the drain ended, was applied.
    EXPECT_TRUE(liveItem(kept.id)->preview.toString().contains(QStringLiteral("Fresh words here")));
}

TEST_F(StoreRecognition, ImageWithoutTextKeepsItsPreview)
{
    makeRecognizingStore();
    const QByteArray bytes = png(320, 200);
    const ClipboardItem item = addUser(CapturedContent::image(bytes));
    // Without the drain the check below would pass simply because the recognition had not finished
    // yet.
    drainRecognitions(bytes);
    EXPECT_EQ(liveItem(item.id)->preview, item.preview);
}

} // namespace
} // namespace mopsel::test
