// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Cards/FileCardBody.h"

#include <algorithm>
#include <cmath>

#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include "Core/Localization/L10n.h"
#include "UI/Panel/Cards/CardBodyPainting.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Fonts.h"
#include "UI/Shared/Symbols.h"

namespace mopsel::FileCardBody {

namespace {

using CardBodyPainting::drawLines;
using CardBodyPainting::placed;
using CardBodyPainting::secondary;
using CardBodyPainting::withAlpha;

// Chooses and paints what a file card shows from the item's text and the state handed in. paint()
// asks face() for a Face and passes the matching part of the state to one of four painters, which
// clip to the content area and restore the painter when done. The file list and the information
// panel first ask listLayout() and infoRowBudget() how many rows fit, so the heights those rules
// assume must agree with the steps the painters take. blurredBackdrop() works apart from painting
// and prepares the picture that paintThumbnail() stretches behind the thumbnail.
constexpr qreal kFileCardInset = 12;
// The icon side plus the row spacing, 17 + 5 = 22; listLayout() divides by it, so it has to change
// together with those two.
constexpr qreal kListRowHeight = 22;
constexpr qreal kListRowSpacing = 5;
constexpr qreal kListIconSide = 17;
constexpr qreal kInfoRowHeight = 18;

// The system's orange and red as the two appearances draw them.
QColor systemOrange(Appearance appearance)
{
    return appearance == Appearance::dark ? QColor(0xff, 0x9f, 0x0a) : QColor(0xff, 0x95, 0x00);
}

QColor systemRed(Appearance appearance)
{
    return appearance == Appearance::dark ? QColor(0xff, 0x45, 0x3a) : QColor(0xff, 0x3b, 0x30);
}

// Works on the string alone, without a disk access: "/tmp/a.txt" gives "a.txt", and a path ending
// in a slash gives an empty name.
QString lastComponent(const QString &path)
{
    return QFileInfo(path).fileName();
}

void paintThumbnail(QPainter &p, const QRectF &bounds, const State &state)
{
    const QImage &thumb = *state.thumbnail;
    p.save();
    p.setClipRect(bounds);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!state.backdrop.isNull()) {
        p.setOpacity(0.55);
        p.drawImage(placed(state.backdrop.size(), bounds, true), state.backdrop);
        // Without this reset the shadow and the thumbnail would also be drawn at 0.55.
        p.setOpacity(1);
    }
    // The device-independent size counts a 400-pixel image of ratio 2 as 200. The 6-pixel margin
    // leaves a rim of the backdrop visible, and bounds no larger than 12 pixels leave an empty
    // target, which is skipped.
    const QRectF target
        = placed(thumb.deviceIndependentSize(), bounds.adjusted(6, 6, -6, -6), false);
    if (!target.isEmpty()) {
        CardBodyPainting::softShadow(p, target, 0, 0.35, 4, 2);
        p.drawImage(target, thumb);
    }
    p.restore();
}

void paintSnippet(QPainter &p, const QRectF &bounds, const ClipboardItem &item,
                  const Snippet &snippet, Appearance appearance)
{
    const QRectF inner = bounds.adjusted(kFileCardInset, kFileCardInset, -kFileCardInset, -kFileCardInset);
    if (inner.isEmpty())
        return;
    p.save();
    p.setClipRect(bounds);
    const QFont nameFont = Fonts::system(11, QFont::DemiBold);
    // At least as high as the 13-pixel symbol, so symbol and name can both be centred in it: a
    // name 15 high puts the symbol 1 pixel down.
    const qreal headerHeight = std::max<qreal>(13, QFontMetricsF(nameFont).height());
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    p.drawPixmap(QRectF(inner.left(), inner.top() + (headerHeight - 13) / 2, 13, 13),
                 Symbols::pixmap(u"doc.text", 13, systemOrange(appearance), dpr),
                 QRectF());
    const QStringList itemPaths = paths(item.content);
    const QString name = itemPaths.isEmpty() ? QString() : lastComponent(itemPaths.first());
    // The text starts 19 pixels in: 13 for the symbol and 6 for the gap.
    drawLines(p,
             QPointF(inner.left() + 19,
                     inner.top() + (headerHeight - QFontMetricsF(nameFont).height()) / 2),
             inner.width() - 19, name, nameFont, secondary(appearance), 1);

    const QRectF textRect(inner.left(), inner.top() + headerHeight + 6, inner.width(),
                          inner.height() - headerHeight - 6);
    const QFont font = Fonts::system(11.5);
    QTextLayout layout(CardBodyPainting::withLayoutLineBreaks(snippet.text), font);
    if (!snippet.ranges.isEmpty())
        layout.setFormats(CodeHighlighter::formatRanges(snippet.ranges, appearance));
    // A highlighted snippet is code, broken between its tokens.
    if (snippet.ranges.isEmpty())
        CardBodyPainting::wrapLines(layout, textRect.width(), snippetLines);
    else
        CardBodyPainting::wrapCodeLines(layout, textRect.width(), snippetLines);
    // Text without a colour in its format takes the painter's pen, so this colours markdown and
    // the uncoloured parts of code.
    p.setPen(DynamicColors::primary(appearance));
    for (int i = 0; i < std::min(snippetLines, layout.lineCount()); ++i) {
        const QTextLine line = layout.lineAt(i);
        // Stops at the first line whose bottom would pass the text area, so no line is shown cut
        // in half even when fewer than the allowed lines fit.
        if (line.y() + line.height() > textRect.height())
            break;
        line.draw(&p, textRect.topLeft());
    }
    p.restore();
}

void paintInfoPanel(QPainter &p, const QRectF &bounds, const SingleFileInfo &info,
                    Appearance appearance)
{
    // The same threshold picks the reserve in infoRowBudget(): the second line allowed here for
    // name and folder is paid for there with fewer rows.
    const bool tall = bounds.height() >= tallPanelHeight;
    const int nameLines = tall ? 2 : 1;
    const QRectF inner = bounds.adjusted(kFileCardInset, kFileCardInset, -kFileCardInset, -kFileCardInset);
    p.save();
    p.setClipRect(bounds);
    p.setOpacity(info.exists ? 1.0 : 0.55);
    const qreal width = inner.width();
    // Runs down the panel: each block adds the height drawLines() reports and a gap of 8, so a
    // one-line name pulls everything below it up.
    qreal y = inner.top();
    y += drawLines(p, QPointF(inner.left(), y), width, info.name,
                  Fonts::system(13.5, QFont::DemiBold), DynamicColors::primary(appearance),
                  nameLines)
        + 8;
    if (!info.exists) {
        y += drawLines(p, QPointF(inner.left(), y), width, missingFileText(), Fonts::system(10),
                      withAlpha(systemRed(appearance), 0.85), 1)
            + 8;
    }
    y += drawLines(p, QPointF(inner.left(), y), width, info.directory, Fonts::system(10),
                  secondary(appearance), nameLines)
        + 8;

    // Facts the loader did not find leave no gap. The order also ranks them, as the cut below
    // drops rows from the end: with room for two of three, the modified date goes.
    QList<std::pair<QString, QString>> rows;
    if (info.sizeText)
        rows.append({ L10n::text({ .en = u"Size", .zh = u"大小" }), *info.sizeText });
    if (info.createdText)
        rows.append({ L10n::text({ .en = u"Created", .zh = u"建立" }), *info.createdText });
    if (info.modifiedText)
        rows.append({ L10n::text({ .en = u"Modified", .zh = u"修改" }), *info.modifiedText });
    rows = rows.mid(0, infoRowBudget(bounds.height(), info.exists));
    if (!rows.isEmpty()) {
        p.fillRect(QRectF(inner.left(), y, width, 1), withAlpha(DynamicColors::primary(appearance),
                                                                0.1));
        y += 1 + 8;
        const QFont labelFont = Fonts::system(10.5);
        const QFont valueFont = Fonts::monospaced(10.5);
        const QFontMetricsF labels(labelFont);
        // Measured after the cut, so the value column lines up behind the widest label that is
        // really shown, in either language.
        qreal labelWidth = 0;
        for (const auto &row : std::as_const(rows))
            labelWidth = std::max(labelWidth, labels.horizontalAdvance(row.first));
        const qreal rowHeight
            = std::max(labels.height(), QFontMetricsF(valueFont).height());
        for (const auto &[label, value] : std::as_const(rows)) {
            drawLines(p, QPointF(inner.left(), y), labelWidth + 1, label, labelFont,
                     secondary(appearance), 1);
            drawLines(p, QPointF(inner.left() + labelWidth + 10, y), width - labelWidth - 10,
                     value, valueFont, DynamicColors::primary(appearance), 1);
            // infoRowBudget() counts kInfoRowHeight for each row, which this step matches when the
            // text is 14 high: 14 + 4 = 18.
            y += rowHeight + 4;
        }
    }
    p.restore();
}

void paintFileList(QPainter &p, const QRectF &bounds, const QList<MultiFileRow> &rows,
                   Appearance appearance)
{
    const QRectF inner = bounds.adjusted(kFileCardInset, kFileCardInset, -kFileCardInset, -kFileCardInset);
    // Never more rows than the list has, so the index in the loop stays in range.
    const ListLayout shape = listLayout(inner.height(), int(rows.size()));
    p.save();
    p.setClipRect(bounds);
    const QFont nameFont = Fonts::system(11.5);
    const qreal nameHeight = QFontMetricsF(nameFont).height();
    const qreal rowHeight = std::max(kListIconSide, nameHeight);
    qreal y = inner.top();
    for (int i = 0; i < shape.shownRows; ++i) {
        const MultiFileRow &row = rows.at(i);
        p.setOpacity(row.exists ? 1.0 : 0.4);
        const QRectF icon(inner.left(), y + (rowHeight - kListIconSide) / 2, kListIconSide,
                          kListIconSide);
        // QIcon paints into whole pixels, so the fractional square is widened to the integer
        // rectangle around it.
        row.icon.paint(&p, icon.toAlignedRect());
        drawLines(p, QPointF(icon.right() + 7, y + (rowHeight - nameHeight) / 2),
                 inner.width() - kListIconSide - 7, row.name, nameFont,
                 row.exists ? DynamicColors::primary(appearance) : secondary(appearance), 1,
                 !row.exists);
        y += rowHeight + kListRowSpacing;
    }
    // The last row may have left the painter at 0.4, which would fade the overflow line too. That
    // line's indent of 24 is the icon's 17 plus the gap of 7, which sets it under the names.
    p.setOpacity(1);
    if (shape.overflow > 0)
        drawLines(p, QPointF(inner.left() + 24, y), inner.width() - 24,
                 overflowText(shape.overflow), Fonts::system(10.5), secondary(appearance), 1);
    p.restore();
}

} // namespace

