// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Store/ContentServices.h"

namespace mopsel {

class ImageInfoMemo;
class PreviewMemos;
class QRCodeService;

// The program's content memos as the store drops them. Image information and barcodes are kept by
// their services, the light-popover and markdown verdicts by the preview's memos.
class AppContentMemos final : public ContentMemos
{
public:
    AppContentMemos(ImageInfoMemo &imageInfo, QRCodeService &barcodes, PreviewMemos &previews);

    void forgetBarcodes(const QString &imagePath) override;
    void forgetImageInfo(const QString &imagePath) override;
    void forgetSmallImage(const QString &imagePath) override;
    void forgetMarkdown(ItemId id) override;
    void forgetPreviewVerdicts() override;

private:
    ImageInfoMemo &m_imageInfo;
    QRCodeService &m_barcodes;
    PreviewMemos &m_previews;
};

} // namespace mopsel
