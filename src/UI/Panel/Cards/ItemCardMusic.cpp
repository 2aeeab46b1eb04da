// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Cards/ItemCardMusic.h"

#include <QPainter>
#include <QPainterPath>
#include <QStringList>

#include "UI/Panel/Cards/CardShadow.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Symbols.h"

namespace mopsel::ItemCardView {

namespace {

// Recognises a text item as a piece of music by the shape of its preview, builds its meta line,
// and paints its artwork face. The same line splitting serves both the test and the meta line, so
// they agree on where each line starts: the first is matched against the title and the next two
// describe the piece. The painter sees only the body it is given and falls back to a note symbol
// when there is no picture.
QStringList previewLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A newline after a carriage return does not split, so "a\r\nb" stays one line.
        if (text.at(i) == u'\n' && (i == 0 || text.at(i - 1) != u'\r')) {
            lines.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    // Appended even when empty, so the list always has a first entry, and "a\n" counts as two
    // lines.
    lines.append(text.mid(start));
    return lines;
}

QString withoutStoreAddress(const QString &line)
{
    // Blanks the whole line, not just the address; the match is case-sensitive.
    return line.startsWith(u"https://") ? QString() : line;
}

constexpr qreal kFrameRadius = 6;
constexpr int kMusicNoteSize = 30;
constexpr CardShadow::Style kArtworkShadow { 0.22, 4, 2 };

QColor primaryAt(Appearance appearance, float opacity)
{
    QColor color = DynamicColors::primary(appearance);
    color.setAlphaF(opacity);
    return color;
}

} // namespace

bool isMusic(const ClipboardItem &item)
{
    return isMusic(item, item.preview);
}

bool isMusic(const ClipboardItem &item, const QString &preview)
{
    if (item.type != ItemType::text || !item.title || item.title->isEmpty())
        return false;
    const QStringList lines = previewLines(preview);
    // The first line must equal the title exactly, including case and spaces.
    return lines.size() >= 2 && lines.first() == *item.title;
}

QString previewLine(const QString &text, int index)
{
    // An index past the end gives an empty string, so musicMeta needs no line count.
    return previewLines(text).value(index);
}

QString musicMeta(const ClipboardItem &item)
{
    const QString first = withoutStoreAddress(previewLine(item.preview, 1));
    const QString second = withoutStoreAddress(previewLine(item.preview, 2));
    if (first.isEmpty())
        return second;
    if (second.isEmpty())
        return first;
    return first + QStringLiteral(" \u00B7 ") + second;
}

void paintMusicCardBody(QPainter &p, const QRectF &area, const MusicCardBody &music,
                        Appearance appearance)
{
    // An area up to 24 wide or 20 high leaves no frame, and nothing is painted.
    const QRectF frame = area.adjusted(12, 10, -12, -10);
    if (frame.isEmpty())
        return;
    QPainterPath rounded;
    rounded.addRoundedRect(frame, kFrameRadius, kFrameRadius);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (music.art.isNull()) {
        p.fillPath(rounded, primaryAt(appearance, 0.06f));
        const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
        const QPixmap note
            = Symbols::pixmap(u"music.note", kMusicNoteSize, primaryAt(appearance, 0.28f), dpr);
        p.drawPixmap(
            QPointF(frame.center().x() - kMusicNoteSize / 2.0, frame.center().y() - kMusicNoteSize / 2.0),
            note);
        p.restore();
        return;
    }
    // Fits the whole picture without cropping: a 400 by 200 picture in a 176 by 180 frame becomes
    // 176 by 88, with 46 free above and below.
    const QSizeF fittedSize = QSizeF(music.art.size()).scaled(frame.size(), Qt::KeepAspectRatio);
    const QRectF fitted(frame.center().x() - fittedSize.width() / 2,
                        frame.center().y() - fittedSize.height() / 2, fittedSize.width(),
                        fittedSize.height());
    // The shadow follows what shows of the picture: its corners are the frame's rounded ones
    // only where the picture reaches them.
    const bool fillsFrame
        = fitted.width() >= frame.width() - 0.5 && fitted.height() >= frame.height() - 0.5;
    CardShadow shadow;
    // Painted before the clip is set, which would otherwise cut the shadow off at the frame.
    shadow.paint(p, fitted.intersected(frame), fillsFrame ? kFrameRadius : 0, kArtworkShadow);
    // Intersecting keeps any clip the caller has already set.
    p.setClipPath(rounded, Qt::IntersectClip);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(fitted, music.art);
    p.restore();
}

} // namespace mopsel::ItemCardView
