// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QFont>
#include <QRectF>
#include <QString>

#include "Core/Model/Category.h"
#include "Core/Model/ClipboardItem.h"
#include "Core/Model/DynamicColor.h"
#include "Core/Settings/AppSettings.h"
#include "UI/Panel/Cards/ItemCardCaption.h"

class QPainter;

namespace mopsel {

struct CardViewState;

// The index card style: a coloured tab with the title at the top-leading edge, the paper with
// the content below it, and the foot (source icon, category, footer, the tilted time stamp and
// the badge) along the bottom. Also the card's tooltip for both styles. GUI thread (fonts).
namespace ItemCardIndex {

inline constexpr qreal footHeight = 34;
inline constexpr qreal footInset = 12;
inline constexpr qreal footSpacing = 7;
inline constexpr qreal footIconSide = 16;
inline constexpr qreal stampAngle = -2;
// The room on either side of the time stamp's text.
inline constexpr qreal stampPadding = 6;

// The tab's title: the item's title, else "Color", "Markdown", "Code" by what the loaders found,
// else the type's name.
QString indexTabTitle(const ClipboardItem &item, const CardViewState &state);
// The palette entry of an uncategorised card's tab: markdown 0, code 3, text 6, rich text 4,
// image 2, link 1, file 5.
int indexTabPaletteIndex(const ClipboardItem &item, const CardViewState &state);
// The category's tab colour when the card has one, else the darkened type colour.
DynamicColor indexTabColor(const ClipboardItem &item, const CardViewState &state,
                           const std::optional<Category> &category);

// The time stamp's font.
QFont stampFont();

qreal tabHeight();
// The width the tab gives its title: 0.78 of the side less the insets, less 14 when pinned; may
// be negative on a very small card.
qreal tabTitleRoom(qreal side, bool pinned);

// The title the card shows where it may be cut, and the tooltip that carries it whole: the title
// when it does not fit its room, nothing while renaming.
struct ToolTipInput
{
    CardStyle style = CardStyle::classic;
    qreal side = 0;
    bool renaming = false;
    QString title;
    bool hasCategory = false;
    bool isLink = false;
    bool pinned = false;
};
std::optional<QString> cardToolTip(const ToolTipInput &input);

struct Layout
{
    QRectF card;
    QRectF tab;
    QRectF tabTitle;
    QRectF pin;
    // Where the rename field lies while the card is renamed.
    QRectF renameField;
    QRectF paper;
    QRectF foot;
    QRectF icon;
    QRectF category;
    QRectF footer;
    // The time stamp's outline before it is turned.
    QRectF stamp;
    QRectF badgeFrame;
};

Layout layout(const QRectF &card, const ItemCardCaption::Content &content);

// The tab, and over the paper's top its neutral rule; the paper's content is the card's face.
void paintTab(QPainter &p, const Layout &layout, const ItemCardCaption::Content &content,
              const QColor &tabColor, Appearance appearance);
void paintPaperRule(QPainter &p, const Layout &layout, Appearance appearance);
void paintFoot(QPainter &p, const Layout &layout, const ItemCardCaption::Content &content,
               Appearance appearance);

} // namespace ItemCardIndex
} // namespace mopsel
