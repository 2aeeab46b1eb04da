// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Emoji/EmojiPane.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "Core/Localization/L10n.h"
#include "Core/Model/Color.h"
#include "Core/Support/Logging.h"
#include "UI/Panel/Emoji/EmojiCatalogue.h"
#include "UI/Panel/Session/PanelSession.h"
#include "UI/Shared/ChromeGray.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/ElevatedSurfaceShadow.h"
#include "UI/Shared/Fonts.h"
#include "UI/Shared/PanelSurface.h"
#include "UI/Shared/SpringEasing.h"
#include "UI/Shared/Symbols.h"

namespace mopsel {

namespace {

// Draws the emoji picker and turns a click on a cell into a paste. EmojiPane stacks a header over
// a scroll area of sections, and each section holds one EmojiGrid that paints and hit-tests its
// own cells instead of using a widget per emoji. A left click goes from the grid's release handler
// to EmojiPane::pick(), which calls the paste callback, moves the emoji to the front of m_recents,
// stores the list and refreshes the Recent section. Clearing the recents empties list and store,
// then rebuilds the sections. The scroll area must exist before the sections are built, and
// m_sections before Recent is shown.
constexpr qreal paneRadius = 10;
constexpr qreal cellRadius = 6;
constexpr int sectionSpacing = 12;
constexpr int contentInset = 10;
constexpr qreal hoverSeconds = 0.1;
// These three are spring responses, not run times: spring() gets the run time from
// SpringEasing::duration().
constexpr qreal bounceUpResponse = 0.16;
constexpr qreal bounceDownResponse = 0.2;
constexpr qreal clearResponse = 0.2;

QFont emojiFont()
{
    // The colour emoji font must win over the text fonts, which draw some emoji in black.
    QFont font = Fonts::system(EmojiPane::emojiPixelSize);
    QStringList families = font.families();
    // Removed before it is put in front, so the family is listed once even if the system font
    // already names it; the other families stay behind it as fallbacks.
    families.removeAll(QStringLiteral("Noto Color Emoji"));
    families.prepend(QStringLiteral("Noto Color Emoji"));
    font.setFamilies(families);
    return font;
}

QToolButton *symbolButton(QStringView symbol, int size, const DynamicColor &color,
                          const QString &tooltip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    // Without a focus policy a click leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolTip(tooltip);
    button->setCursor(Qt::ArrowCursor);
    button->setIconSize(QSize(size, size));
    // The symbol is copied into a QString because the callback can run after the caller's view has
    // gone. The icon is set only in here, from the colour resolved for the button's surroundings
    // at that moment.
    DynamicColors::whenPaletteChanges(*button, [button, symbol = symbol.toString(), size, color] {
        button->setIcon(
            QIcon(Symbols::pixmap(symbol, size, color.resolved(DynamicColors::aroundOf(*button)),
                                  button->devicePixelRatioF())));
    });
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
    return button;
}

// The divider's grey at half its strength.
DynamicColor halfDivider()
{
    const DynamicColor full = ChromeGray::divider();
    // Light and dark are halved separately, so each keeps its own base strength: an alpha of 0.3
    // becomes 0.15.
    QColor dark = full.resolved(Appearance::dark);
    dark.setAlphaF(dark.alphaF() * 0.5f);
    QColor light = full.resolved(Appearance::light);
    light.setAlphaF(light.alphaF() * 0.5f);
    return Color::dynamic(dark, light);
}

QLabel *label(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Keeps QLabel from detecting rich text, so characters that look like markup are shown as they
    // stand.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    return label;
}

void tint(QLabel &label, const DynamicColor &color)
{
    DynamicColors::follow(label, QPalette::WindowText, color);
}

// A spring of damping 1 from `from` to `to` over its settling time, driving `apply`.
QVariantAnimation *spring(QObject *owner, qreal response, qreal from, qreal to,
                          std::function<void(qreal)> apply)
{
    auto *animation = new QVariantAnimation(owner);
    animation->setDuration(int(SpringEasing::duration(response).count()));
    animation->setEasingCurve(SpringEasing::curve());
    animation->setStartValue(from);
    animation->setEndValue(to);
    QObject::connect(animation, &QVariantAnimation::valueChanged, owner,
                     [apply = std::move(apply)](const QVariant &value) { apply(value.toReal()); });
    // The animation deletes itself when it stops. The returned pointer is for connecting signals
    // right after the call and must not be kept.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

} // namespace

// ---- EmojiGrid

EmojiGrid::EmojiGrid(QStringList emojis, EmojiPane::MotionGate motionOn,
                     std::function<void(const QString &)> onClick, QWidget *parent)
    : QWidget(parent)
    , m_emojis(std::move(emojis))
    , m_motionOn(std::move(motionOn))
    , m_onClick(std::move(onClick))
{
    // Without tracking, Qt sends move events only while a button is held, and hovering would never
    // light a cell.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setFont(emojiFont());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(heightFor(int(m_emojis.size())));
}

EmojiGrid::~EmojiGrid() = default;

// Rounds the count up to whole rows and puts a gap between rows but none after the last. If there
// were 8 columns, 48 emoji would need (48 + 7) / 8 = 6 rows with 5 gaps, and 49 would need 7 rows
// with 6 gaps. No emoji gives height 0.
int EmojiGrid::heightFor(int count)
{
    const int rows = (count + EmojiPane::columns - 1) / EmojiPane::columns;
    return rows <= 0 ? 0 : rows * EmojiPane::cellHeight + (rows - 1) * EmojiPane::cellGap;
}

QSize EmojiGrid::sizeHint() const
{
    return { EmojiPane::columns * EmojiPane::cellWidth, heightFor(int(m_emojis.size())) };
}

// The one source of cell positions: painting, hit testing and the places log all use it, so they
// agree on where a cell is. An index out of range gives an empty rectangle, which contains no
// point.
QRect EmojiGrid::cellRect(int index) const
{
    if (index < 0 || index >= m_emojis.size())
        return {};
    const int columns = EmojiPane::columns;
    // The width left after the gaps is shared evenly, with at least 10 per column, and the
    // fixed-size cell is centred in its share. Say 8 columns, gap 2, cell width 28 and a grid 254
    // wide: a column gets (254 - 14) / 8 = 30, column 1 is centred at 32 + 15 = 47, and its cell
    // starts at 47 - 14 = 33.
    const qreal columnWidth
        = std::max(qreal(10), (width() - (columns - 1) * EmojiPane::cellGap) / qreal(columns));
    const int row = index / columns;
    const int column = index % columns;
    const qreal centre = column * (columnWidth + EmojiPane::cellGap) + columnWidth / 2;
    return { int(std::lround(centre - EmojiPane::cellWidth / 2.0)),
             row * (EmojiPane::cellHeight + EmojiPane::cellGap), EmojiPane::cellWidth,
             EmojiPane::cellHeight };
}

int EmojiGrid::indexAt(const QPoint &position) const
{
    // A point in a gap between cells belongs to no emoji and gives -1. Should cells overlap in a
    // narrow grid, the lower index wins.
    for (int i = 0; i < m_emojis.size(); ++i) {
        if (cellRect(i).contains(position))
            return i;
    }
    return -1;
}

qreal EmojiGrid::scaleOf(int index) const
{
    // The bounce is matched by the emoji's text and not by its index, so it follows the emoji when
    // a pick moves it to the front of the Recent grid.
    return index >= 0 && index < m_emojis.size() && m_emojis.at(index) == m_bounced ? m_bounceScale
                                                                                    : 1;
}

void EmojiGrid::setEmojis(const QStringList &emojis)
{
    // The hovered index is left alone, so the highlight stays under the pointer whichever emoji
    // now lies there. The height is set again because a longer list may need another row.
    m_emojis = emojis;
    setFixedHeight(heightFor(int(m_emojis.size())));
    update();
}

void EmojiGrid::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QColor hover = DynamicColors::resolved(ChromeGray::interactive(), *this);
    hover.setAlphaF(float(hover.alphaF() * m_hoverStrength));
    painter.setPen(palette().color(QPalette::WindowText));
    for (int i = 0; i < m_emojis.size(); ++i) {
        const QRectF cell = cellRect(i);
        painter.save();
        const qreal scale = scaleOf(i);
        if (scale != 1) {
            // Moves the origin to the cell's centre, scales, and moves it back, so the emoji grows
            // evenly instead of away from the grid's corner. The save and restore around each cell
            // keep the scale from reaching the next one.
            painter.translate(cell.center());
            painter.scale(scale, scale);
            painter.translate(-cell.center());
        }
        if (i == m_hovered) {
            QPainterPath shape;
            shape.addRoundedRect(cell, cellRadius, cellRadius);
            painter.fillPath(shape, hover);
        }
        painter.drawText(cell, Qt::AlignCenter, m_emojis.at(i));
        painter.restore();
    }
}

void EmojiGrid::setHovered(int index)
{
    // Moves within one cell end here; otherwise each mouse move would start the fade again.
    if (index == m_hovered)
        return;
    m_hovered = index;
    // Full strength is the result without motion. Only entering a cell with motion on sets it back
    // to 0 and fades it in; leaving the cells removes the highlight at once.
    m_hoverStrength = 1;
    if (index >= 0 && m_motionOn && m_motionOn()) {
        auto *fade = new QVariantAnimation(this);
        fade->setDuration(int(hoverSeconds * 1000));
        fade->setEasingCurve(QEasingCurve::OutCubic);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_hoverStrength = value.toReal();
            update();
        });
        m_hoverStrength = 0;
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
    update();
}

