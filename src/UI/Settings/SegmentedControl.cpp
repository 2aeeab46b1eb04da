// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Settings/SegmentedControl.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Fonts.h"

namespace mopsel {

namespace {

// Draws a row of exclusive buttons as one control. The control paints the track and the hairlines,
// then its child segments paint over it: their text, a light tint while hovered or pressed, and
// the gold pill when checked. The choice itself is held by the checked states in the caller's
// button group. The control reads that group to decide which hairlines to draw, and a segment asks
// the control for the pill's fill, so a change in a segment must also repaint the control.
constexpr qreal trackRadius = 6;
constexpr qreal chosenRadius = 5;
constexpr int inset = 2;
constexpr int textSize = 12;
constexpr int paddingH = 14;
constexpr int segmentHeight = 24;

// Dark enough on the gold for text in either appearance (about 8:1).
const QColor chosenInk(0x1d, 0x1d, 0x1f);

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// One segment: draws its text, and the gold pill when chosen, over the control's track.
class Segment final : public QAbstractButton
{
public:
    Segment(const QString &title, SegmentedControl &control)
        : QAbstractButton(&control)
        , m_control(control)
    {
        setText(title);
        setAccessibleName(title);
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
        // Qt then repaints the segment when the pointer enters or leaves, which the underMouse()
        // tint in paintEvent relies on.
        setAttribute(Qt::WA_Hover);
    }

    QSize sizeHint() const override
    {
        QFont bold = Fonts::system(textSize, QFont::DemiBold);
        // The width of the chosen look, so that choosing never moves the neighbours.
        const int text = QFontMetrics(bold).horizontalAdvance(this->text());
        // A text 40 px wide in the semibold font gives 40 + 2 * 14 = 68 px by 24 px.
        return { text + 2 * paddingH, segmentHeight };
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPalette &pal = palette();
        const QRectF pill = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        QColor ink = pal.color(QPalette::WindowText);
        if (isChecked()) {
            QColor fill = m_control.chosenFill();
            if (isDown())
                fill = fill.darker(110);
            p.setPen(QPen(withAlpha(Qt::black, 0.18), 0.5));
            p.setBrush(fill);
            p.drawRoundedRect(pill, chosenRadius, chosenRadius);
            // The pill is gold in both appearances, so its text takes a fixed dark ink instead of
            // the palette's, which may be light.
            ink = chosenInk;
        } else if (isDown() || underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(pal.color(QPalette::WindowText), isDown() ? 0.14 : 0.07));
            p.drawRoundedRect(pill, chosenRadius, chosenRadius);
        }
        // Comes after the branches above so that both the palette ink and the chosen ink are
        // faded.
        if (!isEnabled())
            ink = withAlpha(ink, 0.4);
        p.setFont(Fonts::system(textSize, isChecked() ? QFont::DemiBold : QFont::Normal));
        p.setPen(ink);
        p.drawText(rect(), Qt::AlignCenter, text());
        if (hasFocus()) {
            p.setPen(QPen(pal.color(QPalette::Highlight), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), trackRadius, trackRadius);
        }
    }

    // Qt calls this for setChecked(), including when the exclusive group unchecks the previous
    // segment, but not for a setChecked() made from within nextCheckState(). A click is therefore
    // caught by the override below, and both are needed to keep the dividers right.
    void checkStateSet() override
    {
        QAbstractButton::checkStateSet();
        // The dividers beside the chosen segment come and go with it.
        m_control.update();
    }
    void nextCheckState() override
    {
        QAbstractButton::nextCheckState();
        m_control.update();
    }

private:
    SegmentedControl &m_control;
};

} // namespace

// The group is neither owned nor checked for null, and paintEvent reads it again, so it must stay
// alive as long as the control can paint. No segment is checked here: until the caller checks one,
// all hairlines show.
SegmentedControl::SegmentedControl(QButtonGroup *group, const QStringList &titles,
                                   QWidget *parent)
    : QWidget(parent)
    , m_group(group)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    group->setExclusive(true);
    for (int i = 0; i < titles.size(); ++i) {
        auto *segment = new Segment(titles.at(i), *this);
        // The explicit id ties a segment to its title's index: three titles get the ids 0, 1 and
        // 2.
        group->addButton(segment, i);
        layout->addWidget(segment);
    }
}

// Resolved from the palette at each call, so the next paint after a change of appearance uses the
// right gold.
QColor SegmentedControl::chosenFill() const
{
    return DynamicColors::resolvedColor(DynamicColors::mopselGold(),
                                        DynamicColors::appearanceOf(palette()) == Appearance::dark);
}

QColor SegmentedControl::trackFill() const
{
    // Recessed into the row's box: a little darker in the light appearance, darker still in the
    // dark one, where the box itself is lighter than the window.
    const bool inDark = DynamicColors::appearanceOf(palette()) == Appearance::dark;
    return inDark ? withAlpha(Qt::black, 0.28) : withAlpha(Qt::black, 0.08);
}

void SegmentedControl::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A 1 px pen is centred on its path, so moving in by half a pixel puts the outline on whole
    // pixels and inside the widget.
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(withAlpha(palette().color(QPalette::WindowText), 0.12), 1));
    p.setBrush(trackFill());
    p.drawRoundedRect(track, trackRadius, trackRadius);

    // Hairlines between two segments that are both unchosen.
    const QList<QAbstractButton *> segments = m_group->buttons();
    p.setPen(QPen(withAlpha(palette().color(QPalette::WindowText), 0.18), 1));
    // Each pass looks at the boundary between segment i - 1 and segment i. With three segments and
    // the first chosen, only the line between the second and third is drawn; with the middle one
    // chosen, none is.
    for (qsizetype i = 1; i < segments.size(); ++i) {
        const QAbstractButton *left = segments.at(i - 1);
        const QAbstractButton *right = segments.at(i);
        if (left->parentWidget() != this || left->isChecked() || right->isChecked())
            continue;
        // The layout has no spacing, so the right segment's left edge is also the left one's end.
        const qreal x = right->geometry().left();
        p.drawLine(QPointF(x, height() * 0.3), QPointF(x, height() * 0.7));
    }
}

} // namespace mopsel
