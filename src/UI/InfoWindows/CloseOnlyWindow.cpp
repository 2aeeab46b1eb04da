// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/InfoWindows/CloseOnlyWindow.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QWindow>

#include "UI/Shared/ChromeGray.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Fonts.h"
#include "UI/Shared/Symbols.h"

namespace mopsel {

namespace {

// Draws a frameless top-level window's own title strip and border and gives it the behaviour a
// window manager's frame would have. The constructor makes the border and the close button,
// setContent() then sizes the window round its content, and painting fills in the strip under
// these children. The close button and Escape both end in QWidget::close().
constexpr int closeSymbolSize = 14;
constexpr int closeInset = 8;

// The strip's close button: the symbol in the secondary text colour, in the primary one under
// the pointer.
class CloseButton final : public QAbstractButton
{
public:
    explicit CloseButton(QWidget *parent)
        : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("closeButton"));
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
        // The symbol is drawn at (4, 4), so the 22-pixel square leaves 4 pixels to click on every
        // side of it.
        setFixedSize(closeSymbolSize + 8, closeSymbolSize + 8);
        // Makes Qt repaint the button as the pointer enters and leaves; without it the colour
        // picked by underMouse() could go stale.
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const DynamicColor ink
            = underMouse() ? DynamicColors::primary() : DynamicColors::secondaryText();
        p.drawPixmap(QPoint(4, 4),
                     Symbols::pixmap(u"xmark.circle.fill", closeSymbolSize,
                                     DynamicColors::resolved(ink, *this), devicePixelRatioF()));
    }
};

// The border the window manager would have drawn, above the content.
class Border final : public QWidget
{
public:
    explicit Border(QWidget *window)
        : QWidget(window)
    {
        // The border widget covers the whole window and is raised above the content, so it would
        // otherwise swallow every click.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(QPen(DynamicColors::resolved(ChromeGray::border(), *this), 1));
        p.setBrush(Qt::NoBrush);
        // A one-pixel outline falls one pixel beyond the rectangle's right and bottom, which the
        // widget would clip away.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

} // namespace

CloseOnlyWindow::CloseOnlyWindow(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    m_border = new Border(this);
    m_close = new CloseButton(this);
    m_close->move(closeInset, (stripHeight - m_close->height()) / 2);
    QObject::connect(m_close, &QAbstractButton::clicked, this, &QWidget::close);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    QObject::connect(escape, &QShortcut::activated, this, &QWidget::close);
}

void CloseOnlyWindow::setContent(QWidget *content)
{
    m_content = content;
    if (!content)
        return;
    content->setParent(this);
    content->move(0, stripHeight);
    // setParent() hides a widget, so it has to be shown again.
    content->show();
    // The content must have its final size by now; a later change of it is not followed.
    setFixedSize(content->width(), content->height() + stripHeight);
    m_border->setGeometry(rect());
    // Content made after the border lies above it and would cover its lines.
    m_border->raise();
}

void CloseOnlyWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    const QColor line = DynamicColors::resolved(ChromeGray::border(), *this);
    // The strip's last row, y = 27; the content starts at 28.
    p.fillRect(QRect(0, stripHeight - 1, width(), 1), line);
    p.setFont(Fonts::system(12, QFont::DemiBold));
    p.setPen(DynamicColors::resolved(DynamicColors::secondaryText(), *this));
    // 8 + 22 + 4 = 34 pixels, kept free on both sides although the button is on one, so that the
    // title stays centred in the window.
    const int reserved = closeInset + m_close->width() + 4;
    p.drawText(QRect(reserved, 0, width() - 2 * reserved, stripHeight - 1),
               Qt::AlignCenter | Qt::TextSingleLine,
               fontMetrics().elidedText(windowTitle(), Qt::ElideRight, width() - 2 * reserved));
}

void CloseOnlyWindow::mousePressEvent(QMouseEvent *event)
{
    // The strip moves the window, as a title bar does.
    if (event->button() == Qt::LeftButton && event->position().y() < stripHeight
        && windowHandle()) {
        windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void CloseOnlyWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowTitleChange)
        update(0, 0, width(), stripHeight);
}

} // namespace mopsel