void EmojiGrid::mouseMoveEvent(QMouseEvent *event)
{
    setHovered(indexAt(event->position().toPoint()));
    QWidget::mouseMoveEvent(event);
}

void EmojiGrid::leaveEvent(QEvent *event)
{
    setHovered(-1);
    QWidget::leaveEvent(event);
}

void EmojiGrid::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton ? indexAt(event->position().toPoint()) : -1;
    // An accepted press makes Qt send the matching release to this grid and keeps the press from
    // going on to the parent widgets.
    event->accept();
}

void EmojiGrid::mouseReleaseEvent(QMouseEvent *event)
{
    const int index = indexAt(event->position().toPoint());
    // A click needs the left button pressed and released over the same cell. The test for index >=
    // 0 matters because a press and a release both outside the cells would compare -1 with -1.
    const bool clicked = event->button() == Qt::LeftButton && index >= 0 && index == m_pressed;
    m_pressed = -1;
    event->accept();
    if (!clicked)
        return;
    // The click may reorder this grid (a recent moving to the front): it works on a copy.
    const QString emoji = m_emojis.at(index);
    bounce(emoji);
    if (m_onClick)
        m_onClick(emoji);
}

// Swells the emoji to bounceScale and lets it back after bounceMs, in springs with motion on and
// in two jumps without. Each bounce takes a new generation number, and steps from an older one are
// dropped. If A is clicked as generation 1 and B as generation 2 before A's timer fires, the timer
// finds 1 != 2 and leaves B's bounce alone.
void EmojiGrid::bounce(const QString &emoji)
{
    const bool motion = m_motionOn && m_motionOn();
    const int generation = ++m_bounceGeneration;
    m_bounced = emoji;
    const auto apply = [self = QPointer(this), generation](qreal scale) {
        if (self && self->m_bounceGeneration == generation) {
            self->m_bounceScale = scale;
            self->update();
        }
    };
    if (motion)
        spring(this, bounceUpResponse, 1, EmojiPane::bounceScale, apply);
    else
        apply(EmojiPane::bounceScale);
    QTimer::singleShot(EmojiPane::bounceMs, this, [this, generation, motion, apply] {
        if (generation != m_bounceGeneration)
            return;
        // Starts from the scale reached so far, not from bounceScale, so the way back begins
        // without a jump if the first spring has not arrived.
        if (motion)
            spring(this, bounceDownResponse, m_bounceScale, 1, apply);
        else
            apply(1);
    });
}

