// SPDX-License-Identifier: GPL-3.0-or-later
// A picture a linked page names, fetched for the link's card. As its preview it is decoded
// within the preview's pixel budget and down-sampled, cut out of a letterbox, and stored as PNG
// (when any of it can be seen through) or as the smaller of JPEG and PNG; as its icon it is
// decoded within the icon's budget and stored as a PNG of at most 64 pixels a side. Both roads
// read every input: a page may name any picture as either.
#include <algorithm>

#include "FuzzTargets.h"
#include "Services/Images/ImageFileReader.h"
#include "Services/LinkPreview/LinkPreviewCache.h"

namespace mopsel::fuzz {

namespace {

int longerSide(const QImage &image)
{
    return std::max(image.width(), image.height());
}

// The roads whose outcomes the fuzzer is told of.
enum Road : unsigned { previewRoad, storedPreviewRoad, iconRoad };

void preview(const QByteArray &data)
{
    const QImage reduced = LinkPreviewCache::downsampleForCache(data);
    reachedPicture(previewRoad, reduced.format(), reduced.size());
    if (reduced.isNull())
        return;
    MOPSEL_FUZZ_CHECK(longerSide(reduced) <= LinkPreviewCache::kMaxPreviewPixels);
    QImage kept = reduced;
    if (LinkPreviewCache::looksLetterboxed(reduced)) {
        kept = LinkPreviewCache::croppedLetterbox(reduced);
        reached(storedPreviewRoad, 0);
        MOPSEL_FUZZ_CHECK(kept.width() == reduced.width());
        MOPSEL_FUZZ_CHECK(kept.height() == reduced.height() - 2 * (reduced.height() / 8));
    }
    const std::optional<LinkPreviewCache::EncodedImage> encoded = LinkPreviewCache::encodeOg(kept);
    MOPSEL_FUZZ_CHECK(encoded.has_value());
    MOPSEL_FUZZ_CHECK(encoded->ext == u"png" || encoded->ext == u"jpg");
    reached(storedPreviewRoad, encoded->ext == u"png" ? 1 : 2);
    if (LinkPreviewCache::hasVisibleTransparency(kept))
        MOPSEL_FUZZ_CHECK(encoded->ext == u"png");
    // The card shows the stored file read back.
    const auto stored = ImageFileReader::decode(encoded->data);
    MOPSEL_FUZZ_CHECK(stored.has_value());
    MOPSEL_FUZZ_CHECK(stored->size() == kept.size());
}

void icon(const QByteArray &data)
{
    const QImage decoded = LinkPreviewCache::decodeRemoteIcon(data);
    reachedPicture(iconRoad, decoded.format(), decoded.size());
    if (decoded.isNull())
        return;
    MOPSEL_FUZZ_CHECK(qint64(decoded.width()) * decoded.height()
                      <= LinkPreviewCache::kMaxRemoteIconDecodedPixels);
    const std::optional<QByteArray> png = LinkPreviewCache::faviconPNG(decoded);
    MOPSEL_FUZZ_CHECK(png.has_value());
    const auto stored = ImageFileReader::decode(*png);
    MOPSEL_FUZZ_CHECK(stored.has_value());
    if (longerSide(decoded) > LinkPreviewCache::kMaxFaviconPixels)
        MOPSEL_FUZZ_CHECK(longerSide(*stored) == LinkPreviewCache::kMaxFaviconPixels);
    else
        MOPSEL_FUZZ_CHECK(stored->size() == decoded.size());
}

} // namespace

void linkImage(const QByteArray &data)
{
    preview(data);
    icon(data);
}

} // namespace mopsel::fuzz
