// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/InfoWindows/AboutWindowController.h"

#include <QWidget>

#include "Core/Localization/L10n.h"
#include "UI/InfoWindows/CloseOnlyWindow.h"
#include "UI/Shared/WindowPlacement.h"

namespace mopsel {

// Builds the about window on the first show(), then only places the same one again; a window
// destroyed elsewhere clears the guarded pointer and is built anew.
AboutWindowController::AboutWindowController(AboutView::Options options)
    : m_options(std::move(options))
{
}

AboutWindowController::~AboutWindowController()
{
    // The window has no parent to delete it. The view goes with it as its child, and null is
    // harmless when show() never ran.
    delete m_window;
}

void AboutWindowController::show()
{
    if (!m_window) {
        auto *window = new CloseOnlyWindow;
        window->setObjectName(QStringLiteral("mopsel.about"));
        window->setWindowTitle(L10n::text({ .en = u"About Mopsel", .zh = u"關於 Mopsel" }));
        m_view = new AboutView(m_options, window);
        window->setContent(m_view);
        m_window = window;
    }
    WindowPlacement::showCentredOnMouseScreen(*m_window);
}

} // namespace mopsel
