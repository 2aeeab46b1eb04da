// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFileDialog>
#include <QPointer>

#include "Core/Store/ImageStoreServices.h"

namespace mopsel {

// The save, folder and open panels (saving images, the backups), on Qt's own file dialog (the portal's dialog
// can be neither kept above the panels nor placed). A panel is not modal: it stays at the
// modal-dialog level above the floating panels, opens centred on the screen under the pointer
// and comes to the front. Its answer reaches the completion exactly once: the chosen path, or
// none for Cancel, for a second panel asked while one is open, and for a panel still open when
// this object goes. GUI thread only.
class QtSavePanels final : public SavePanels
{
public:
    QtSavePanels() = default;
    ~QtSavePanels() override;

    void askSaveFile(const SaveFileRequest &request, Completion completion) override;
    void askFolder(const FolderRequest &request, Completion completion) override;
    void askOpenFile(const OpenFileRequest &request, Completion completion) override;

    // The panel on screen, if any; for tests.
    QFileDialog *currentPanel() const { return m_panel; }

private:
    void present(QFileDialog *panel, Completion completion);

    QPointer<QFileDialog> m_panel;
    Completion m_completion;
};

} // namespace mopsel
