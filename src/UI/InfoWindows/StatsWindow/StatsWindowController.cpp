// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/InfoWindows/StatsWindow/StatsWindowController.h"

#include <QWidget>

#include "Core/Localization/L10n.h"
#include "Core/Stats/StatsSummary.h"
#include "UI/InfoWindows/CloseOnlyWindow.h"
#include "UI/Shared/WindowPlacement.h"

namespace mopsel {

StatsWindowController::StatsWindowController(Options options)
    : m_options(std::move(options))
{
}

StatsWindowController::~StatsWindowController()
{
    delete m_window;
}

void StatsWindowController::show(const QList<ClipboardItem> &items)
{
    const StatsSummary summary = StatsSummary::compute(items, m_options.timeZone(),
                                                       m_options.locale(), m_options.now());
    if (!m_window) {
        // A window to read and close: Escape closes it, as Ctrl+W does.
        auto *window = new CloseOnlyWindow;
        window->setObjectName(QStringLiteral("mopsel.stats"));
        window->setWindowTitle(L10n::text({ .en = u"Stats", .zh = u"統計" }));
        m_window = window;
    }
    // A fresh view of the fresh figures; the old one goes with what it showed.
    delete m_view;
    m_view = new StatsView(summary, m_options.icons, m_window);
    static_cast<CloseOnlyWindow *>(m_window.data())->setContent(m_view);
    WindowPlacement::showCentredOnMouseScreen(*m_window);
}

} // namespace mopsel
