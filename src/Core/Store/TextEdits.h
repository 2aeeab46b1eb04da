// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include "Core/Model/ClipboardItem.h"
#include "Core/Model/ItemId.h"

namespace mopsel {

class ContentMemos;
class EditFlow;
class HistoryModel;
class SearchModel;
class SelectionModel;
class Storage;

// Text edits: saving the text editor's plain and rich text, a card's inline title, and a new
// empty text item for the editor, which goes again when its editor closed with nothing typed.
//
// Owned by the clipboard store, which hands it the storage, the models and the memos of the
// content services; every reference outlives it. GUI thread only.
class TextEdits final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TextEdits)

public:
    TextEdits(Storage &storage, HistoryModel &history, SearchModel &search,
              SelectionModel &selection, EditFlow &edit, ContentMemos &memos,
              QObject *parent = nullptr);

    // The text editor's plain text for a text or link card (it keeps its type); the identity
    // becomes that of a copy of the new text.
    void saveEdit(const ClipboardItem &item, const QString &newContent);
    // The text editor's rich text: the card becomes a rich-text card with a new attachment, and
    // its earlier attachment is removed once the row names the new one.
    void saveRichEdit(const ClipboardItem &item, const QByteArray &rtfData, const QString &plain);
    // The inline title (spaces and tabs trimmed; empty means none); ends the rename, also when
    // another program's lock refuses it (the title stays as it was).
    void saveRename(const ClipboardItem &item, const QString &newTitle);
    // A new empty text card on top of the history, opened in the text editor.
    void createTextItem();
    // Deletes the just-created text item when its editor closed with nothing typed.
    void removeNewItemIfEmpty(ItemId id);

Q_SIGNALS:
    // A save that was declined or could not be completed: nothing of the item changed, and its
    // editor, if still open, keeps the edit. `lockedOut`: another program's lock refused it.
    void editSaveFailed(mopsel::ItemId id, bool lockedOut = false);

private:
    // Hands a pending new item, once its editor closed, to removeNewItemIfEmpty().
    void finishPendingNewItem();

    Storage &m_storage;
    HistoryModel &m_history;
    SearchModel &m_search;
    SelectionModel &m_selection;
    EditFlow &m_edit;
    ContentMemos &m_memos;
};

} // namespace mopsel