// ---- EmojiPane

QStringList EmojiPane::readRecents(const QSettings &settings)
{
    const QVariant value = settings.value(recentsKey.toString());
    // QSettings' INI form gives a one-element list back as a plain string.
    if (value.typeId() == QMetaType::QString)
        return { value.toString() };
    // A missing key gives an invalid QVariant, which ends here as an empty list, as does a value
    // of another type.
    if (value.typeId() != QMetaType::QStringList && value.typeId() != QMetaType::QVariantList)
        return {};
    QStringList recents;
    const QVariantList list = value.toList();
    for (const QVariant &entry : list) {
        // One entry that is not a string discards the whole list, so the caller gets either the
        // full stored list or nothing.
        if (entry.typeId() != QMetaType::QString)
            return {};
        recents.append(entry.toString());
    }
    return recents;
}

QStringList EmojiPane::withRecent(QStringList recents, const QString &emoji)
{
    // Removing first makes a repeated pick a move and not a duplicate: A, B, C with C picked
    // becomes C, A, B. A new emoji lengthens the list, and past maxRecents the entry at the end,
    // the least recently picked, drops off.
    recents.removeAll(emoji);
    recents.prepend(emoji);
    if (recents.size() > maxRecents)
        recents.resize(maxRecents);
    return recents;
}

