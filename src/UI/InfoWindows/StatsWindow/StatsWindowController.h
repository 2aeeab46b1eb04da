// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QPointer>
#include <QTimeZone>

#include "Core/Localization/L10n.h"
#include "Core/Model/ClipboardItem.h"
#include "UI/InfoWindows/StatsWindow/StatsView.h"

class QWidget;

namespace mopsel {

// Owns the statistics window: an ordinary window with a title and a close button, made on the
// first show() and kept for the life of the controller (closing only hides it). Every show()
// computes a new summary of the items given, replaces the content with it, fits the window to it
// and brings it to the front, centred on the monitor under the pointer. The title is chosen once,
// in the language of the first show. GUI thread only.
class StatsWindowController final
{
public:
    struct Options
    {
        StatsView::IconLookup icons {};
        // Where days begin and the present, the system's by default; weekdays are named in the
        // interface language.
        std::function<QTimeZone()> timeZone = [] { return QTimeZone::systemTimeZone(); };
        std::function<QLocale()> locale = [] { return L10n::locale(); };
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    };

    explicit StatsWindowController(Options options);
    ~StatsWindowController();
    StatsWindowController(const StatsWindowController &) = delete;
    StatsWindowController &operator=(const StatsWindowController &) = delete;

    void show(const QList<ClipboardItem> &items);

    // Null before the first show().
    QWidget *window() const { return m_window; }
    StatsView *view() const { return m_view; }

private:
    Options m_options;
    QPointer<QWidget> m_window;
    QPointer<StatsView> m_view;
};

} // namespace mopsel
