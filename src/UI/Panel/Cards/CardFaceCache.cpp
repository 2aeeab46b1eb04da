// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Cards/CardFaceCache.h"

#include <algorithm>
#include <cmath>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace mopsel {

namespace {

// Paints card faces and keeps the results as pixmaps. A draw builds a key from the size in device
// pixels, the appearance, the setting and the face. A kept pixmap is drawn at once; otherwise the
// face is painted off screen, its corners are cut, and the pixmap is drawn and then handed to the
// cache. Both hashing and painting choose by the face's type through one visitor merged from
// lambdas, so a new kind of face without its own lambda does not compile.
template<class... Ts> struct Overloaded : Ts...
{
    using Ts::operator()...;
};
template<class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

// A cheap hash of what tells faces apart, its text by the content hash where there is one; the
// key's equality compares the whole face.
size_t faceHash(const CardFace &face, size_t seed)
{
    const auto text = [](const QString &preview, const QString &contentHash) {
        // A content hash stands in for the preview, which may be far longer to hash.
        return contentHash.isEmpty() ? qHash(preview) : qHash(contentHash);
    };
    const size_t kind = std::visit(
        Overloaded {
            [&](const ItemCardView::NoteBody &note) {
                return text(note.preview, note.contentHash);
            },
            [&](const ItemCardView::IndexNoteBody &note) {
                return text(note.preview, note.contentHash);
            },
            [](const ItemCardView::FullBleedImage &photo) {
                // The global qHash is named outright because the overloads in this namespace hide
                // it, and an integer brings no namespace of its own to find it by.
                return ::qHash(photo.thumb.cacheKey());
            },
            [](const ItemCardView::CenteredThumbnail &file) {
                return ::qHash(file.thumb.cacheKey());
            },
            [](const ItemCardView::ColorSwatchBody &swatch) { return qHash(swatch.preview); },
            [](const ItemCardView::MusicCardBody &music) { return ::qHash(music.art.cacheKey()); },
            [&](const ItemCardView::CodeBody &code) {
                return text(code.preview, code.contentHash);
            },
        },
        face);
    // The index keeps a note and a code face with the same text from sharing a hash.
    return qHashMulti(seed, face.index(), kind);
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
                       // The swatch is painted without the appearance, though draw() still keeps
                       // one pixmap for each appearance.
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

namespace {

// Clears what lies outside a rounded rectangle's corners: four small slivers, where a clip to
// the rounded shape would run every later drawing of the pixmap through the clip's spans.
void cutCorners(QPainter &p, const QRectF &rect, qreal radius)
{
    // The radius stops at half the shorter side, so neighbouring arcs never overlap: 30 on a 100
    // by 40 rectangle becomes 20.
    const qreal r = std::min({ radius, rect.width() / 2, rect.height() / 2 });
    const qreal d = 2 * r;
    // Each path runs from the square corner to the arc's start, a quarter turn counter-clockwise
    // along the arc, and back. `alongTop` must be the point where the arc starts: for the top left
    // that is 90 degrees, the top of its circle.
    const auto sliver = [&](QPointF corner, QPointF alongTop, const QRectF &arc, qreal start) {
        QPainterPath path(corner);
        path.lineTo(alongTop);
        path.arcTo(arc, start, 90);
        path.closeSubpath();
        return path;
    };
    const QRectF &b = rect;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // This mode keeps what is there times one minus the drawn alpha, so only the brush's opacity
    // counts, and antialiased edges are cleared in part.
    p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawPath(sliver(b.topLeft(), { b.left() + r, b.top() }, { b.left(), b.top(), d, d }, 90));
    p.drawPath(
        sliver(b.topRight(), { b.right(), b.top() + r }, { b.right() - d, b.top(), d, d }, 0));
    p.drawPath(sliver(b.bottomRight(), { b.right() - r, b.bottom() },
                      { b.right() - d, b.bottom() - d, d, d }, 270));
    p.drawPath(sliver(b.bottomLeft(), { b.left(), b.bottom() - r },
                      { b.left(), b.bottom() - d, d, d }, 180));
    p.restore();
}

} // namespace

// The budget is counted in kilobytes, at least 1: the default 64 MiB gives 65536.
CardFaceCache::CardFaceCache(qint64 budgetBytes)
    : m_pixmaps(std::max<qint64>(1, budgetBytes / 1024))
{
}

void CardFaceCache::draw(QPainter &p, const QRectF &area, const CardFace &face,
                         Appearance appearance, const Setting &setting)
{
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // Rounded up so that a fractional size is still covered: 100.5 wide at a ratio of 1.5 is
    // 150.75, so 151 pixels.
    const QSize pixels(int(std::ceil(area.width() * dpr)), int(std::ceil(area.height() * dpr)));
    if (pixels.isEmpty())
        return;
    const Key key { .pixels = pixels,
                    .appearance = appearance,
                    .cornerRadius = setting.cornerRadius,
                    .ground = setting.ground,
                    .face = face };
    // Looking a pixmap up also marks it as the most recently used, which puts off its being
    // dropped.
    if (const QPixmap *kept = m_pixmaps.object(key)) {
        p.drawPixmap(area.topLeft(), *kept);
        return;
    }
    // With an alpha channel even on an opaque ground, which the rounded corners need.
    QImage blank(pixels, QImage::Format_ARGB32_Premultiplied);
    blank.fill(setting.ground.value_or(Qt::transparent));
    // Without a format conversion the alpha channel stays even when the ground is opaque
    // throughout.
    auto *pixmap = new QPixmap(QPixmap::fromImage(std::move(blank), Qt::NoFormatConversion));
    pixmap->setDevicePixelRatio(dpr);
    {
        QPainter painter(pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        // Painted from the origin, since the key holds no position and the pixmap serves the same
        // face anywhere.
        paintCardFace(painter, QRectF(QPointF(0, 0), area.size()), face, appearance);
        if (setting.cornerRadius > 0)
            cutCorners(painter, QRectF(QPointF(0, 0), area.size()), setting.cornerRadius);
    }
    ++m_painted;
    // Drawn before it is inserted: the cache owns the pixmap from then on and deletes it at once
    // if it costs more than the whole budget.
    p.drawPixmap(area.topLeft(), *pixmap);
    // Four bytes a pixel, in kilobytes: 400 by 300 pixels cost 468. Tiny pixmaps count as 1 so
    // that none is free.
    const qint64 cost = std::max<qint64>(1, qint64(pixels.width()) * pixels.height() * 4 / 1024);
    m_pixmaps.insert(key, pixmap, cost);
}

size_t qHash(const CardFaceCache::Key &key, size_t seed) noexcept
{
    // No ground hashes like a fully transparent black one; the key's equality still tells them
    // apart.
    return qHashMulti(faceHash(key.face, seed), key.pixels.width(), key.pixels.height(),
                      int(key.appearance), key.cornerRadius,
                      key.ground ? key.ground->rgba() : QRgb(0));
}

} // namespace mopsel