EmojiPane::EmojiPane(PanelSession &session, Options options, QSize size, QStringList recents,
                     QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , d(std::move(options))
    , m_recents(std::move(recents))
{
    setObjectName(QStringLiteral("emojiPane"));
    setFixedSize(size);
    setFocusPolicy(Qt::NoFocus);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    auto *divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    DynamicColors::follow(*divider, QPalette::Window, halfDivider());
    column->addWidget(divider);

    m_scroll = new QScrollArea(this);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar is hidden but still holds the scroll position, which rebuildSections() restores and
    // logPlaces() reports.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    // One wheel notch moves one row of cells.
    m_scroll->verticalScrollBar()->setSingleStep((cellHeight + cellGap) / 3);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &EmojiPane::schedulePlacesLog);
    column->addWidget(m_scroll, 1);
    // Needs m_scroll, which it reads from and fills, so it comes after the scroll area is set up.
    rebuildSections();
    new ElevatedSurfaceShadow(this);
}

EmojiPane::~EmojiPane() = default;

QWidget *EmojiPane::buildHeader()
{
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("emojiPaneHeader"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(6);
    QFont smiley = emojiFont();
    smiley.setPixelSize(13);
    row->addWidget(label(QStringLiteral("\U0001F600"), smiley, header), 0, Qt::AlignVCenter);
    row->addWidget(label(L10n::text({ .en = u"Emoji", .zh = u"Emoji 快選" }),
                         Fonts::system(12, QFont::DemiBold), header),
                   0, Qt::AlignVCenter);
    QLabel *hint = label(L10n::text({ .en = u"Click to paste", .zh = u"點一下直接貼上" }),
                         Fonts::system(9.5), header);
    tint(*hint, DynamicColors::secondaryText());
    row->addWidget(hint, 0, Qt::AlignVCenter);
    row->addStretch(1);
    m_close = symbolButton(u"xmark.circle.fill", 12, DynamicColors::secondaryText(),
                           L10n::text({ .en = u"Close (reopen from … menu)",
                                        .zh = u"關閉 Emoji 快選（… 選單可再開）" }),
                           header);
    m_close->setObjectName(QStringLiteral("emojiPaneClose"));
    // Only the session's state changes here; the pane does not hide or delete itself.
    connect(m_close, &QToolButton::clicked, this, [this] { m_session.setEmoji(false); });
    row->addWidget(m_close, 0, Qt::AlignVCenter);
    header->setFixedHeight(headerHeight);
    return header;
}

void EmojiPane::rebuildSections()
{
    // Read before the content is swapped, since taking out the old widget can move the bar.
    const int scrolled = m_scroll->verticalScrollBar()->value();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("emojiPaneSections"));
    content->setAutoFillBackground(false);
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(contentInset, contentInset, contentInset, contentInset);
    stack->setSpacing(sectionSpacing);
    // Both point into the content about to be replaced. With m_recentGrid null, showRecents()
    // below builds a new Recent section instead of filling the old grid.
    m_clearRecents = nullptr;
    m_recentGrid = nullptr;
    for (const EmojiCatalogue::Section &entry : EmojiCatalogue::sections()) {
        QStringList emojis;
        for (const QStringView emoji : entry.emojis)
            emojis.append(emoji.toString());
        stack->addWidget(section(L10n::text({ .en = entry.en, .zh = entry.zh }), emojis, {}));
    }
    stack->addStretch(1);
    // Replacing the widget deletes the old one, which may be handling the click: later.
    if (QWidget *old = m_scroll->takeWidget())
        old->deleteLater();
    m_scroll->setWidget(content);
    // The scroll area fills what it holds with the window colour; the pane's surface shows.
    content->setAutoFillBackground(false);
    // Must be set before showRecents(), which returns without doing anything while there is no
    // m_sections.
    m_sections = content;
    showRecents();
    m_scroll->verticalScrollBar()->setValue(scrolled);
    schedulePlacesLog();
}

