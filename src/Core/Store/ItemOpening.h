// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>

#include "Core/Model/ClipboardItem.h"

namespace mopsel {

class SelectionModel;
class Storage;
class Workspace;

// Hands items to the desktop: the files of file cards are revealed in the file manager, web links
// open in the browser, images in their application and music cards on their album page. Links of
// other schemes are refused, and an image path that is not one of the program's own attachments
// is never handed over: nothing from the clipboard is ever run.
//
// Owned by the clipboard store, which hands it the storage, the desktop and the selection; every
// reference outlives it. GUI thread only.
class ItemOpening final
{
    Q_DISABLE_COPY_MOVE(ItemOpening)

public:
    ItemOpening(Storage &storage, Workspace &workspace, SelectionModel &selection);

    void open(const QList<ClipboardItem> &items);
    // Whether the card menu offers "open" for the item (by type and music metadata only).
    static bool canOpen(const ClipboardItem &item);
    // Opens the selection's primary card; nothing when the list is empty.
    void openSelected();

private:
    void revealFileItems(const QList<ClipboardItem> &items);
    void openLink(const ClipboardItem &item);
    void openImage(const ClipboardItem &item);

    Storage &m_storage;
    Workspace &m_workspace;
    SelectionModel &m_selection;
};

} // namespace mopsel
