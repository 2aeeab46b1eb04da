// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/PasteStack/StackView.h"

#include <algorithm>

#include <QEvent>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "Core/Model/Category.h"
#include "Core/Model/Color.h"
#include "Services/PasteStack/PasteStackController.h"
#include "UI/Shared/Fonts.h"
#include "UI/Shared/Symbols.h"

namespace mopsel {

namespace {

// The heads-up surface: dark whatever the desktop's appearance, so its texts are light. Opaque
// also under a compositing manager: X11 blurs nothing behind a window, so the text of the window
// behind would read through a translucent one.
const QColor hudBackground(28, 28, 30);
// The fourth number is alpha out of 255: 242 is about 95 % opaque, 140 in the next line about 55
// %.
const QColor primaryText(255, 255, 255, 242);
const QColor secondaryText(255, 255, 255, 140);
// The control background of a dark surface, at the rows' opacity: a step lighter than the
// surface, so each row reads as a plate of its own.
const QColor rowBackground(64, 64, 68, int(255 * 0.6));
const QColor dividerColor(255, 255, 255, 36);
const QColor noticeColor(255, 196, 92);

// The pixmap is drawn once, at the pixel ratio the parent has when the label is made, and the
// fixed square keeps the layout from stretching it.
QLabel *symbolLabel(QStringView name, int size, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(Symbols::pixmap(name, size, color, parent->devicePixelRatioF()));
    label->setFixedSize(size, size);
    return label;
}

// Takes no focus, so a click leaves the keyboard where it is. The size comes from setSymbol(),
// which has to follow.
QToolButton *plainButton(QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; "
                                         "padding: 0px; }"));
    return button;
}

// The button is 4 larger than its symbol, 2 on each side: a symbol of 11 gives a button of 15.
// Calling it again with the same size changes the picture without moving the neighbours.
void setSymbol(QToolButton &button, QStringView name, int size, const QColor &color)
{
    button.setIcon(QIcon(Symbols::pixmap(name, size, color, button.devicePixelRatioF())));
    button.setIconSize(QSize(size, size));
    button.setFixedSize(size + 4, size + 4);
}

// Text on one line, cut with an ellipsis where it does not fit.
class OneLineLabel final : public QWidget
{
public:
    OneLineLabel(QString text, QWidget *parent)
        : QWidget(parent)
        , m_text(std::move(text))
    {
        setFont(Fonts::system(11));
        // Ignored keeps a long preview's width hint from widening the row and pushing the remove
        // button out; the label takes whatever width the layout has left.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // Measured from the font set above, so the order of the two matters.
        setFixedHeight(QFontMetrics(font()).height());
        setObjectName(QStringLiteral("preview"));
        // Painted, not a label's text: a screen reader is told it here.
        setAccessibleName(m_text);
    }

    const QString &text() const { return m_text; }
    QSize sizeHint() const override
    {
        return { QFontMetrics(font()).horizontalAdvance(m_text), height() };
    }
    QSize minimumSizeHint() const override { return { 0, height() }; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(primaryText);
        const QFontMetrics metrics(font());
        // The cut is made at each paint from the current width, so a resize needs no bookkeeping
        // and m_text stays whole.
        p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft,
                   metrics.elidedText(m_text, Qt::ElideRight, width()));
    }

private:
    QString m_text;
};

// The number badge: the row's position on a circle in the type's colour.
QPixmap badge(int number, const QColor &color, qreal devicePixelRatio)
{
    const int side = 16;
    // Rounded up so that a fractional ratio does not clip the circle: at 1.2, 16 * 1.2 = 19.2
    // becomes 20 device pixels. With the ratio set on the pixmap, the drawing below works in
    // logical units of 16.
    QPixmap pixmap(int(std::ceil(side * devicePixelRatio)),
                   int(std::ceil(side * devicePixelRatio)));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = color;
    // Only the circle is let through at 80 %; the number is drawn over it in full white.
    fill.setAlphaF(0.8);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(QRectF(0, 0, side, side));
    p.setPen(Qt::white);
    p.setFont(Fonts::system(10, QFont::Bold));
    p.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, QString::number(number));
    return pixmap;
}