void EmojiPane::showRecents()
{
    if (m_recents.isEmpty() || !m_sections)
        return;
    // An existing grid is refilled in place, because a pick may come from a click that this very
    // grid is still handling.
    if (m_recentGrid) {
        m_recentGrid->setEmojis(m_recents);
        schedulePlacesLog();
        return;
    }
    QWidget *recent = section(L10n::text({ .en = u"Recent", .zh = u"最近使用" }), m_recents,
                              [this] { clearRecents(); });
    recent->setParent(m_sections);
    // The cast relies on rebuildSections() giving the content a QVBoxLayout. Index 0 puts Recent
    // above the catalogue's sections.
    static_cast<QVBoxLayout *>(m_sections->layout())->insertWidget(0, recent);
    // Shown and laid out now, so that the next click finds its cells where they are drawn.
    recent->show();
    m_sections->layout()->activate();
    m_recentGrid = recent->findChild<EmojiGrid *>();
    schedulePlacesLog();
}

QWidget *EmojiPane::section(const QString &title, const QStringList &emojis,
                            std::function<void()> onClear)
{
    auto *box = new QWidget;
    // Keeps the title as given, while the heading shows it in upper case. grid() searches by this
    // property and sectionTitles() returns the heading's text, so a section found as "Food" is
    // listed as "FOOD".
    box->setProperty("sectionTitle", title);
    auto *stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(4);
    QLabel *heading = label(title.toUpper(), Fonts::system(9.5, QFont::DemiBold), box);
    heading->setObjectName(QStringLiteral("emojiSectionTitle"));
    tint(*heading, DynamicColors::secondaryText());
    heading->setFixedHeight(sectionTitleHeight);
    titleRow->addWidget(heading, 0, Qt::AlignVCenter);
    // Only the Recent section passes a handler; the catalogue's sections pass an empty one and get
    // no clear button.
    if (onClear) {
        titleRow->addStretch(1);
        QToolButton *clear
            = symbolButton(u"xmark.circle.fill", 10, DynamicColors::tertiaryText(),
                           L10n::text({ .en = u"Clear recent", .zh = u"清除最近使用" }), box);
        clear->setObjectName(QStringLiteral("emojiClearRecents"));
        connect(clear, &QToolButton::clicked, this, std::move(onClear));
        clear->setFixedHeight(heading->height());
        titleRow->addWidget(clear, 0, Qt::AlignVCenter);
        // clearRecents() reaches the section through this button's parent, so the button must stay
        // a direct child of the box.
        m_clearRecents = clear;
    } else {
        titleRow->addStretch(1);
    }
    stack->addLayout(titleRow);
    auto *grid = new EmojiGrid(
        emojis, d.motionOn,
        [self = QPointer(this)](const QString &emoji) {
            // The grid holds a guarded pointer, so a click that arrives after the pane has gone
            // does nothing.
            if (self)
                self->pick(emoji);
        },
        box);
    stack->addWidget(grid);
    return box;
}

// Null until a Recent section is built; rebuildSections() resets it and section() sets it again.
QAbstractButton *EmojiPane::clearRecentsButton() const
{
    return m_clearRecents;
}

QStringList EmojiPane::sectionTitles() const
{
    QStringList titles;
    if (!m_sections)
        return titles;
    QLayout *stack = m_sections->layout();
    for (int i = 0; i < stack->count(); ++i) {
        // The stretch at the end of the layout is an item without a widget and is passed over.
        if (const QWidget *box = stack->itemAt(i)->widget()) {
            if (const auto *heading = box->findChild<QLabel *>(QStringLiteral("emojiSectionTitle")))
                titles.append(heading->text());
        }
    }
    return titles;
}

EmojiGrid *EmojiPane::grid(const QString &title) const
{
    if (!m_sections)
        return nullptr;
    // Only direct children are searched, since the section boxes sit there; labels, buttons and
    // grids lie deeper. The title must be the one in the language the sections were built with.
    const auto boxes = m_sections->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *box : boxes) {
        if (box->property("sectionTitle").toString() == title)
            return box->findChild<EmojiGrid *>();
    }
    return nullptr;
}

