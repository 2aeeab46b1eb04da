// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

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
};

} // namespace mopsel