QStringList paths(const QString &content)
{
    return content.split(u'\n', Qt::SkipEmptyParts);
}

// Two or more paths make a list or nothing, whatever else the state holds. For a single path the
// order decides: a thumbnail wins over a snippet, and a snippet over the information panel, so a
// richer find replaces a plainer one as soon as it is in the state.
Face face(const ClipboardItem &item, const State &state)
{
    if (paths(item.content).size() >= 2)
        return state.multiRows ? Face::fileList : Face::clear;
    if (state.thumbnail)
        return Face::thumbnail;
    if (state.snippet)
        return Face::snippet;
    if (state.fileInfo)
        return Face::infoPanel;
    return Face::clear;
}

int infoRowBudget(qreal height, bool exists)
{
    // The reserve is the height taken by everything except the rows, with 20 more for the
    // missing-file line. A panel 120 high fits floor((120 - 81) / 18) = 2 rows, or 1 if the file
    // is gone; at 190 the larger reserve leaves floor(77 / 18) = 4. Heights below the reserve give
    // 0.
    const qreal reserve = (height >= tallPanelHeight ? 113 : 81) + (exists ? 0 : 20);
    return std::max(0, int(std::floor((height - reserve) / kInfoRowHeight)));
}

ListLayout listLayout(qreal innerHeight, int count)
{
    // Holds back 18 pixels for the overflow line and grants at least one row however small the
    // card. An inner height of 150 gives floor(132 / 22) = 6: seven files are all shown, the
    // seventh in the overflow line's place, while eight become six rows and "2 more". A non-zero
    // overflow is therefore at least 2.
    const int budget = std::max(1, int(std::floor((innerHeight - 18) / kListRowHeight)));
    if (count <= budget + 1)
        return { count, 0 };
    return { budget, count - budget };
}

