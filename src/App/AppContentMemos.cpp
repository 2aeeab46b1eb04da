// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/AppContentMemos.h"

#include "Services/Barcodes/QRCodeService.h"
#include "Services/Metadata/ImageInfo.h"
#include "UI/OverlayWindow/PreviewOverlay/PreviewMemos.h"

namespace mopsel {

// Passes the store's requests to forget cached content on to the memo that holds it; it owns none
// of the three, so they must outlive it.
AppContentMemos::AppContentMemos(ImageInfoMemo &imageInfo, QRCodeService &barcodes,
                                 PreviewMemos &previews)
    : m_imageInfo(imageInfo)
    , m_barcodes(barcodes)
    , m_previews(previews)
{
}

void AppContentMemos::forgetBarcodes(const QString &imagePath)
{
    m_barcodes.remove(imagePath);
}

void AppContentMemos::forgetImageInfo(const QString &imagePath)
{
    m_imageInfo.invalidate(imagePath);
}

void AppContentMemos::forgetSmallImage(const QString &imagePath)
{
    m_previews.forgetSmallImage(imagePath);
}

void AppContentMemos::forgetMarkdown(ItemId id)
{
    m_previews.forgetMarkdown(id);
}

// Empties the preview memos as a whole, where the calls above name one image path or item id.
void AppContentMemos::forgetPreviewVerdicts()
{
    m_previews.clear();
}

} // namespace mopsel
