// SPDX-License-Identifier: GPL-3.0-or-later
// An entry of the desktop's shared thumbnail cache, which any program may write, as a copied
// file's card looks it up: its PNG texts name the file and its modification time, and an entry
// that carries both is decoded to at most 1024 pixels on its longer side.
#include <algorithm>

#include "FuzzTargets.h"
#include "Services/Images/ImageFileReader.h"

namespace mopsel::fuzz {

void thumbnailCache(const QByteArray &data)
{
    const QHash<QByteArray, QByteArray> texts = ImageFileReader::pngTexts(data);
    for (auto text = texts.cbegin(); text != texts.cend(); ++text) {
        MOPSEL_FUZZ_CHECK(!text.key().isEmpty() && !text.key().contains('\0'));
        MOPSEL_FUZZ_CHECK(data.contains(QByteArray(text.key() + '\0')));
        MOPSEL_FUZZ_CHECK(data.contains(text.value()));
    }
    if (!texts.contains("Thumb::URI") || !texts.contains("Thumb::MTime"))
        return;
    constexpr int maxSide = 1024;
    const auto image = ImageFileReader::decode(data, { .maxPixelSide = maxSide });
    if (!image) {
        reached(0, kErrorOutcomes + unsigned(image.error()));
        return;
    }
    reachedPicture(0, image->format(), image->size());
    MOPSEL_FUZZ_CHECK(!image->isNull());
    MOPSEL_FUZZ_CHECK(std::max(image->width(), image->height()) <= maxSide);
}

} // namespace mopsel::fuzz
