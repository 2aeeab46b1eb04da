// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Cards/ItemCardContent.h"

#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include "Core/Localization/L10n.h"
#include "Core/Model/Color.h"
#include "Core/Model/ItemType.h"
#include "Services/Icons/AppIconProvider.h"
#include "UI/Panel/Cards/CardBodyPainting.h"
#include "UI/Panel/Cards/CardViewState.h"
#include "UI/Panel/Cards/FileIcons.h"
#include "UI/Panel/Cards/ItemCardMusic.h"
#include "UI/Shared/Fonts.h"

namespace mopsel::ItemCardView {

namespace {

// Picks which face a card shows for a clipboard item, derives the small facts around it, and
// paints the code face. The choice of face, the title and the photo tests read the same item and
// view state, so a change to one usually has to be matched in the others. The Chinese check reads
// the item's text alone, and the code painter works only from the body handed to it. Nothing is
// kept between calls.
bool isTextual(const ClipboardItem &item)
{
    return item.type == ItemType::text || item.type == ItemType::rtf;
}

constexpr qreal codePadding = 12;
constexpr qreal codeFontSize = 11.5;

} // namespace

CardFaceKind faceKind(const ClipboardItem &item, const CardViewState &state, CardStyle style)
{
    // Links, files and images are settled by type alone; text and rich text break out to the
    // checks below, whose order is their precedence.
    switch (item.type) {
    case ItemType::url:
        return CardFaceKind::link;
    case ItemType::file:
        return item.imagePath() ? CardFaceKind::centeredThumbnail : CardFaceKind::fileBody;
    case ItemType::image:
        return CardFaceKind::fullBleedImage;
    case ItemType::text:
    case ItemType::rtf:
        break;
    }
    if (state.swatchColor)
        return CardFaceKind::swatch;
    // The preview the card's frame read, which the list may not hold.
    if (isMusic(item, state.shownText.value_or(item.preview)))
        return CardFaceKind::music;
    // Music has already returned, so a text that is both shows as music. Rich text with isCode set
    // falls through to a note.
    if (item.type == ItemType::text && state.isCode)
        return CardFaceKind::code;
    return style == CardStyle::index ? CardFaceKind::indexNote : CardFaceKind::note;
}

QString headerTitle(const ClipboardItem &item, const CardViewState &state)
{
    if (item.title && !item.title->isEmpty())
        return *item.title;
    if (state.swatchColor)
        return L10n::text({ .en = u"Color", .zh = u"顏色" });
    if (isTextual(item))
        return {};
    return label(item.type);
}

std::optional<QIcon> headerIcon(const ClipboardItem &item, AppIconProvider &icons)
{
    if (item.type == ItemType::file) {
        // One path per line; empty lines are skipped, so a single path with a trailing newline
        // still counts as one. Several paths fall back to the application's icon.
        const QStringList paths = item.content.toString().split(u'\n', Qt::SkipEmptyParts);
        if (paths.size() == 1)
            return FileIcons::file(icons, paths.first());
    }
    return icons.icon(item.appBundleID());
}

// Holds for the items that faceKind gives fullBleedImage or centeredThumbnail; change the two
// together.
bool photoPaper(const ClipboardItem &item)
{
    return item.type == ItemType::image || (item.type == ItemType::file && item.imagePath());
}

bool metaPrintedOnPhoto(const ClipboardItem &item, const CardViewState &state, CardStyle style)
{
    return style == CardStyle::classic && photoPaper(item) && !state.thumbLoadFailed;
}

namespace {

constexpr int chineseCheckCharacters = 500;
// The first characters of a huge text are read from the front of its bytes: a window that grows
// until it holds them, and stops at a size no ordinary 500 characters reach (a text of nothing but
// combining marks is looked at no further).
constexpr qsizetype chineseCheckFirstWindow = 4 * 1024;
constexpr qsizetype chineseCheckLastWindow = 256 * 1024;

} // namespace

bool detectChinese(const ClipboardItem &item)
{
    if (!isTextual(item))
        return false;
    const QByteArrayView bytes
        = (item.type == ItemType::text ? item.content : item.preview).utf8Bytes();
    // The window doubles from 4 KiB to 256 KiB, seven rounds at most. Each round decodes again
    // from the front, because a cluster may have been cut at the previous end.
    for (qsizetype window = chineseCheckFirstWindow;; window *= 2) {
        const bool whole = bytes.size() <= window;
        // A character cut at the window's end decodes to the replacement character, no ideograph.
        const QString text
            = QString::fromUtf8(bytes.first(whole ? bytes.size() : window));
        // Characters as the user sees them: a cluster counts once, whatever it is made of.
        QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
        qsizetype start = 0;
        int seen = 0;
        for (; seen < chineseCheckCharacters && start < text.size(); ++seen) {
            qsizetype end = clusters.toNextBoundary();
            // No boundary is left, so the rest counts as one cluster and the loop can end.
            if (end < 0)
                end = text.size();
            // Decoded to whole code points, so a surrogate pair is compared as one value.
            for (const char32_t c : QStringView(text).mid(start, end - start).toUcs4()) {
                if (c >= 0x4E00 && c <= 0x9FFF)
                    return true;
            }
            start = end;
        }
        // The answer is final after 500 clusters, the whole text or the last window; otherwise the
        // window was too short and a larger one is tried.
        if (seen >= chineseCheckCharacters || whole || window >= chineseCheckLastWindow)
            return false;
    }
}

QColor categoryDotColor(const Category &category)
{
    // The colour comes from the palette's own text and is dereferenced unchecked, so each palette
    // entry must parse.
    if (const auto index = Category::paletteIndex(category.colorHex))
        return *Color::fromHex(Category::palette().at(size_t(*index)));
    if (const auto parsed = Color::fromHex(category.colorHex))
        return *parsed;
    return Color::blue();
}

QString dotAccessibilityLabel(const std::optional<Category> &category)
{
    if (!category)
        return {};
    return L10n::text({ .en = u"Category", .zh = u"分類" }) + u' ' + category->name;
}

void paintCodeBody(QPainter &p, const QRectF &area, const CodeBody &code, Appearance appearance)
{
    const bool dark = appearance == Appearance::dark;
    p.fillRect(area, dark ? QColor::fromRgbF(0.09f, 0.10f, 0.12f)
                          : QColor::fromRgbF(0.95f, 0.95f, 0.96f));
    // The ground is already filled, so an area of 24 pixels or less in width or height still shows
    // it, without text.
    const QRectF inner = area.adjusted(codePadding, codePadding, -codePadding, -codePadding);
    if (inner.width() <= 0 || inner.height() <= 0 || code.preview.isEmpty())
        return;
    const QFont font = Fonts::monospaced(codeFontSize);
    QTextLayout layout(CardBodyPainting::withLayoutLineBreaks(code.preview), font);
    // Formats are set before wrapping, so that the lines are made with them.
    layout.setFormats(CodeHighlighter::formatRanges(code.ranges, appearance));
    const int made = CardBodyPainting::wrapCodeLines(layout, inner.width(), codeLineLimit);
    p.save();
    p.setClipRect(inner);
    p.setPen(dark ? QColor::fromRgbF(0.92f, 0.92f, 0.92f) : QColor::fromRgbF(0.15f, 0.15f, 0.15f));
    for (int i = 0; i < std::min(made, codeLineLimit); ++i) {
        const QTextLine line = layout.lineAt(i);
        // Only a line starting below the inner area ends the loop; one that straddles the edge is
        // drawn and cut by the clip.
        if (line.y() >= inner.height())
            break;
        line.draw(&p, inner.topLeft());
    }
    p.restore();
}

} // namespace mopsel::ItemCardView
