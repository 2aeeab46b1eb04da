// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include "Core/Store/Workspace.h"

namespace mopsel {

// The desktop's own handlers: addresses go to QDesktopServices; files are revealed through the
// file manager's D-Bus interface (org.freedesktop.FileManager1.ShowItems), and where no file
// manager answers it, their folders are opened instead. Created by the composition root; GUI
// thread only.
class DesktopWorkspace final : public QObject, public Workspace
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopWorkspace)

public:
    explicit DesktopWorkspace(QObject *parent = nullptr);
    ~DesktopWorkspace() override;

    void openURL(const QUrl &url) override;
    void revealFiles(const QList<QUrl> &fileURLs) override;
    void revealFilesAndReport(const QList<QUrl> &fileURLs, RevealFinished finished) override;

private:
    // The distinct folders holding the files, in the files' order.
    static QList<QUrl> parentFolders(const QList<QUrl> &fileURLs);

    void openFolders(const QList<QUrl> &fileURLs);
};

} // namespace mopsel