// One row as a snapshot of its item and position. Nothing in it updates later: a change in the
// stack reaches the screen when StackView::rebuildRows() makes new rows.
class StackRow final : public QWidget
{
public:
    StackRow(const ClipboardItem &item, int number, PasteStackController &controller,
             QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("row"));
        setProperty("itemId", item.id.value);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(10, 6, 10, 6);
        layout->setSpacing(8);

        auto *badgeLabel = new QLabel(this);
        badgeLabel->setObjectName(QStringLiteral("badge"));
        badgeLabel->setProperty("number", number);
        badgeLabel->setAccessibleName(QString::number(number));
        badgeLabel->setPixmap(badge(number, StackView::badgeColor(item.type), devicePixelRatioF()));
        badgeLabel->setFixedSize(16, 16);
        layout->addWidget(badgeLabel, 0, Qt::AlignVCenter);

        QLabel *type = symbolLabel(StackView::typeSymbol(item.type), 10, secondaryText, this);
        type->setObjectName(QStringLiteral("typeSymbol"));
        type->setProperty("symbol", StackView::typeSymbol(item.type).toString());
        layout->addWidget(type, 0, Qt::AlignVCenter);

        layout->addWidget(new OneLineLabel(StackView::oneLinePreview(item.preview), this), 1);

        auto *remove = plainButton(this);
        remove->setObjectName(QStringLiteral("removeButton"));
        setSymbol(*remove, u"xmark", 8, secondaryText);
        // The item is captured by value because `item` refers into a list that rebuildRows() drops
        // when its loop ends, long before a click. With the controller as context, the connection
        // also ends if the controller goes first.
        QObject::connect(remove, &QToolButton::clicked, &controller,
                         [&controller, item] { controller.remove(item); });
        layout->addWidget(remove, 0, Qt::AlignVCenter);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 6, 6);
        p.fillPath(shape, rowBackground);
    }
};

} // namespace

// Stacks header, divider, notice, empty hint and list from top to bottom. The hint and the list
// both have stretch 1 and share one place, since refresh() shows just one of them at a time.
StackView::StackView(PasteStackController &controller, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
{
    setObjectName(QStringLiteral("stackView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    buildHeader(*layout);

    auto *divider = new QWidget(this);
    divider->setObjectName(QStringLiteral("divider"));
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    // The automatic fill paints with the Window role, so the colour goes there.
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, dividerColor);
    divider->setPalette(dividerPalette);
    layout->addWidget(divider);

    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("keyWatchNotice"));
    m_notice->setWordWrap(true);
    m_notice->setFont(Fonts::system(11));
    m_notice->setContentsMargins(12, 8, 12, 8);
    m_notice->setStyleSheet(QStringLiteral("color: %1;").arg(noticeColor.name()));
    layout->addWidget(m_notice);

    buildEmptyHint();
    layout->addWidget(m_emptyHint, 1);

    m_list = new QScrollArea(this);
    m_list->setObjectName(QStringLiteral("list"));
    m_list->setFrameShape(QFrame::NoFrame);
    // The rows widget follows the viewport's width; the previews are then cut with an ellipsis,
    // which lets the horizontal scroll bar stay off.
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The surface behind shows through: nothing of the list paints a background of its own.
    m_list->setAutoFillBackground(false);
    m_list->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_list, 1);

    connect(&m_controller, &PasteStackController::stackItemsChanged, this, &StackView::refresh);
    connect(&m_controller, &PasteStackController::fifoChanged, this, &StackView::refresh);
    connect(&m_controller, &PasteStackController::keyWatchFailedChanged, this, &StackView::refresh);
    // Fills in the count, the order symbol, the tips and the texts, which the build steps leave
    // blank. It touches all the widgets made above, so it has to come last.
    refresh();
}

