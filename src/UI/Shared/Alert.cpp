// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Shared/Alert.h"

#include <chrono>
#include <optional>

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include "Core/Localization/L10n.h"
#include "UI/Shared/MouseScreen.h"
#include "UI/Shared/WindowLevels.h"

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace mopsel {

namespace {

constexpr auto placementDelay = 10ms;
// Half a second of waiting for the window to be exposed, then it is moved anyway; the same
// half second bounds the watch for a window manager's late frame.
constexpr int placementAttempts = 50;

// QMessageBox gives Escape to a lone button, or to a lone reject or no button, by itself; our
// alerts give it only to the button that asks for it, and have no close box to end them.
class AlertBox final : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

    bool hasEscapeButton = false;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (!hasEscapeButton && event->matches(QKeySequence::Cancel)) {
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }

    void closeEvent(QCloseEvent *event) override
    {
        if (!hasEscapeButton) {
            event->ignore();
            return;
        }
        QMessageBox::closeEvent(event);
    }
};

QMessageBox::Icon iconFor(AlertStyle style)
{
    switch (style) {
    case AlertStyle::informational:
        return QMessageBox::Information;
    case AlertStyle::critical:
        return QMessageBox::Critical;
    case AlertStyle::application:
        return QMessageBox::NoIcon;
    case AlertStyle::warning:
        break;
    }
    return QMessageBox::Warning;
}

} // namespace

Alert::Alert(AlertStyle style, QWidget *parent)
    : m_box(std::make_unique<AlertBox>(parent))
    , m_alive(m_box.get())
{
    m_box->setIcon(iconFor(style));
    if (style == AlertStyle::application && !QApplication::windowIcon().isNull())
        m_box->setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
    m_box->setTextFormat(Qt::PlainText);
    m_box->setWindowTitle(QStringLiteral("Mopsel"));
}

Alert::~Alert()
{
    if (!m_alive)
        (void)m_box.release();
}

void Alert::setMessageText(const QString &text)
{
    m_box->setText(text);
}

void Alert::setInformativeText(const QString &text)
{
    m_box->setInformativeText(text);
}

void Alert::addButton(const QString &title, AlertButtonOptions options)
{
    // Roles matter only for the order Qt lays the buttons out in: the default button accepts,
    // and the others take the action role, which Qt never picks for Escape on its own.
    QMessageBox::ButtonRole role = QMessageBox::ActionRole;
    if (m_buttons.isEmpty())
        role = QMessageBox::AcceptRole;
    else if (options.answersEscape)
        role = QMessageBox::RejectRole;
    // Titles are shown as written: an ampersand ("Save & Close") is no mnemonic marker.
    QPushButton *button = m_box->addButton(QString(title).replace(u'&', u"&&"_s), role);
    m_buttons.append(button);
    if (m_buttons.size() == 1)
        m_box->setDefaultButton(button);
    if (options.answersEscape && !m_hasEscapeButton) {
        m_hasEscapeButton = true;
        m_box->setEscapeButton(button);
        static_cast<AlertBox *>(m_box.get())->hasEscapeButton = true;
    }
}

AlertResponse Alert::runModalCentered(bool raisedAbovePanels)
{
    if (raisedAbovePanels)
        WindowLevels::setLevel(*m_box, WindowLevels::modalDialog);
    return run([raisedAbovePanels](QMessageBox &box) {
        centreOnMouseScreen(box);
        if (raisedAbovePanels)
            WindowLevels::restack();
    });
}

AlertResponse Alert::runModalOnWindow(QWidget &window)
{
    // A child window of `window`: Qt makes it transient for it.
    m_box->setParent(&window, m_box->windowFlags() | Qt::Dialog);
    QPointer<QWidget> owner(&window);
    const AlertResponse response = run([owner](QMessageBox &box) {
        if (!owner)
            return;
        const QRect frame = owner->frameGeometry();
        box.move(centredOrigin(frame, box.frameGeometry().size()));
    });
    if (m_alive)
        m_box->setParent(nullptr);
    return response;
}

AlertResponse Alert::run(const std::function<void(QMessageBox &box)> &place)
{
    if (m_buttons.isEmpty())
        addButton(L10n::text({ .en = u"OK", .zh = u"好" }));

    QMessageBox &box = *m_box;
    // The alert is moved once it is on screen. On X11 the window manager places a new window
    // itself when it maps it, so a move that comes before that would be undone: the placement
    // waits, in steps of the same 10 ms, until the window is exposed.
    // The window manager's frame can also come after the exposure, and a place worked out
    // without it is off by the frame's size: the alert is placed again if its frame changes
    // while the same steps run out.
    QTimer placement;
    placement.setInterval(placementDelay);
    int attemptsLeft = placementAttempts;
    std::optional<QMargins> placedWithFrame;
    QObject::connect(&placement, &QTimer::timeout, &box,
                     [&box, &placement, &attemptsLeft, &placedWithFrame, &place] {
                         const QWindow *window = box.windowHandle();
                         if (!box.isVisible() || !window)
                             return;
                         if (!placedWithFrame) {
                             if (!window->isExposed() && --attemptsLeft > 0)
                                 return;
                             placedWithFrame = window->frameMargins();
                             place(box);
                         } else if (window->frameMargins() != *placedWithFrame) {
                             placedWithFrame = window->frameMargins();
                             place(box);
                         }
                         if (--attemptsLeft <= 0)
                             placement.stop();
                     });
    placement.start();
    box.exec();
    if (!m_alive)
        return AlertResponse::none;
    placement.stop();

    const qsizetype index = m_buttons.indexOf(box.clickedButton());
    switch (index) {
    case 0:
        return AlertResponse::firstButton;
    case 1:
        return AlertResponse::secondButton;
    case 2:
        return AlertResponse::thirdButton;
    case 3:
        return AlertResponse::fourthButton;
    default:
        return AlertResponse::none;
    }
}

QMessageBox &Alert::messageBox()
{
    return *m_box;
}

} // namespace mopsel
