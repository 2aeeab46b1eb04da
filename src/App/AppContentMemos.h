// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Store/ContentServices.h"

namespace mopsel {

class ImageInfoMemo;

// The program's content memos as the store drops them. Image information is kept by its memo;
// barcodes, the light-popover test and markdown have no memo yet, so forgetting them does
// nothing.
class AppContentMemos final : public ContentMemos
{
public:
    explicit AppContentMemos(ImageInfoMemo &imageInfo);

    void forgetBarcodes(const QString &) override { }
    void forgetImageInfo(const QString &imagePath) override;
    void forgetSmallImage(const QString &) override { }
    void forgetMarkdown(ItemId) override { }

private:
    ImageInfoMemo &m_imageInfo;
};

} // namespace mopsel
