// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/AppContentMemos.h"

#include "Services/Content/ImageInfo.h"
#include "Services/Content/QRCodeService.h"

namespace mopsel {

AppContentMemos::AppContentMemos(ImageInfoMemo &imageInfo, QRCodeService &barcodes)
    : m_imageInfo(imageInfo)
    , m_barcodes(barcodes)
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

} // namespace mopsel
