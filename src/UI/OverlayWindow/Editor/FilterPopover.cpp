// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/Editor/FilterPopover.h"

#include <chrono>
#include <optional>

#include <QAbstractButton>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "Core/Localization/L10n.h"
#include "UI/OverlayWindow/Editor/ImageEditState.h"

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace mopsel {

namespace {

// Draws the filter picker of the image editor and passes its taps on. refresh() reads the
// thumbnail list from the shared ImageEditState, shows the spinner or the grid accordingly, and
// has rebuildCells() replace the cells. A tap calls into the state, and the state's filtersChanged
// signal leads back to refresh(), so no highlight is changed here on the tap itself. A cell's
// picture and highlight are fixed when it is made, which is why a change means new cells rather
// than updated ones.
constexpr int labelHeight = 14;
constexpr int pictureLabelGap = 3;
constexpr qreal cornerRadius = 6;

QColor withAlpha(QColor color, float alpha)
{
    // Replaces the alpha instead of multiplying it: a colour at 0.5 passed with 0.55 comes out at
    // 0.55.
    color.setAlphaF(alpha);
    return color;
}

} // namespace

// One cell: the picture in a rounded 72 × 50 frame (filled, aspect kept), outlined in the
// highlight colour when chosen, over its one-line label.
class FilterPopover::Cell final : public QAbstractButton
{
public:
    Cell(std::optional<QImage> thumb, const QString &label, bool highlighted, QWidget *parent)
        : QAbstractButton(parent)
        , m_thumb(std::move(thumb))
        , m_highlighted(highlighted)
    {
        setText(label);
        // A tap must not pull the keyboard focus away from whatever holds it.
        setFocusPolicy(Qt::NoFocus);
        // 76 wide and 50 + 3 + 14 = 67 high; paintEvent() places the frame and the label by the
        // same constants.
        setFixedSize(columnWidth, pictureSize.height() + pictureLabelGap + labelHeight);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Centred across the cell: (76 - 72) / 2 leaves 2 pixels on either side.
        const QRectF frame(QPointF((width() - pictureSize.width()) / 2.0, 0), pictureSize);
        QPainterPath shape;
        shape.addRoundedRect(frame, cornerRadius, cornerRadius);
        const QColor ink = palette().color(QPalette::WindowText);
        // The clip is for the picture alone. Left in place, it would cut off the outer half of the
        // outline and the whole label, which lies below the frame.
        painter.save();
        painter.setClipPath(shape);
        if (m_thumb && !m_thumb->isNull()) {
            // Expanding fills the frame and lets the clip cut the surplus: a 200 × 100 thumbnail
            // is scaled by 0.5 to 100 × 50, so 14 pixels fall away at the left and at the right.
            const QSizeF filled
                = QSizeF(m_thumb->size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
            const QRectF target(frame.center() - QPointF(filled.width(), filled.height()) / 2,
                                filled);
            painter.drawImage(target, *m_thumb);
        } else {
            painter.fillRect(frame, withAlpha(ink, 0.15f * 0.55f));
        }
        painter.restore();
        if (m_highlighted)
            painter.strokePath(shape, QPen(palette().color(QPalette::Highlight), 2));

        QFont font = this->font();
        font.setPixelSize(10);
        font.setWeight(m_highlighted ? QFont::DemiBold : QFont::Normal);
        painter.setFont(font);
        QColor label = m_highlighted ? ink : withAlpha(ink, 0.55f);
        if (!isEnabled())
            label = withAlpha(ink, 0.3f);
        painter.setPen(label);
        const QRectF line(0, pictureSize.height() + pictureLabelGap, width(), labelHeight);
        // The metrics are the painter's, so the 10 pixel font must be set before the text is
        // elided.
        painter.drawText(line, Qt::AlignCenter,
                         painter.fontMetrics().elidedText(text(), Qt::ElideRight, width()));
    }

private:
    std::optional<QImage> m_thumb;
    bool m_highlighted = false;
};

// The small spinner shown while the thumbnails are being made.
class FilterPopover::Spinner final : public QWidget
{
public:
    explicit Spinner(QWidget *parent)
        : QWidget(parent)
    {
        // Gives the popover some height while the grid is hidden.
        setMinimumHeight(70);
        m_timer.setInterval(80ms);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // Twelve steps of 80 ms make one turn in just under a second.
            m_step = (m_step + 1) % 12;
            update();
        });
    }

protected:
    // Bound to visibility, so a hidden spinner causes no timer wakeups.
    void showEvent(QShowEvent *) override { m_timer.start(); }
    void hideEvent(QHideEvent *) override { m_timer.stop(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(QRectF(rect()).center());
        for (int i = 0; i < 12; ++i) {
            QColor tick = palette().color(QPalette::WindowText);
            // A tick fades with its age in steps. At step 3, tick 3 has age 0 and is opaque, tick
            // 2 has age 1 and 11/12, and tick 4 has age 11, where 1/12 is raised to 0.15. Adding
            // 12 keeps the remainder from going negative when i is past the step.
            tick.setAlphaF(float(std::max(0.15, 1.0 - ((m_step - i + 12) % 12) / 12.0)));
            painter.setPen(QPen(tick, 1.8, Qt::SolidLine, Qt::RoundCap));
            painter.save();
            painter.rotate(i * 30.0);
            painter.drawLine(QPointF(0, -4), QPointF(0, -8));
            painter.restore();
        }
    }

private:
    QTimer m_timer;
    int m_step = 0;
};

FilterPopover::FilterPopover(ImageEditState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
{
    setObjectName(u"filterPopover"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);

    auto *header = new QHBoxLayout;
    m_title = new QLabel(this);
    QFont title = m_title->font();
    title.setPixelSize(12);
    title.setWeight(QFont::DemiBold);
    m_title->setFont(title);
    m_hint = new QLabel(this);
    QFont hint = m_hint->font();
    hint.setPixelSize(10);
    m_hint->setFont(hint);
    QPalette tertiary = m_hint->palette();
    tertiary.setColor(QPalette::WindowText, withAlpha(tertiary.color(QPalette::WindowText), 0.35f));
    m_hint->setPalette(tertiary);
    header->addWidget(m_title);
    header->addStretch(1);
    header->addWidget(m_hint);
    layout->addLayout(header);

    // The spinner and the grid share the layout; the hidden one takes no room, so refresh() just
    // swaps their visibility.
    m_spinner = new Spinner(this);
    layout->addWidget(m_spinner);
    m_grid = new QWidget(this);
    m_gridLayout = new QGridLayout(m_grid);
    m_gridLayout->setContentsMargins(0, 0, 0, 0);
    m_gridLayout->setHorizontalSpacing(8);
    m_gridLayout->setVerticalSpacing(8);
    layout->addWidget(m_grid);
    // Wide enough for the three columns before the grid is there.
    setMinimumWidth(3 * columnWidth + 2 * 8 + 2 * 14);

    connect(&state, &ImageEditState::filtersChanged, this, &FilterPopover::refresh);
    // Fills in the title and the hint, left empty above, and picks the spinner or the grid for the
    // first time.
    refresh();
}

bool FilterPopover::showsSpinner() const
{
    // isHidden() looks at the spinner's own flag; isVisible() would also be false as long as the
    // popover itself is not on screen.
    return !m_spinner->isHidden();
}

void FilterPopover::refresh()
{
    m_title->setText(L10n::text({ .en = u"Filters", .zh = u"濾鏡" }));
    m_hint->setText(
        L10n::text({ .en = u"Tap to preview, close to apply", .zh = u"點選即預覽，關閉此窗定案" }));
    // An empty list counts as thumbnails still being made.
    const bool empty = m_state.filters().filterThumbs().isEmpty();
    m_spinner->setVisible(empty);
    m_grid->setVisible(!empty);
    // Also needed when the list is empty, to clear out the old cells so that cells() returns none
    // beside the spinner.
    rebuildCells();
}

void FilterPopover::rebuildCells()
{
    // Later: the cell that was tapped may be the one asking.
    for (QAbstractButton *cell : std::as_const(m_cells)) {
        // Deletion waits for the event loop, so the old cell leaves the layout and the screen now
        // and cannot overlap its successor.
        m_gridLayout->removeWidget(cell);
        cell->hide();
        cell->deleteLater();
    }
    m_cells.clear();
    if (m_state.filters().filterThumbs().isEmpty())
        return;
    const bool based = m_state.filters().preFilterBase().has_value();
    // Empty when no effect is chosen; it then compares unequal to each filter below. Original is
    // highlighted in that case, provided there is a base to go back to.
    const std::optional<ImageEditService::Filter> active = m_state.filters().activeFilter();
    auto *original
        = new Cell(m_state.filters().originalThumb(),
                   L10n::text({ .en = u"Original", .zh = u"原圖" }), based && !active, m_grid);
    original->setObjectName(u"filterCell-Original"_s);
    original->setEnabled(based);
    connect(original, &QAbstractButton::clicked, this, [this] { m_state.showOriginal(); });
    m_cells.append(original);
    for (const auto &[filter, thumb] : m_state.filters().filterThumbs()) {
        auto *cell
            = new Cell(thumb, ImageEditService::displayName(filter), active == filter, m_grid);
        cell->setObjectName(u"filterCell-"_s + ImageEditService::rawValue(filter).toString());
        // The init capture copies the filter, because the loop's binding is gone by the time of
        // the click.
        connect(cell, &QAbstractButton::clicked, this,
                [this, filter = filter] { m_state.applyFilter(filter); });
        m_cells.append(cell);
    }
    // Filled row by row: Original is at row 0, column 0, and index 4 lands at row 1, column 1.
    for (int i = 0; i < m_cells.size(); ++i)
        m_gridLayout->addWidget(m_cells.at(i), i / 3, i % 3, Qt::AlignCenter);
}

void FilterPopover::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Labels are translated when they are set, so a new language needs the texts and the cells
    // made again.
    if (event->type() == QEvent::LanguageChange)
        refresh();
}

} // namespace mopsel