QString missingFileText()
{
    return L10n::text({ .en = u"File no longer exists", .zh = u"檔案已不存在" });
}

QString overflowText(int count)
{
    return L10n::text({ .en = u"and %1 more…", .zh = u"還有 %1 個…" }).arg(count);
}

QImage blurredBackdrop(const QImage &thumbnail)
{
    if (thumbnail.isNull())
        return {};
    // Drawn back at the card's size, a picture this small smooths out like a blur of about 18
    // pixels, at a fraction of the cost.
    const QSize small = thumbnail.size().scaled(24, 24, Qt::KeepAspectRatioByExpanding);
    // A 400 by 300 thumbnail shrinks to 32 by 24. Bounding by the original size keeps a picture
    // that is already smaller from being enlarged here.
    QImage reduced = thumbnail.scaled(small.boundedTo(thumbnail.size()), Qt::IgnoreAspectRatio,
                                      Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_RGB32);
    // paintThumbnail() places the backdrop by its pixel size, which a ratio of 1 makes equal to
    // its logical size.
    reduced.setDevicePixelRatio(1.0);
    return reduced;
}

void paint(QPainter &p, const QRectF &bounds, const ClipboardItem &item, const State &state,
           Appearance appearance)
{
    // The dereferences below rely on face() naming a face only after finding its part of the state
    // set; a new face needs the same test there.
    switch (face(item, state)) {
    case Face::clear:
        return;
    case Face::fileList:
        return paintFileList(p, bounds, *state.multiRows, appearance);
    case Face::thumbnail:
        return paintThumbnail(p, bounds, state);
    case Face::snippet:
        return paintSnippet(p, bounds, item, *state.snippet, appearance);
    case Face::infoPanel:
        return paintInfoPanel(p, bounds, *state.fileInfo, appearance);
    }
}

} // namespace mopsel::FileCardBody
