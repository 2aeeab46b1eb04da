// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/Editor/ImageEditToolbar.h"

#include <algorithm>
#include <array>
#include <chrono>

#include <QAbstractButton>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

#include "Core/Localization/L10n.h"
#include "Services/ImageEditing/ImageEditService.h"
#include "UI/OverlayWindow/Editor/EditorPopover.h"
#include "UI/OverlayWindow/Editor/FilterPopover.h"
#include "UI/OverlayWindow/Editor/ImageEditState.h"
#include "UI/OverlayWindow/Editor/ResizePopover.h"
#include "UI/OverlayWindow/WindowDragArea.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Symbols.h"

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace mopsel {

namespace {

constexpr int iconSymbolSize = 14;
constexpr int labelSymbolSize = 12;
constexpr int separatorHeight = 18;
constexpr int titleGroupPadding = 14;

// These three texts serve twice: as tooltips on the icon buttons of the full row and as entry
// texts in the compact row's menu, so the two arrangements cannot drift apart.
constexpr L10n::Literal rotateLeftText { .en = u"Rotate 90° Counterclockwise",
                                         .zh = u"逆時針旋轉 90°" };
constexpr L10n::Literal rotateRightText { .en = u"Rotate 90° Clockwise", .zh = u"順時針旋轉 90°" };
constexpr L10n::Literal flipText { .en = u"Flip Horizontal", .zh = u"水平翻轉" };

// setAlphaF replaces the alpha that the palette colour had, it does not multiply it, so the result
// is 55% opaque whatever came in.
QColor toolbarSecondary(const QPalette &palette)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.55f);
    return color;
}

// Takes family and style from the base font but fixes the size in pixels, so a label stands as
// high as the 12-pixel symbol beside it whatever the base font's size.
QFont labelFont(const QFont &base, QFont::Weight weight)
{
    QFont font = base;
    font.setPixelSize(labelSymbolSize);
    font.setWeight(weight);
    return font;
}

QWidget *separator(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedSize(1, separatorHeight);
    // The parent's text at 55%, through a change of appearance too.
    DynamicColors::whenPaletteChanges(*line, [line] {
        // Read from the parent, not from the line: once the line has its own WindowText set, that
        // colour masks what it would inherit, and a new appearance would go unseen.
        const QColor colour = toolbarSecondary(line->parentWidget()->palette());
        QPalette palette = line->palette();
        // setPalette raises a palette change on the line itself, so stopping when the colour
        // already matches keeps this callback from setting the same palette over and over.
        if (palette.color(QPalette::WindowText) == colour)
            return;
        palette.setColor(QPalette::WindowText, colour);
        line->setPalette(palette);
    });
    return line;
}

// The button colours for a prominent (filled with the highlight) or tinted look, for the
// enabled states only: a disabled button keeps the style's own look.
void paint(QWidget *button, bool prominent, bool tinted)
{
    // Starting from the parent's palette wipes what an earlier call painted. With both flags false
    // the button therefore returns to the parent's colours, which is how Crop loses its tint when
    // crop mode ends.
    QPalette palette = button->parentWidget()->palette();
    const QColor accent = palette.color(QPalette::Highlight);
    for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive }) {
        if (prominent) {
            palette.setColor(group, QPalette::Button, accent);
            palette.setColor(group, QPalette::ButtonText,
                             palette.color(group, QPalette::HighlightedText));
        } else if (tinted) {
            // Seven parts button colour to three parts accent, channel by channel: a base of 0.9
            // and an accent of 0.2 give 0.63 + 0.06 = 0.69.
            const QColor base = palette.color(group, QPalette::Button);
            QColor mixed;
            mixed.setRgbF(base.redF() * 0.7f + accent.redF() * 0.3f,
                          base.greenF() * 0.7f + accent.greenF() * 0.3f,
                          base.blueF() * 0.7f + accent.blueF() * 0.3f);
            palette.setColor(group, QPalette::Button, mixed);
            palette.setColor(group, QPalette::ButtonText, accent);
        }
    }
    button->setPalette(palette);
}

