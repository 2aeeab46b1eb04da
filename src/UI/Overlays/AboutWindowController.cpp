// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Overlays/AboutWindowController.h"

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

#include "Core/Localization/L10n.h"
#include "UI/Shared/WindowPlacement.h"

namespace mopsel {

AboutWindowController::AboutWindowController(AboutView::Options options)
    : m_options(std::move(options))
{
}

AboutWindowController::~AboutWindowController()
{
    // The window has no parent to delete it. Its shortcut and view are its children and go with
    // it; if it was never shown, deleting null does nothing.
    delete m_window;
}

void AboutWindowController::show()
{
    // The window is built on the first call. Closing only hides it, as it is not set to delete on
    // close, so later calls show the same one with the title it was built with.
    if (!m_window) {
        m_window = new QWidget(nullptr,
                               Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                                   | Qt::WindowCloseButtonHint);
        m_window->setObjectName(QStringLiteral("mopsel.about"));
        m_window->setWindowTitle(L10n::text({ .en = u"About Mopsel", .zh = u"關於 Mopsel" }));
        // A window to read and close: Escape closes it, as it closes the statistics.
        auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), m_window);
        QObject::connect(escape, &QShortcut::activated, m_window, &QWidget::close);
        m_view = new AboutView(m_options, m_window);
        // The view must exist first, since its size fixes the window's.
        m_window->setFixedSize(m_view->size());
    }
    WindowPlacement::showCentredOnMouseScreen(*m_window);
}

} // namespace mopsel
