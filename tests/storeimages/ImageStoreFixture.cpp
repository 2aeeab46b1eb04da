// SPDX-License-Identifier: GPL-3.0-or-later
#include "ImageStoreFixture.h"

#include <QFile>
#include <QTest>

#include "Core/Panel/HistoryModel.h"

namespace mopsel::test {

void ImageStoreFixture::SetUp()
{
    StoreFixture::SetUp();
}

void ImageStoreFixture::TearDown()
{
    // A cut-out still waiting must not hold up the store's workers at destruction.
    m_cutout->gate.release(100);
    StoreFixture::TearDown();
}

ClipboardStore &ImageStoreFixture::makeImageStore()
{
    makeStore(ContentServices { .linkMetadata = &m_links,
                                .musicArtwork = &m_artwork,
                                .thumbnails = &m_thumbs,
                                .textRecognizer = &m_recognizer,
                                .memos = &m_memos });
    m_store->imageEdits().setServices(gatedOperations(), &m_prompts);
    m_store->setSavePanels(&m_panels);
    return *m_store;
}

ImageOperations ImageStoreFixture::gatedOperations()
{
    const std::shared_ptr<CutoutControl> control = m_cutout;
    return {
        .loadFullImage = [](const QString &path) -> std::optional<QImage> {
            QImage image(path);
            if (image.isNull())
                return std::nullopt;
            return image;
        },
        .backgroundRemoved = [control](const QImage &image) -> std::optional<QImage> {
            ++control->calls;
            control->gate.acquire();
            if (!control->findsSubject)
                return std::nullopt;
            QImage cut = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            cut.fill(Qt::transparent);
            return cut;
        },
    };
}

ClipboardItem ImageStoreFixture::addImage(int width, int height)
{
    return addUser(CapturedContent::image(png(width, height)));
}

QByteArray ImageStoreFixture::fileBytes(const QString &path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool ImageStoreFixture::waitUntil(const std::function<bool()> &done)
{
    return QTest::qWaitFor(done, 10000);
}

bool ImageStoreFixture::waitForImageWork()
{
    return waitUntil([this] {
        return m_store->imageEdits().removingBackgroundIDs().isEmpty()
            && !m_store->imageEdits().isWritingImages();
    });
}

QList<ClipboardItem> ImageStoreFixture::rowsFromDatabase()
{
    return m_storage->fetchAll(1000);
}

} // namespace mopsel::test
