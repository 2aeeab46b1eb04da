// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Store/ContentServices.h"

namespace mopsel {

class ImageInfoMemo;
class QRCodeService;

// The program's content memos as the store drops them. Image information and barcodes are kept by
// their services; the light-popover test and markdown have no memo yet, so forgetting them does
// nothing.
class AppContentMemos final : public ContentMemos
{
public:
    AppContentMemos(ImageInfoMemo &imageInfo, QRCodeService &barcodes);

    void forgetBarcodes(const QString &imagePath) override;
    void forgetImageInfo(const QString &imagePath) override;
    void forgetSmallImage(const QString &) override { }
    void forgetMarkdown(ItemId) override { }

private:
    ImageInfoMemo &m_imageInfo;
    QRCodeService &m_barcodes;
};

} // namespace mopsel