void EmojiPane::pick(const QString &emoji)
{
    // The paste goes first and the list changes afterwards. The reference stays valid through the
    // reordering because the grid's release handler passes its own copy.
    if (d.onPasteEmoji)
        d.onPasteEmoji(emoji);
    m_recents = withRecent(m_recents, emoji);
    writeRecents();
    showRecents();
}

void EmojiPane::clearRecents()
{
    m_recents.clear();
    // The key is removed, not set to an empty list, so readRecents() next finds no value and
    // returns no recents.
    if (d.recentsStore)
        d.recentsStore->remove(recentsKey.toString());
    // The Recent section leaves: with motion on, it folds away before the sections close up.
    QWidget *recent = m_clearRecents ? m_clearRecents->parentWidget() : nullptr;
    if (recent && d.motionOn && d.motionOn()) {
        // The box shrinks from its present height to 0, and the sections are rebuilt when the
        // spring finishes. An emoji picked meanwhile is not lost: rebuildSections() reads
        // m_recents at that point and shows Recent again.
        const int from = recent->height();
        QPointer<QWidget> target(recent);
        QVariantAnimation *fold = spring(this, clearResponse, from, 0, [target](qreal height) {
            if (target)
                target->setFixedHeight(int(std::lround(height)));
        });
        connect(fold, &QVariantAnimation::finished, this, [this] { rebuildSections(); });
        return;
    }
    rebuildSections();
}

void EmojiPane::writeRecents()
{
    // Without a store the recents last only as long as this pane.
    if (d.recentsStore)
        d.recentsStore->setValue(recentsKey.toString(), QVariant(m_recents));
}

void EmojiPane::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the one-pixel outline on pixel centres and inside the widget: in a
    // pane 300 wide it runs from 0.5 to 299.5 and covers 0 to 300.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, paneRadius, paneRadius);
    painter.fillPath(shape, DynamicColors::resolved(PanelSurface::elevated(), *this));
    painter.setPen(QPen(DynamicColors::resolved(ChromeGray::border(), *this), 1));
    painter.drawPath(shape);
}

void EmojiPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    qCInfo(lcUi, "emoji picker shown at %d,%d", origin.x(), origin.y());
    // A child widget gets no move event when its window moves, though its place on the screen
    // changes, so the pane watches the window. If it is shown in a different window later, the
    // filter moves along with it.
    if (QWidget *top = window(); top != this && m_watchedWindow != top) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = top;
        top->installEventFilter(this);
    }
    schedulePlacesLog();
}

bool EmojiPane::eventFilter(QObject *watched, QEvent *event)
{
    // The filter only observes: the base class's answer lets the event go on to the window.
    if (watched == m_watchedWindow.data() && event->type() == QEvent::Move)
        schedulePlacesLog();
    return QWidget::eventFilter(watched, event);
}

void EmojiPane::schedulePlacesLog()
{
    // Requests made before the timer fires share one log pass, so a pick that both scrolls and
    // refills Recent does not write the places twice.
    if (m_placesPending || !isVisible())
        return;
    m_placesPending = true;
    QTimer::singleShot(0, this, &EmojiPane::logPlaces);
}

void EmojiPane::logPlaces()
{
    // Cleared before the checks, so that a pass skipped because the pane was hidden meanwhile does
    // not block later requests.
    m_placesPending = false;
    if (!isVisible() || !m_sections)
        return;
    // Where each section begins on the screen, after showing, scrolling or a new Recent row: for
    // a session's log and for the program-run tests, which click the emoji there.
    const int scrolled = m_scroll->verticalScrollBar()->value();
    QLayout *stack = m_sections->layout();
    for (int i = 0; i < stack->count(); ++i) {
        const QWidget *box = stack->itemAt(i)->widget();
        const EmojiGrid *cells = box ? box->findChild<EmojiGrid *>() : nullptr;
        if (!cells || cells->emojis().isEmpty())
            continue;
        // The point logged is the centre of the section's first cell, not its corner, so a click
        // there lands on the first emoji.
        const QPoint centre = cells->mapToGlobal(cells->cellRect(0).center());
        // The section's title, never its emoji: the recent ones are what the user pasted.
        qCDebug(lcUi).noquote()
            << QStringLiteral("emoji section %1 starts at %2,%3 on the screen, scrolled to %4")
                   .arg(box->property("sectionTitle").toString())
                   .arg(centre.x())
                   .arg(centre.y())
                   .arg(scrolled);
    }
}

} // namespace mopsel
