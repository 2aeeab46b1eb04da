// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Settings/SettingsForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Fonts.h"
#include "UI/Shared/SwitchButton.h"
#include "UI/Shared/Symbols.h"

namespace mopsel::SettingsForm {

namespace {

// Builds settings pages out of nested layouts: a page stacks headers and section boxes, and a box
// wraps each row in a holder with a hairline between neighbours. The row functions return widgets
// without a parent, which get one when they are added to a box. Switches are tied to their setting
// by two functions: one loads the value and forwards flips, the other moves the switch after an
// outside change with its signals blocked, so that the two directions do not feed each other.
constexpr int boxRadius = 8;
constexpr int rowMarginH = 12;
constexpr int rowMarginV = 8;
constexpr int captionSize = 11;
constexpr int bodySize = 13;

const QColor orange(0xF0, 0x8A, 0x24);

// A hairline between two rows of a box.
class Separator final : public QWidget
{
public:
    explicit Separator(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QColor line = palette().color(QPalette::WindowText);
        line.setAlphaF(0.1);
        // Starts at the rows' left margin and runs to the right edge: in a box 300 px wide it
        // covers x from 12 to 299.
        p.fillRect(QRect(rowMarginH, 0, width() - rowMarginH, 1), line);
    }
};

QLabel *wrappedLabel(const QString &text, int pixelSize)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Fonts::system(pixelSize));
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // A row measured for a narrower width is taller than its text: the text keeps to the top,
    // beside the symbol or under the title it belongs to.
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

} // namespace

QLabel *captionLabel(const QString &text, QWidget *parent)
{
    QLabel *label = wrappedLabel(text, captionSize);
    label->setParent(parent);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

SectionBox::SectionBox(QWidget *parent)
    : QFrame(parent)
    , m_rows(new QVBoxLayout(this))
{
    m_rows->setContentsMargins(0, 2, 0, 2);
    m_rows->setSpacing(0);
}

// Holders and hairlines alternate in the layout, so row n sits at index 2n: three rows take the
// indexes 0, 2 and 4, with hairlines at 1 and 3. setRowVisible relies on this order. The margins
// belong to the holder, so they disappear with it.
void SectionBox::addRow(QWidget *row)
{
    if (m_rowCount++ > 0)
        m_rows->addWidget(new Separator(this));
    auto *holder = new QWidget(this);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(rowMarginH, rowMarginV, rowMarginH, rowMarginV);
    layout->addWidget(row);
    m_rows->addWidget(holder);
}

// The row must be the widget given to addRow, whose parent is then the holder. A widget whose
// parent is not in this box's layout is ignored.
void SectionBox::setRowVisible(QWidget *row, bool visible)
{
    QWidget *holder = row->parentWidget();
    const int index = holder ? m_rows->indexOf(holder) : -1;
    if (index < 0)
        return;
    holder->setVisible(visible);
    // The hairline above the row; the first row's is the one below it.
    const int separatorIndex = index > 0 ? index - 1 : index + 1;
    if (QLayoutItem *item = m_rows->itemAt(separatorIndex)) {
        if (auto *separator = dynamic_cast<Separator *>(item->widget()))
            separator->setVisible(visible);
    }
}

void SectionBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool inDark = DynamicColors::appearanceOf(palette()) == Appearance::dark;
    QColor fill = palette().color(QPalette::Window);
    // The factors are percentages of the colour's HSV value: 125 turns a value of 40 into 50.
    fill = inDark ? fill.lighter(125) : fill.lighter(104);
    if (!inDark && fill == palette().color(QPalette::Window))
        fill = Qt::white;
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(0.1);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), boxRadius, boxRadius);
}

Page::Page(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(20, 16, 20, 8);
    m_layout->setSpacing(6);
}

SectionBox *Page::addSection(const QString &header)
{
    // The first section gets no gap, since the page's top margin already stands above it.
    if (m_layout->count() > 0)
        m_layout->addSpacing(10);
    if (!header.isEmpty()) {
        auto *title = new QLabel(header, this);
        title->setTextFormat(Qt::PlainText);
        title->setFont(Fonts::system(12, QFont::DemiBold));
        title->setContentsMargins(4, 0, 0, 0);
        m_layout->addWidget(title);
    }
    auto *box = new SectionBox(this);
    m_layout->addWidget(box);
    return box;
}

// The view must not have a layout yet, because Qt refuses to install a second one. The page
// becomes the view's child and is deleted with it.
Page *pageFilling(QWidget &view)
{
    auto *layout = new QVBoxLayout(&view);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *page = new Page(&view);
    layout->addWidget(page);
    return page;
}

QWidget *controlRow(const QString &title, const QString &help, QWidget *control)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // The title (with its help text) stands centred beside the control as one block, at its own
    // height: a taller row (the control's height, or spare height of the page) is shared above
    // and below it.
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(wrappedLabel(title, bodySize));
    if (!help.isEmpty())
        column->addWidget(captionLabel(help));
    // The stretch gives all spare width to the texts. Without a control they take the whole row.
    layout->addLayout(column, 1);
    layout->setAlignment(column, Qt::AlignVCenter);
    if (control)
        layout->addWidget(control, 0, Qt::AlignVCenter);
    return row;
}

// The visible title is a separate label, so the switch is given the same text as its accessible
// name. The row owns the switch: the pointer handed out is valid only as long as the row lives.
QWidget *toggleRow(const QString &title, const QString &help, SwitchButton **switchOut)
{
    auto *button = new SwitchButton;
    button->setAccessibleName(title);
    if (switchOut)
        *switchOut = button;
    return controlRow(title, help, button);
}

QColor warningOrange()
{
    return orange;
}

QWidget *warningRow(const QString &text, QLabel **labelOut)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(5);
    auto *icon = new QLabel;
    icon->setPixmap(Symbols::pixmap(u"exclamationmark.triangle.fill", 10, orange,
                                    row->devicePixelRatioF()));
    icon->setAlignment(Qt::AlignTop);
    icon->setContentsMargins(0, 2, 0, 0);
    layout->addWidget(icon, 0, Qt::AlignTop);
    QLabel *label = wrappedLabel(text, captionSize);
    // Changes a copy of the palette and sets it on this label alone, so other text keeps its
    // colour.
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, orange);
    label->setPalette(p);
    layout->addWidget(label, 1);
    if (labelOut)
        *labelOut = label;
    return row;
}

// The value is loaded before the connection is made, so the initial setChecked() does not call
// `set`. Neither function may be empty: `get` is called here and `set` at every flip. The button
// is also the context object, so the connection ends with it.
void bindSwitchImpl(SwitchButton *button, std::function<bool()> get, std::function<void(bool)> set)
{
    button->setChecked(get());
    QObject::connect(button, &QAbstractButton::toggled, button,
                     [set = std::move(set)](bool on) { set(on); });
}

// If the setting turns on while the switch is off, setChecked(true) moves the switch but toggled
// is not emitted, so the new value is not written back to its source. Other listeners of the
// switch's signals miss this change too.
void followSwitch(SwitchButton *button, const std::function<bool()> &get)
{
    const QSignalBlocker blocker(button);
    button->setChecked(get());
    button->update();
}

} // namespace mopsel::SettingsForm
