// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QColor>
#include <QIcon>
#include <QList>
#include <QRectF>
#include <QString>

#include "Core/Model/Category.h"
#include "Core/Model/ClipboardItem.h"
#include "Core/Model/DynamicColor.h"
#include "Core/Settings/AppSettings.h"
#include "Services/Highlighting/CodeHighlighter.h"

class QPainter;

namespace mopsel {

class AppIconProvider;
struct CardViewState;

// What a card's content area shows, chosen from the item's type and what the card's loaders
// found; and the small facts of the card that its caption, index foot and tooltip read. Pure
// apart from the interface language and the icon look-ups; GUI thread.
namespace ItemCardView {

enum class CardFaceKind {
    link,
    centeredThumbnail,
    fileBody,
    fullBleedImage,
    swatch,
    music,
    code,
    indexNote,
    note,
};

// The face, first match wins: a link; a file of one image line; any other file; an image; then
// for text and rich text a colour before music before code before a note (ruled in the index
// style). Rich text is never music or code.
CardFaceKind faceKind(const ClipboardItem &item, const CardViewState &state, CardStyle style);

// The title of the classic caption and tooltip: the item's title, else "Color" for a colour
// text, else nothing for text and rich text, else the type's name.
QString headerTitle(const ClipboardItem &item, const CardViewState &state);

// The small source icon: the file's own icon for a file item of one path, else the icon of the
// application the item came from; none when no application answers.
std::optional<QIcon> headerIcon(const ClipboardItem &item, AppIconProvider &icons);

// The card shows a photo: an image item, or a file item of one image path.
bool photoPaper(const ClipboardItem &item);

// The classic style prints the footer on the photo (and leaves it out of the caption) while its
// thumbnail has not failed.
bool metaPrintedOnPhoto(const ClipboardItem &item, const CardViewState &state, CardStyle style);

// Whether the text of a text or rich-text item holds an ideograph of U+4E00 to U+9FFF among its
// first 500 user-perceived characters.
bool detectChinese(const ClipboardItem &item);

// The category dot's colour: the palette entry its colour names (in any letter case), else the
// colour its text parses to, else blue.
QColor categoryDotColor(const Category &category);

// What assistive tools read for the category dot: "Category" and the name, in the interface
// language; empty without a category.
QString dotAccessibilityLabel(const std::optional<Category> &category);

// The code face: the preview in 11.5-pixel monospace, coloured by its ranges, at most 13 lines,
// on the code ground with 12 pixels of padding.
struct CodeBody
{
    QString preview {};
    QString contentHash {};
    QList<CodeHighlighter::Range> ranges {};

    bool operator==(const CodeBody &) const = default;
};

inline constexpr int codeLineLimit = 13;

void paintCodeBody(QPainter &p, const QRectF &area, const CodeBody &code, Appearance appearance);

} // namespace ItemCardView
} // namespace mopsel
