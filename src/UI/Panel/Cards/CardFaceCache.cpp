// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Cards/CardFaceCache.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

namespace mopsel {

namespace {

template<class... Ts> struct Overloaded : Ts...
{
    using Ts::operator()...;
};
template<class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

// What distinguishes one drawing of a face from another, apart from its size and appearance.
CardFaceCache::Key keyOf(const CardFace &face, Appearance appearance)
{
    CardFaceCache::Key key;
    key.face = int(face.index());
    std::visit(
        Overloaded {
            [&](const ItemCardView::NoteBody &note) {
                key.identity = note.contentHash.isEmpty() ? note.preview : note.contentHash;
                key.color = note.surface.resolved(appearance).rgba();
                key.cardSide = note.cardSide;
            },
            [&](const ItemCardView::IndexNoteBody &note) {
                key.identity = note.contentHash.isEmpty() ? note.preview : note.contentHash;
            },
            [&](const ItemCardView::FullBleedImage &photo) {
                key.picture = photo.thumb.cacheKey();
                key.flags = int(photo.thumbLoadFailed) | int(photo.style) << 1;
                if (photo.style == CardStyle::classic)
                    key.identity = photo.footerText;
            },
            [&](const ItemCardView::CenteredThumbnail &file) {
                key.picture = file.thumb.cacheKey();
                key.flags = int(file.thumbLoadFailed);
            },
            [&](const ItemCardView::ColorSwatchBody &swatch) {
                key.identity = swatch.preview;
                key.color = swatch.color.rgba();
            },
            [&](const ItemCardView::MusicCardBody &music) { key.picture = music.art.cacheKey(); },
            [&](const ItemCardView::CodeBody &code) {
                key.identity = code.contentHash.isEmpty() ? code.preview : code.contentHash;
                key.flags = int(code.ranges.size());
            },
        },
        face);
    key.appearance = int(appearance);
    return key;
}

} // namespace

void paintCardFace(QPainter &p, const QRectF &area, const CardFace &face, Appearance appearance)
{
    std::visit(Overloaded {
                   [&](const ItemCardView::NoteBody &note) {
                       ItemCardView::paintNoteBody(p, area, note, appearance);
                   },
                   [&](const ItemCardView::IndexNoteBody &note) {
                       ItemCardView::paintIndexNoteBody(p, area, note, appearance);
                   },
                   [&](const ItemCardView::FullBleedImage &photo) {
                       ItemCardView::paintFullBleedImage(p, area, photo, appearance);
                   },
                   [&](const ItemCardView::CenteredThumbnail &file) {
                       ItemCardView::paintCenteredThumbnail(p, area, file, appearance);
                   },
                   [&](const ItemCardView::ColorSwatchBody &swatch) {
                       ItemCardView::paintColorSwatchBody(p, area, swatch);
                   },
                   [&](const ItemCardView::MusicCardBody &music) {
                       ItemCardView::paintMusicCardBody(p, area, music, appearance);
                   },
                   [&](const ItemCardView::CodeBody &code) {
                       ItemCardView::paintCodeBody(p, area, code, appearance);
                   },
               },
               face);
}

CardFaceCache::CardFaceCache(qint64 budgetBytes)
    : m_pixmaps(std::max<qint64>(1, budgetBytes / 1024))
{
}

void CardFaceCache::draw(QPainter &p, const QRectF &area, const CardFace &face,
                         Appearance appearance)
{
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QSize pixels(int(std::ceil(area.width() * dpr)), int(std::ceil(area.height() * dpr)));
    if (pixels.isEmpty())
        return;
    Key key = keyOf(face, appearance);
    key.pixels = pixels;
    if (const QPixmap *kept = m_pixmaps.object(key)) {
        p.drawPixmap(area.topLeft(), *kept);
        return;
    }
    auto *pixmap = new QPixmap(pixels);
    pixmap->setDevicePixelRatio(dpr);
    pixmap->fill(Qt::transparent);
    {
        QPainter painter(pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        paintCardFace(painter, QRectF(QPointF(0, 0), area.size()), face, appearance);
    }
    ++m_painted;
    p.drawPixmap(area.topLeft(), *pixmap);
    const qint64 cost = std::max<qint64>(1, qint64(pixels.width()) * pixels.height() * 4 / 1024);
    m_pixmaps.insert(key, pixmap, cost);
}

size_t qHash(const CardFaceCache::Key &key, size_t seed) noexcept
{
    return qHashMulti(seed, key.face, key.identity, key.picture, key.color, key.flags, key.cardSide,
                      key.pixels.width(), key.pixels.height(), key.appearance);
}

} // namespace mopsel