// The running Cut Out's small spinner: twelve ticks, the newest darkest.
QPixmap spinnerFrame(int step, const QColor &color, qreal ratio)
{
    // The pixmap is sized in device pixels, 24 by 24 at a ratio of 2. Setting the ratio on it
    // before painting lets the drawing below stay in 12-unit coordinates.
    QPixmap pixmap(QSize(labelSymbolSize, labelSymbolSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(labelSymbolSize / 2.0, labelSymbolSize / 2.0);
    for (int i = 0; i < 12; ++i) {
        QColor tick = color;
        // The age of a tick is its distance behind the current step, and adding 12 keeps the
        // remainder from going negative. At step 3, tick 3 has age 0 and full opacity, tick 2 has
        // age 1 and about 0.92, and tick 4 has age 11, whose 0.08 is raised to the floor of 0.15.
        tick.setAlphaF(float(std::max(0.15, 1.0 - ((step - i + 12) % 12) / 12.0)));
        painter.setPen(QPen(tick, 1.4, Qt::SolidLine, Qt::RoundCap));
        painter.save();
        // Twelve turns of 30° fill the circle. Each starts from the saved, unrotated state, so the
        // angles do not add up from tick to tick.
        painter.rotate(i * 30.0);
        painter.drawLine(QPointF(0, -labelSymbolSize * 0.22), QPointF(0, -labelSymbolSize * 0.46));
        painter.restore();
    }
    return pixmap;
}

} // namespace

// An icon-only control: the symbol alone, no border, no background and no hover look of its
// own; dimmed while disabled.
class IconButton final : public QAbstractButton
{
public:
    IconButton(QStringView symbol, QWidget *parent)
        : QAbstractButton(parent)
        , m_symbol(symbol.toString())
    {
        // The fixed size also gives the button its width in idealWidth, since this class supplies
        // no size hint of its own.
        setFixedSize(24, 24);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QColor color = palette().color(QPalette::WindowText);
        // Disabled is tested before pressed, so a button disabled while held down shows the weaker
        // 30% look.
        if (!isEnabled())
            color.setAlphaF(0.3f);
        else if (isDown())
            color.setAlphaF(0.6f);
        // Made at each paint from the current palette and pixel ratio, so these buttons need no
        // new icon from refreshRow when either changes.
        const QPixmap symbol
            = Symbols::pixmap(m_symbol, iconSymbolSize, color, devicePixelRatioF());
        // Centres the symbol: (24 - 14) / 2 leaves 5 pixels on each side.
        painter.drawPixmap(
            QPointF((width() - iconSymbolSize) / 2.0, (height() - iconSymbolSize) / 2.0), symbol);
    }

private:
    QString m_symbol;
};

// The title and its icon over a window-drag area that fills the whole group, its padding too.
class TitleGroup final : public QWidget
{
public:
    TitleGroup(int spacing, QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(u"imageEditTitleGroup"_s);
        // The drag area is a child but is not put in the layout. It would otherwise take a place
        // beside the labels instead of lying beneath them, so resizeEvent sets its geometry by
        // hand.
        m_drag = new WindowDragArea(this);
        auto *layout = new QHBoxLayout(this);
        // The padding is part of this widget, not of the toolbar around it, so the drag area
        // reaches 14 pixels above and below the labels.
        layout->setContentsMargins(0, titleGroupPadding, 0, titleGroupPadding);
        layout->setSpacing(spacing);
        m_icon = new QLabel(this);
        m_title = new QLabel(this);
        QFont title = font();
        title.setPixelSize(13);
        title.setWeight(QFont::DemiBold);
        m_title->setFont(title);
        layout->addWidget(m_icon);
        layout->addWidget(m_title);
        // The labels lie over the drag area and would take the mouse presses meant for it. With
        // this attribute a press on the text or icon goes through to the drag area.
        for (QWidget *label : { static_cast<QWidget *>(m_icon), static_cast<QWidget *>(m_title) })
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_drag->lower();
    }

    // The size text, in the full arrangement only.
    QLabel *addSize()
    {
        auto *size = new QLabel(this);
        size->setObjectName(u"imageEditSize"_s);
        QFont font = this->font();
        font.setPixelSize(11);
        size->setFont(font);
        size->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The cast holds because the constructor installs a QHBoxLayout as this widget's layout;
        // changing the layout type there means changing it here.
        static_cast<QHBoxLayout *>(layout())->addWidget(size);
        return size;
    }

    // The icon has its colour and pixel ratio fixed in the pixmap, so this must run again whenever
    // either changes; refreshRow calls it.
    void refresh()
    {
        const QColor dim = toolbarSecondary(palette());
        m_icon->setPixmap(Symbols::pixmap(u"photo.badge.checkmark", 14, dim, devicePixelRatioF()));
        m_title->setText(L10n::text({ .en = u"Edit Image", .zh = u"編輯圖片" }));
    }

    WindowDragArea *dragArea() const { return m_drag; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        m_drag->setGeometry(rect());
        m_drag->lower();
    }

private:
    WindowDragArea *m_drag = nullptr;
    QLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
};

// One arrangement of the toolbar. The toolbar deletes the struct itself, while the widgets it
// points to belong to their Qt parents.
struct ImageEditToolbar::Row
{
    QWidget *widget = nullptr;
    QHBoxLayout *layout = nullptr;
    TitleGroup *title = nullptr;
    // Indexed by the value of Control, whose last entry, save, is 11; a new control needs a larger
    // array. Slots stay null for controls this arrangement lacks, and refreshRow tells the two
    // rows apart by that.
    std::array<QAbstractButton *, 12> controls {};

    // Returns a reference to the slot so that build can fill it, whereas at() only hands out the
    // pointer.
    QAbstractButton *&operator[](Control control) { return controls[std::size_t(control)]; }
    QAbstractButton *at(Control control) const { return controls[std::size_t(control)]; }
};

ImageEditToolbar::ImageEditToolbar(ImageEditState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_full(new Row)
    , m_compactRow(new Row)
{
    setObjectName(u"imageEditToolbar"_s);
    setFixedHeight(height);
    build(*m_full, false);
    build(*m_compactRow, true);
    // Matches the initial m_compact of false, so the full row is the one in use until
    // chooseArrangement decides otherwise.
    m_compactRow->widget->hide();

    // Twelve steps of 80 ms make one turn of the spinner in just under a second.
    m_spin.setInterval(80ms);
    connect(&m_spin, &QTimer::timeout, this, [this] {
        // The step is part of the look string in refresh, so advancing it is what makes the next
        // spinner frame get drawn.
        m_spinStep = (m_spinStep + 1) % 12;
        refresh();
    });
    // Both popovers must exist before the first refresh at the end of this constructor, because
    // presentPopovers uses them without a null check.
    m_resizePopover = new EditorPopover(new ResizePopover(state), this);
    m_resizePopover->setObjectName(u"resizePopoverWindow"_s);
    // Closed by a click outside (or Escape): the flag follows.
    connect(m_resizePopover, &EditorPopover::closed, this,
            [this] { m_state.setShowResize(false); });
    m_filterPopover = new EditorPopover(new FilterPopover(state), this);
    m_filterPopover->setObjectName(u"filterPopoverWindow"_s);
    connect(m_filterPopover, &EditorPopover::closed, this,
            [this] { m_state.setShowFilters(false); });

    connect(&state, &ImageEditState::controlsChanged, this, &ImageEditToolbar::refresh);
    connect(&state, &ImageEditState::markupChanged, this, &ImageEditToolbar::refresh);
    connect(&state, &ImageEditState::imageChanged, this, &ImageEditToolbar::refresh);
    refresh();
}

// Only the plain structs are freed here; the row widgets and popovers are children of the toolbar
// and go with it.
ImageEditToolbar::~ImageEditToolbar()
{
    delete m_full;
    delete m_compactRow;
}

// Creates the widgets of one arrangement and wires them to the state, leaving texts and most icons
// empty for refreshRow to fill. The controls from Cut Out to Save are built by the same code for
// both rows; only the transform part differs.
void ImageEditToolbar::build(Row &row, bool compact)
{
    row.widget = new QWidget(this);
    row.widget->setObjectName(compact ? u"imageEditToolbarCompact"_s : u"imageEditToolbarFull"_s);
    row.layout = new QHBoxLayout(row.widget);
    row.layout->setContentsMargins(0, 0, 0, 0);
    row.layout->setSpacing(compact ? compactSpacing : fullSpacing);

    row.title = new TitleGroup(row.layout->spacing(), row.widget);
    // Only the full row has a size text, so m_sizeLabel points into that row even while the
    // compact one is shown.
    if (!compact)
        m_sizeLabel = row.title->addSize();
    row.layout->addWidget(row.title, 0, Qt::AlignVCenter);
    // The stretch takes all the spare width, which keeps the title at the left and the controls at
    // the right.
    row.layout->addStretch(1);

    // Each control goes through here, so each one refuses the focus and is recorded in its slot; a
    // button added to the layout directly would not be found by refreshRow or control().
    const auto add = [&row](Control control, QAbstractButton *button) {
        button->setFocusPolicy(Qt::NoFocus);
        row[control] = button;
        row.layout->addWidget(button, 0, Qt::AlignVCenter);
    };
    const auto bordered = [&row](QFont::Weight weight) {
        auto *button = new QPushButton(row.widget);
        button->setFont(labelFont(button->font(), weight));
        button->setIconSize(QSize(labelSymbolSize, labelSymbolSize));
        return button;
    };
    // Captures only the toolbar pointer and so can be copied into the connections below, which go
    // on using it after build returns.
    const auto rotate = [this](bool clockwise) {
        m_state.applyTransform([clockwise](const QImage &image) {
            return ImageEditService::rotated(image, clockwise);
        });
    };
    const auto flip = [this] { m_state.applyTransform(&ImageEditService::flippedHorizontally); };

    if (compact) {
        auto *menuButton = new QToolButton(row.widget);
        menuButton->setPopupMode(QToolButton::InstantPopup);
        menuButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        menuButton->setFont(labelFont(menuButton->font(), QFont::Medium));
        menuButton->setIconSize(QSize(labelSymbolSize, labelSymbolSize));
        m_transformMenu = new QMenu(menuButton);
        m_transformMenu->setObjectName(u"imageEditTransformMenu"_s);
        // The entries are created without text and later named by position in refreshRow: 0 rotate
        // left, 1 rotate right, 2 flip, 3 the separator, 4 resize. Inserting or moving an entry
        // here means changing those indexes too.
        connect(m_transformMenu->addAction(QString()), &QAction::triggered, this,
                [rotate] { rotate(false); });
        connect(m_transformMenu->addAction(QString()), &QAction::triggered, this,
                [rotate] { rotate(true); });
        connect(m_transformMenu->addAction(QString()), &QAction::triggered, this, flip);
        m_transformMenu->addSeparator();
        connect(m_transformMenu->addAction(QString()), &QAction::triggered, this,
                &ImageEditToolbar::openResize);
        // setMenu does not take ownership; the menu is freed because the button was given as its
        // parent above.
        menuButton->setMenu(m_transformMenu);
        add(Control::transformMenu, menuButton);
    } else {
        auto *left = new IconButton(u"rotate.left", row.widget);
        connect(left, &QAbstractButton::clicked, this, [rotate] { rotate(false); });
        add(Control::rotateLeft, left);
        auto *right = new IconButton(u"rotate.right", row.widget);
        connect(right, &QAbstractButton::clicked, this, [rotate] { rotate(true); });
        add(Control::rotateRight, right);
        auto *mirror = new IconButton(
            u"arrow.left.and.right.righttriangle.left.righttriangle.right", row.widget);
        connect(mirror, &QAbstractButton::clicked, this, flip);
        add(Control::flip, mirror);
        row.layout->addWidget(separator(row.widget), 0, Qt::AlignVCenter);
        QPushButton *resize = bordered(QFont::Medium);
        connect(resize, &QAbstractButton::clicked, this, &ImageEditToolbar::toggleResize);
        add(Control::resize, resize);
    }

    QPushButton *cutOut = bordered(QFont::Medium);
    connect(cutOut, &QAbstractButton::clicked, this, [this] { m_state.applyRemoveBackground(); });
    add(Control::cutOut, cutOut);
    QPushButton *filters = bordered(QFont::Medium);
    connect(filters, &QAbstractButton::clicked, this, &ImageEditToolbar::toggleFilters);
    add(Control::filters, filters);
    QPushButton *crop = bordered(QFont::Medium);
    connect(crop, &QAbstractButton::clicked, this, [this] { m_state.toggleCropMode(); });
    add(Control::crop, crop);
    QPushButton *applyCrop = bordered(QFont::Normal);
    connect(applyCrop, &QAbstractButton::clicked, this, [this] { m_state.applyCrop(); });
    add(Control::applyCrop, applyCrop);
    row.layout->addWidget(separator(row.widget), 0, Qt::AlignVCenter);
    auto *reset = new QPushButton(row.widget);
    connect(reset, &QAbstractButton::clicked, this, [this] { m_state.reset(); });
    add(Control::reset, reset);
    auto *cancel = new QPushButton(row.widget);
    connect(cancel, &QAbstractButton::clicked, this, [this] { m_state.requestClose(); });
    add(Control::cancel, cancel);
    auto *save = new QPushButton(row.widget);
    connect(save, &QAbstractButton::clicked, this, [this] { m_state.save(); });
    add(Control::save, save);
}

// Looks in the row that m_compact selects, so the pointer for one control differs before and after
// a change of arrangement and should not be kept.
QAbstractButton *ImageEditToolbar::control(Control control) const
{
    return (m_compact ? m_compactRow : m_full)->at(control);
}

QWidget *ImageEditToolbar::titleGroup() const
{
    return (m_compact ? m_compactRow : m_full)->title;
}

WindowDragArea *ImageEditToolbar::dragArea() const
{
    return (m_compact ? m_compactRow : m_full)->title->dragArea();
}

// The compact row has no Resize button, so the popover hangs on the menu button that holds the
// Resize entry instead.
QWidget *ImageEditToolbar::resizeAnchor() const
{
    return m_compact ? m_compactRow->at(Control::transformMenu) : m_full->at(Control::resize);
}

QWidget *ImageEditToolbar::filtersAnchor() const
{
    return control(Control::filters);
}

// Leaves out the margins, unlike compactWidth, because chooseArrangement compares it with a width
// from which they were already taken.
int ImageEditToolbar::fullIdealWidth() const
{
    return idealWidth(*m_full, fullSpacing, false);
}

int ImageEditToolbar::compactWidth() const
{
    return idealWidth(*m_compactRow, compactSpacing, true) + 2 * margin;
}

int ImageEditToolbar::idealWidth(const Row &row, int spacing, bool everything) const
{
    int width = 0;
    int count = 0;
    for (int i = 0; i < row.layout->count(); ++i) {
        // The stretch is a layout item without a widget, so this is null for it. Visibility is
        // asked relative to the row, which gives the right answer even while the whole row is
        // hidden; the full row can thus be measured while the compact one is shown.
        const QWidget *item = row.layout->itemAt(i)->widget();
        // The flexible space counts as nothing, and a control not shown as none.
        if (!item || (!everything && !item->isVisibleTo(row.widget)))
            continue;
        // The limits correct hints that do not tell the real width: an icon button has an invalid
        // hint of -1 and is raised to its fixed 24.
        width += std::clamp(item->sizeHint().width(), item->minimumWidth(), item->maximumWidth());
        ++count;
    }
    if (everything) {
        // The Cut Out button grows while it runs.
        const QAbstractButton *cutOut = row.at(Control::cutOut);
        // Adds only what the longer text needs beyond the present one. While the removal runs the
        // button already shows that text, so the difference is 0 and nothing is counted twice.
        const QFontMetrics metrics(cutOut->font());
        width += std::max(0,
                          metrics.horizontalAdvance(L10n::text({ .en = u"Removing…", .zh = u"去背中…" }))
                              - metrics.horizontalAdvance(cutOut->text()));
    }
    // Spacing lies between items only: three items of 24, 24 and 1 at a spacing of 14 need 49 + 28
    // = 77. The lower bound keeps an empty row from giving a negative width.
    return width + spacing * std::max(0, count - 1);
}

void ImageEditToolbar::refresh()
{
    // Texts and symbols are set again only when what they show changed: the state changes on
    // every typed key.
    const QString look = u"%1 %2 %3 %4 %5"_s.arg(int(L10n::language()))
                             .arg(m_state.cropMode())
                             .arg(m_state.removingBackground() ? m_spinStep : -1)
                             .arg(palette().cacheKey())
                             .arg(devicePixelRatioF());
    // m_look starts empty, so the first refresh sets everything. Whatever refreshRow comes to
    // depend on must also be part of the look string, or its change will not be shown; the spinner
    // step counts only during a removal and is -1 otherwise.
    if (look != m_look) {
        m_look = look;
        refreshRow(*m_full);
        refreshRow(*m_compactRow);
    }
    // Set on every call, since the dirty state is not part of the look. Both rows are kept up to
    // date, because the hidden one is also measured and may be shown next.
    for (Row *row : { m_full, m_compactRow }) {
        const bool dirty = m_state.effectiveDirty();
        row->at(Control::cutOut)->setEnabled(!m_state.removingBackground());
        // Changes the ideal width of the full row, so it has to come before chooseArrangement:
        // entering crop mode can be what tips the toolbar into the compact row.
        row->at(Control::applyCrop)->setVisible(m_state.cropMode());
        // In crop mode Reset is available even when nothing has been changed yet.
        row->at(Control::reset)->setEnabled(dirty || m_state.cropMode());
        row->at(Control::save)->setEnabled(dirty);
    }

    if (const std::optional<QImage> &image = m_state.workingImage()) {
        // The text widens or narrows the title group and so, like Apply Crop, must be settled
        // before the arrangement is chosen.
        m_sizeLabel->setText(u"%1 × %2"_s.arg(image->width()).arg(image->height()));
        m_sizeLabel->show();
    } else {
        m_sizeLabel->hide();
        m_sizeLabel->clear();
    }

    if (m_state.removingBackground()) {
        // Calling start on a running timer begins its interval anew, so frequent refreshes would
        // keep putting off the next tick and the spinner would stall.
        if (!m_spin.isActive())
            m_spin.start();
    } else {
        m_spin.stop();
    }
    // The arrangement comes first because the popover anchors depend on m_compact; in the other
    // order a popover could open below a control of the row being hidden.
    chooseArrangement();
    presentPopovers();
}

void ImageEditToolbar::presentPopovers()
{
    // Only a shown toolbar presents: the anchor must be on the screen.
    const bool resize = m_state.showResize() && isVisible();
    // Acts only where the flag and the popover disagree, so repeated refreshes neither show an
    // open popover again nor hide a closed one.
    if (resize && !m_resizePopover->isVisible())
        m_resizePopover->showBelow(resizeAnchor());
    else if (!resize && m_resizePopover->isVisible())
        m_resizePopover->hide();
    const bool filters = m_state.showFilters() && isVisible();
    if (filters && !m_filterPopover->isVisible())
        m_filterPopover->showBelow(filtersAnchor());
    else if (!filters && m_filterPopover->isVisible())
        m_filterPopover->hide();
}

// Sets texts, tooltips, icons and button colours for one row. The icons are pixmaps with colour
// and pixel ratio fixed in them, which is why a change of palette or screen ratio has to come back
// through here.
void ImageEditToolbar::refreshRow(Row &row)
{
    row.title->refresh();
    const qreal ratio = devicePixelRatioF();
    const QColor text = palette().color(QPalette::ButtonText);
    const QColor accent = palette().color(QPalette::Highlight);

    if (QAbstractButton *menuButton = row.at(Control::transformMenu)) {
        // Index 3 is the separator and is passed over. The numbers follow the order in which build
        // adds the entries.
        const QList<QAction *> entries = m_transformMenu->actions();
        entries.at(0)->setText(L10n::text(rotateLeftText));
        entries.at(1)->setText(L10n::text(rotateRightText));
        entries.at(2)->setText(L10n::text(flipText));
        entries.at(4)->setText(L10n::text({ .en = u"Resize…", .zh = u"調整尺寸…" }));
        menuButton->setText(L10n::text({ .en = u"Transform", .zh = u"變形" }));
        menuButton->setIcon(Symbols::pixmap(u"rotate.right", labelSymbolSize, text, ratio));
    }
    // One slot stands for the whole group: rotate, flip and resize are built together, so if this
    // one is there the others are too.
    if (QAbstractButton *left = row.at(Control::rotateLeft)) {
        left->setToolTip(L10n::text(rotateLeftText));
        row.at(Control::rotateRight)->setToolTip(L10n::text(rotateRightText));
        row.at(Control::flip)->setToolTip(L10n::text(flipText));
        QAbstractButton *resize = row.at(Control::resize);
        resize->setText(L10n::text({ .en = u"Resize", .zh = u"尺寸" }));
        resize->setIcon(Symbols::pixmap(u"arrow.down.left.and.arrow.up.right.rectangle",
                                        labelSymbolSize, text, ratio));
    }

    QAbstractButton *cutOut = row.at(Control::cutOut);
    const bool removing = m_state.removingBackground();
    if (removing) {
        cutOut->setText(L10n::text({ .en = u"Removing…", .zh = u"去背中…" }));
        // The frame is drawn anew for each step, and m_spinStep is not set back when a removal
        // ends, so the next one goes on from where the spinner stopped.
        cutOut->setIcon(spinnerFrame(m_spinStep, text, ratio));
    } else {
        cutOut->setText(L10n::text({ .en = u"Cut Out", .zh = u"去背" }));
        cutOut->setIcon(
            Symbols::pixmap(u"person.and.background.dotted", labelSymbolSize, text, ratio));
    }
    cutOut->setToolTip(L10n::text({ .en = u"Detect subject and remove background (transparent "
                                          u"output)",
                                    .zh = u"偵測主體並移除背景（輸出透明背景）" }));

    QAbstractButton *filters = row.at(Control::filters);
    filters->setText(L10n::text({ .en = u"Filters", .zh = u"濾鏡" }));
    filters->setIcon(Symbols::pixmap(u"camera.filters", labelSymbolSize, text, ratio));

    const bool cropMode = m_state.cropMode();
    QAbstractButton *crop = row.at(Control::crop);
    crop->setText(L10n::text({ .en = u"Crop", .zh = u"裁切" }));
    // Called with the tint off as well as on, since that call is what removes the tint after crop
    // mode.
    paint(crop, false, cropMode);
    crop->setIcon(Symbols::pixmap(u"crop", labelSymbolSize, cropMode ? accent : text, ratio));

    QAbstractButton *applyCrop = row.at(Control::applyCrop);
    applyCrop->setText(L10n::text({ .en = u"Apply Crop", .zh = u"套用裁切" }));
    paint(applyCrop, true, false);

    row.at(Control::reset)->setText(L10n::text({ .en = u"Reset", .zh = u"還原" }));
    row.at(Control::cancel)->setText(L10n::text({ .en = u"Cancel", .zh = u"取消" }));
    QAbstractButton *save = row.at(Control::save);
    save->setText(L10n::text({ .en = u"Save", .zh = u"儲存" }));
    paint(save, true, false);
}

void ImageEditToolbar::chooseArrangement()
{
    const int offered = width() - 2 * margin;
    // Exactly fitting still counts as fitting: a toolbar 900 wide offers 900 - 28 = 872, so an
    // ideal width of 872 keeps the full row and 873 switches to the compact one.
    const bool compact = fullIdealWidth() > offered;
    // Below 28 pixels the margins exceed the width, and the lower bound keeps the rectangle from
    // having a negative one. Both rows get the same area, so the hidden one is already in place
    // when it is shown.
    const QRect area(margin, 0, std::max(0, width() - 2 * margin), height);
    m_full->widget->setGeometry(area);
    m_compactRow->widget->setGeometry(area);
    // The flag alone does not prove that the widgets match it, so the full row's own hidden state
    // is compared as well before the work is skipped.
    if (compact == m_compact && m_full->widget->isHidden() == compact)
        return;
    m_compact = compact;
    m_full->widget->setVisible(!compact);
    m_compactRow->widget->setVisible(compact);
}

void ImageEditToolbar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new width alters no text or icon, so choosing the arrangement is enough and a full refresh
    // is not needed.
    chooseArrangement();
}

void ImageEditToolbar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    switch (event->type()) {
    case QEvent::LanguageChange:
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
        // The font and the style are not in the look string, so for those changes refresh may
        // leave the texts alone, yet it still measures the rows again and chooses between them.
        refresh();
        break;
    default:
        break;
    }
}

void ImageEditToolbar::toggleResize()
{
    // The form is prepared before the flag is set, because the flag is what lets presentPopovers
    // show the popover.
    m_state.resizeForm().prepareResize();
    m_state.setShowResize(!m_state.showResize());
}

// Sets the flag instead of flipping it, so the menu entry opens the popover and never closes it,
// unlike the Resize button.
void ImageEditToolbar::openResize()
{
    m_state.resizeForm().prepareResize();
    m_state.setShowResize(true);
}

void ImageEditToolbar::toggleFilters()
{
    // Runs on closing as well as on opening, and before the thumbnails are prepared. The flag is
    // flipped last because the test in between needs its old value.
    m_state.markup().commitPendingText();
    // Thumbnails are made only when the popover is about to open.
    if (!m_state.showFilters())
        m_state.prepareFilterThumbs();
    m_state.setShowFilters(!m_state.showFilters());
}

} // namespace mopsel
