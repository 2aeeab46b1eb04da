// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/AppContentMemos.h"

#include "Services/Content/ImageInfo.h"

namespace mopsel {

AppContentMemos::AppContentMemos(ImageInfoMemo &imageInfo)
    : m_imageInfo(imageInfo)
{
}

void AppContentMemos::forgetImageInfo(const QString &imagePath)
{
    m_imageInfo.invalidate(imagePath);
}

} // namespace mopsel
