// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QLabel;
class QProcessEnvironment;

namespace mopsel {

// The content of the onboarding page about pasting into other programs: whether the program
// can post Ctrl+V here, as a state label (a green check when it can, an orange warning when the
// X server offers no XTEST), with one line of explanation beneath it: in a Wayland session that
// only programs running through XWayland receive the paste, and without XTEST that the user
// presses Ctrl+V. There is no permission to ask for, so the page offers no button. GUI thread
// only.
class OnboardingPasteStatus final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OnboardingPasteStatus)

public:
    static constexpr int spacing = 14;
    static constexpr int symbolSpacing = 6;
    static constexpr int labelSize = 14;

    // A Wayland session: XDG_SESSION_TYPE is "wayland" or WAYLAND_DISPLAY is set.
    static bool isWaylandSession(const QProcessEnvironment &environment);

    OnboardingPasteStatus(bool canPaste, bool waylandSession, QWidget *parent = nullptr);
    ~OnboardingPasteStatus() override;

    // Turns the page to the state of `canPaste`; nothing happens when it already shows it.
    void setCanPaste(bool canPaste);

    bool canPaste() const { return m_canPaste; }
    QString symbolName() const;
    QLabel *stateLabel() const { return m_state; }
    // The explanation under the state label; hidden when there is none.
    QLabel *note() const { return m_note; }

private:
    QColor stateColour() const;

    void showState();

    bool m_canPaste;
    bool m_waylandSession;
    QLabel *m_symbol;
    QLabel *m_state;
    QLabel *m_note;
};

} // namespace mopsel
