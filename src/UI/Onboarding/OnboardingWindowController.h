// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QObject>
#include <QPointer>

#include "UI/Onboarding/OnboardingServices.h"

class QWidget;

namespace mopsel {

class LanguageScope;
class OnboardingView;

// The owner of the first-run onboarding window. The window is made by show(), centred on the
// monitor under the pointer, and dropped when it closes; every way of closing it (Get Started,
// Skip, the window manager's close button, Alt+F4) records onboarding as completed and runs the
// owner's finished handler once.
//
// One instance, kept by the composition root for the life of the program. GUI thread only.
class OnboardingWindowController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OnboardingWindowController)

public:
    static constexpr QStringView identifier = u"mopsel.onboarding";

    explicit OnboardingWindowController(OnboardingServices services, QObject *parent = nullptr);
    ~OnboardingWindowController() override;

    // Runs once, when the window closes; cleared after.
    void setOnFinished(std::function<void()> handler);

    // Opens the window on page 0, or raises and activates the open one where it stands, on the
    // page it shows.
    void show();

    // The window while it exists; null before the first show() and after it closed.
    QWidget *window() const { return m_window.data(); }
    // The view the window shows now (a new one after each change of language).
    OnboardingView *view() const;

private:
    void makeWindow();
    // The view's way out: records completion and closes the window.
    void finish();
    // Every close ends here.
    void windowWillClose();

    OnboardingServices m_services;
    std::function<void()> m_onFinished;
    QPointer<QWidget> m_window;
    QPointer<LanguageScope> m_scope;
};

} // namespace mopsel
