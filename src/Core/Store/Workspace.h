// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QList>
#include <QUrl>

namespace mopsel {

// The desktop's handling of addresses and files, as the store's "open" uses it. The store decides
// what may be opened; an implementation only carries it out. GUI thread only.
class Workspace
{
public:
    Workspace() = default;
    virtual ~Workspace() = default;
    Workspace(const Workspace &) = delete;
    Workspace &operator=(const Workspace &) = delete;

    // Hands an address (a web page, or an image file of the program's own) to the application the
    // desktop chooses for it.
    virtual void openURL(const QUrl &url) = 0;
    // Shows the files selected in the file manager, in one window where it can.
    virtual void revealFiles(const QList<QUrl> &fileURLs) = 0;

    // Called once, on the GUI thread, with whether a file manager showed the files themselves;
    // false when none answered (at most their folders were handed to the desktop, which may
    // open nothing).
    using RevealFinished = std::function<void(bool shownByFileManager)>;
    // As revealFiles, then tells how it went. A desktop that cannot tell reports success.
    virtual void revealFilesAndReport(const QList<QUrl> &fileURLs, RevealFinished finished)
    {
        revealFiles(fileURLs);
        if (finished)
            finished(true);
    }
};

} // namespace mopsel