StackView::~StackView() = default;

// Builds the parts that stay for the view's life. The count and the order button get their content
// from refresh(), while the close button's symbol never changes and is set here.
void StackView::buildHeader(QVBoxLayout &layout)
{
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("header"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(8);

    m_headerSymbol = symbolLabel(u"square.stack.3d.up.fill", 12, primaryText, header);
    row->addWidget(m_headerSymbol);

    auto *title = new QLabel(QStringLiteral("Paste Stack"), header);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(Fonts::system(12, QFont::DemiBold));
    // HexArgb keeps the alpha in the style sheet: 242 is f2, giving #f2ffffff. A plain name()
    // would drop it and give opaque white.
    title->setStyleSheet(QStringLiteral("color: %1;").arg(primaryText.name(QColor::HexArgb)));
    row->addWidget(title);

    m_count = new QLabel(header);
    m_count->setObjectName(QStringLiteral("count"));
    m_count->setFont(Fonts::system(11));
    m_count->setStyleSheet(QStringLiteral("color: %1;").arg(secondaryText.name(QColor::HexArgb)));
    row->addWidget(m_count);

    row->addStretch(1);

    m_orderButton = plainButton(header);
    m_orderButton->setObjectName(QStringLiteral("orderButton"));
    // The click only asks the controller; the arrow and the rows change when fifoChanged brings
    // refresh().
    connect(m_orderButton, &QToolButton::clicked, &m_controller,
            &PasteStackController::toggleOrder);
    row->addWidget(m_orderButton);

    m_closeButton = plainButton(header);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    setSymbol(*m_closeButton, u"xmark.circle.fill", 13, secondaryText);
    connect(m_closeButton, &QToolButton::clicked, &m_controller, &PasteStackController::deactivate);
    row->addWidget(m_closeButton);

    layout.addWidget(header);
}

// Makes the hint but leaves placing it to the constructor. The equal stretches above and below
// keep the picture and the text centred in height.
void StackView::buildEmptyHint()
{
    m_emptyHint = new QWidget(this);
    m_emptyHint->setObjectName(QStringLiteral("emptyHint"));
    auto *outer = new QVBoxLayout(m_emptyHint);
    outer->setContentsMargins(6, 0, 6, 0);
    outer->addStretch(1);
    auto *inner = new QVBoxLayout;
    inner->setSpacing(8);

    m_hintPicture = new QLabel(m_emptyHint);
    m_hintPicture->setObjectName(QStringLiteral("hintPicture"));
    m_hintPicture->setAlignment(Qt::AlignCenter);
    QPixmap peek;
    // A missing or unreadable picture falls back to the drawn symbol, so the hint is never without
    // an image. scaledToHeight() keeps the proportions: 200 by 176 becomes 100 by 88.
    if (QFile::exists(peekImageResource) && peek.load(peekImageResource) && !peek.isNull()) {
        m_hintPicture->setPixmap(peek.scaledToHeight(88, Qt::SmoothTransformation));
        m_hintPicture->setProperty("symbol", QString());
    } else {
        m_hintPicture->setPixmap(
            Symbols::pixmap(u"square.stack.3d.up", 24, secondaryText, devicePixelRatioF()));
        m_hintPicture->setProperty("symbol", QStringLiteral("square.stack.3d.up"));
    }
    inner->addWidget(m_hintPicture, 0, Qt::AlignHCenter);

    m_hintText = new QLabel(m_emptyHint);
    m_hintText->setObjectName(QStringLiteral("hintText"));
    m_hintText->setAlignment(Qt::AlignCenter);
    m_hintText->setFont(Fonts::system(11));
    m_hintText->setStyleSheet(
        QStringLiteral("color: %1;").arg(secondaryText.name(QColor::HexArgb)));
    inner->addWidget(m_hintText);

    outer->addLayout(inner);
    outer->addStretch(1);
}

// With `fifo` the stored order stands; otherwise it is turned round, so A, B, C gives C, B, A. The
// reversal works on a copy, and the controller's list keeps its order.
QList<ClipboardItem> StackView::rowsInPasteOrder(const QList<ClipboardItem> &items, bool fifo)
{
    if (fifo)
        return items;
    QList<ClipboardItem> rows = items;
    std::reverse(rows.begin(), rows.end());
    return rows;
}

QStringView StackView::typeSymbol(ItemType type)
{
    // The qualification is needed: inside the class the plain name finds this member, which would
    // call itself without end.
    return mopsel::typeSymbol(type);
}

QColor StackView::badgeColor(ItemType type)
{
    // The index is not checked by operator[], so typePaletteIndex() has to stay within the palette
    // for every type. Blue stands in only where the palette's text gives no colour.
    return Color::fromHex(Category::palette()[size_t(typePaletteIndex(type))])
        .value_or(Color::blue());
}

QString StackView::oneLinePreview(const QString &preview)
{
    QString line = preview;
    // One space for each line break, so two breaks in a row leave two spaces and the length stays
    // the same.
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}

// Reads the whole state from the controller again, whichever signal came, so the handlers need no
// order among themselves. It runs as well on a language change, which is why the translated texts
// are set here and not in the build steps.
void StackView::refresh()
{
    const QList<ClipboardItem> &items = m_controller.stackItems();
    const bool fifo = m_controller.fifo();
    m_count->setText(QString::number(items.size()));
    setSymbol(*m_orderButton, fifo ? u"arrow.down" : u"arrow.up", 11, primaryText);
    m_orderButton->setProperty("symbol",
                               fifo ? QStringLiteral("arrow.down") : QStringLiteral("arrow.up"));
    m_orderButton->setToolTip(L10n::text(fifo ? orderOldestFirstTip : orderNewestFirstTip));
    m_closeButton->setToolTip(L10n::text(closeTip));
    m_hintText->setText(L10n::text(hintFirstLine) + QLatin1Char('\n') + L10n::text(hintSecondLine));
    m_notice->setText(L10n::text(PasteStackController::keyWatchFailedText));
    // A hidden notice takes no room in the layout, so the hint or the list moves up to the
    // divider.
    m_notice->setVisible(m_controller.keyWatchFailed());

    m_emptyHint->setVisible(items.isEmpty());
    m_list->setVisible(!items.isEmpty());
    rebuildRows();
}

// Replaces all rows instead of patching them, which keeps the numbers running from 1 without gaps
// after a removal or a change of order. takeWidget() hands the old rows over first, because
// setWidget() would delete them at once.
void StackView::rebuildRows()
{
    // The old rows go later: a row's own remove button may be what led here.
    if (QWidget *old = m_list->takeWidget())
        old->deleteLater();
    auto *rows = new QWidget;
    rows->setObjectName(QStringLiteral("rows"));
    rows->setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(rows);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(4);
    int number = 0;
    // The number is raised before use, so the top row, the first in paste order, gets 1. After
    // reversing A, B, C, item C is number 1 and A is number 3.
    for (const ClipboardItem &item :
         rowsInPasteOrder(m_controller.stackItems(), m_controller.fifo()))
        layout->addWidget(new StackRow(item, ++number, m_controller, rows));
    // The rows widget is stretched to at least the viewport's height; this takes up the spare
    // space, so a few rows stay together at the top.
    layout->addStretch(1);
    m_list->setWidget(rows);
    // The scroll area gives its widget a background of its own; the surface must show through.
    rows->setAutoFillBackground(false);
    m_rows = rows;
}

// Paints the surface the whole view lies on. The corners outside the radius of 12 stay unpainted,
// and the window's translucent background leaves them clear.
void StackView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    p.fillPath(shape, hudBackground);
}

// The labels hold text already translated, so it has to be fetched again here. The rows are
// rebuilt along with it, and the event still goes on to QWidget.
void StackView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        refresh();
    QWidget::changeEvent(event);
}

} // namespace mopsel
