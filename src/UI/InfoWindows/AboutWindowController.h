// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>

#include "UI/InfoWindows/AboutView.h"

class QWidget;

namespace mopsel {

// Owns the about window: an ordinary window with a title and a close button, built on the first
// show() and kept for the life of the controller (closing only hides it). Every show() brings
// the same window back, unchanged, centred on the monitor under the pointer and active. GUI
// thread only.
class AboutWindowController final
{
public:
    explicit AboutWindowController(AboutView::Options options = {});
    ~AboutWindowController();
    AboutWindowController(const AboutWindowController &) = delete;
    AboutWindowController &operator=(const AboutWindowController &) = delete;

    void show();

    // Null before the first show().
    QWidget *window() const { return m_window; }
    AboutView *view() const { return m_view; }

private:
    AboutView::Options m_options;
    QPointer<QWidget> m_window;
    QPointer<AboutView> m_view;
};

} // namespace mopsel
