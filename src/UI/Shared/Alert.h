// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>

class QAbstractButton;
class QWidget;

namespace mopsel {

// `application` shows the program's icon, like an alert of the default style.
enum class AlertStyle { informational, warning, critical, application };

// The button that ended an alert, in the order the buttons were added; none when the alert was
// closed by other means (a program's done()).
enum class AlertResponse { firstButton, secondButton, thirdButton, fourthButton, none };

// An alert built in code: a message, an informative text and buttons. The first button added
// is the default (Return). Escape answers only a button given it; without one Escape does
// nothing, also for a single button, and the alert cannot be closed other than by a button.
// Without any button it shows "OK". GUI thread only.
struct AlertButtonOptions
{
    bool answersEscape = false;
};

class Alert final
{
public:
    explicit Alert(AlertStyle style = AlertStyle::warning, QWidget *parent = nullptr);
    ~Alert();
    Alert(const Alert &) = delete;
    Alert &operator=(const Alert &) = delete;

    void setMessageText(const QString &text);
    void setInformativeText(const QString &text);
    void addButton(const QString &title, AlertButtonOptions options = {});

    // Runs the alert modally, centred on the available area of the screen under the pointer
    // (WindowPlacement::placeWhenShown; an ended alert is never moved again); with
    // `raisedAbovePanels` it stays on top at WindowLevels::modalDialog, above the floating
    // panels. Returns the button that ended it.
    AlertResponse runModalCentered(bool raisedAbovePanels);
    // Runs the alert modally as the dialog of `window` (transient for it, so the window manager
    // keeps it above that window), centred on the window's frame once it is on screen.
    AlertResponse runModalOnWindow(QWidget &window);

    // The dialog itself, for its owner's checks and for tests.
    QMessageBox &messageBox();
    const QList<QAbstractButton *> &buttons() const { return m_buttons; }

private:
    // A path in the text (a word that starts with "/" or "~/") may break after its slashes and
    // nowhere else; the marks that steer the breaks are invisible.
    static QString breakingPathsAtSlashes(const QString &text);

    // Shows the alert modally, placed by `place` as it appears and while it is up.
    AlertResponse run(const std::function<void(QMessageBox &box)> &place);

    std::unique_ptr<QMessageBox> m_box;
    // Cleared when the window the alert belongs to took it down with itself.
    QPointer<QMessageBox> m_alive;
    QList<QAbstractButton *> m_buttons;
    bool m_hasEscapeButton = false;
};

} // namespace mopsel
