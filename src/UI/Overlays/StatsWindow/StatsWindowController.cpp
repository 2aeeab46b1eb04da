// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Overlays/StatsWindow/StatsWindowController.h"

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

#include "Core/Localization/L10n.h"
#include "Core/Stats/StatsSummary.h"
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
        m_window = new QWidget(nullptr,
                               Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                                   | Qt::WindowCloseButtonHint);
        m_window->setObjectName(QStringLiteral("mopsel.stats"));
        m_window->setWindowTitle(L10n::text({ .en = u"Stats", .zh = u"統計" }));
        // A window to read and close: Escape closes it, as Ctrl+W does.
        auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), m_window);
        QObject::connect(escape, &QShortcut::activated, m_window, &QWidget::close);
    }
    // A fresh view of the fresh figures; the old one goes with what it showed.
    delete m_view;
    m_view = new StatsView(summary, m_options.icons, m_window);
    m_view->move(0, 0);
    m_view->show();
    m_window->setFixedSize(m_view->size());
    WindowPlacement::showCentredOnMouseScreen(*m_window);
}

} // namespace mopsel
