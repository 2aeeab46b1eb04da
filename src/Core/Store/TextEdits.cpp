// SPDX-License-Identifier: GPL-3.0-or-later
// Text edits: saving the text editor's plain and rich text, a card's inline title, and a new
// empty text item for the editor.
#include "Core/Store/TextEdits.h"

#include <QFile>
#include <QUuid>

#include "Core/Model/ContentHasher.h"
#include "Core/Model/ItemPreview.h"
#include "Core/Model/ItemType.h"
#include "Core/Model/TextUtils.h"
#include "Core/Panel/EditFlow.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Panel/SelectionModel.h"
#include "Core/Storage/Storage.h"
#include "Core/Store/ContentServices.h"
#include "Core/Support/AppId.h"
#include "Core/Support/Logging.h"

using namespace Qt::StringLiterals;

namespace mopsel {

namespace {

// The program's own source identity, and its name.
constexpr QStringView ownAppIdentifier = ownSourceIdentifier;
constexpr QStringView ownAppName = u"Mopsel";

} // namespace

TextEdits::TextEdits(Storage &storage, HistoryModel &history, SearchModel &search,
                     SelectionModel &selection, EditFlow &edit, ContentMemos &memos,
                     QObject *parent)
    : QObject(parent)
    , m_storage(storage)
    , m_history(history)
    , m_search(search)
    , m_selection(selection)
    , m_edit(edit)
    , m_memos(memos)
{
}

void TextEdits::saveEdit(const ClipboardItem &item, const QString &newContent)
{
    if ((item.type != ItemType::text && item.type != ItemType::url) || !m_history.item(item.id)) {
        Q_EMIT editSaveFailed(item.id);
        return;
    }
    // The editor keeps the text and says why.
    const HistoryModel::UserWrite write(m_history, "text edit save", true);
    if (write.isRefused()) {
        Q_EMIT editSaveFailed(item.id, true);
        return;
    }

    m_history.updateContent(item.id, { newContent, ItemPreview::text(newContent) });
    // Exactly the identity a copy of the same text would have, so a later copy finds this item.
    const ContentHash hash = ContentHasher::hash(CapturedContent::text(newContent));
    m_history.updateItem(item.id, [&](ClipboardItem &stored) { stored.hash = hash; });
    try {
        m_storage.updateHash(item.id, hash);
    } catch (const StorageError &) {
        // Logged by the storage layer; the loaded item keeps the new identity.
    }
    m_memos.forgetMarkdown(item.id);

    m_edit.setEditingDraft(std::nullopt);
    m_edit.setEditingItem(std::nullopt);
    finishPendingNewItem();
}

void TextEdits::saveRichEdit(const ClipboardItem &item, const QByteArray &rtfData,
                             const QString &plain)
{
    const std::optional<ClipboardItem> live = m_history.item(item.id);
    if (item.type == ItemType::image || item.type == ItemType::file || !live) {
        Q_EMIT editSaveFailed(item.id);
        return;
    }
    const HistoryModel::UserWrite write(m_history, "rich text edit save", true);
    if (write.isRefused()) {
        Q_EMIT editSaveFailed(item.id, true);
        return;
    }

    QString path;
    try {
        path = m_storage.writeFile(rtfData, u"rtf");
    } catch (const StorageError &) {
        qCCritical(lcEdit).noquote() << u"save rich edit failed: 寫不出 rtf 檔"_s;
        Q_EMIT editSaveFailed(item.id);
        return;
    }

    // The attachment the item holds now. The editor's copy of the item may be older than a save
    // made meanwhile, whose file would otherwise be left behind. Only files of the attachment
    // folder are ever removed.
    const std::optional<QString> oldAttachment
        = m_storage.ownsAttachment(*live) ? std::optional(live->content) : std::nullopt;

    const Storage::RichTextConversion conversion {
        .content = path,
        .preview = ItemPreview::text(plain),
        .hash = ContentHasher::hash(CapturedContent::rtf(rtfData, plain)),
    };
    // The row first: until it names the new file, the old file is the item's content.
    try {
        m_storage.convertToRichText(item.id, conversion);
    } catch (const StorageError &) {
        QFile::remove(path);
        qCCritical(lcEdit) << "save rich edit failed: the item keeps its earlier content";
        Q_EMIT editSaveFailed(item.id);
        return;
    }
    m_history.updateItem(item.id, [&](ClipboardItem &stored) {
        stored.type = ItemType::rtf;
        stored.content = conversion.content;
        stored.preview = conversion.preview;
        stored.hash = conversion.hash;
    });
    m_search.reindexBlob(item.id);

    if (oldAttachment && *oldAttachment != path)
        QFile::remove(*oldAttachment);

    m_memos.forgetMarkdown(item.id);
    m_edit.setEditingDraft(std::nullopt);
    m_edit.setEditingRichDraft(std::nullopt);
    m_edit.setEditingItem(std::nullopt);
    finishPendingNewItem();
}

void TextEdits::saveRename(const ClipboardItem &item, const QString &newTitle)
{
    if (!m_history.item(item.id))
        return;
    const QString trimmed = TextUtils::trimmedSpacesAndTabs(newTitle);
    {
        const HistoryModel::UserWrite write(m_history, "rename");
        if (!write.isRefused())
            m_history.updateTitle(item.id,
                                  trimmed.isEmpty() ? std::nullopt : std::optional(trimmed));
    }
    m_edit.setRenamingItemID(std::nullopt);
}

void TextEdits::createTextItem()
{
    Storage::NewItem row {
        .type = ItemType::text,
        .content = QString(),
        .preview = QString(),
        // No content identity: the empty item must never absorb a capture.
        .hash = u"manual-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
        .createdAt = m_history.now(),
        .appBundleID = ownAppIdentifier.toString(),
        .appName = ownAppName.toString(),
    };
    ItemId id;
    try {
        id = m_storage.insert(row);
    } catch (const StorageError &error) {
        qCCritical(lcEdit).noquote() << u"create text item failed: "_s + error.toString();
        return;
    }

    ClipboardItem item;
    item.id = id;
    item.type = row.type;
    item.hash = row.hash;
    item.createdAt = row.createdAt;
    item.app = ItemApp(row.appBundleID, row.appName);
    m_history.insertItem(item, 0);
    m_selection.setSelectedIDs({ id });
    m_edit.setPendingNewItemID(id);
    m_edit.setEditingItem(item);
}

void TextEdits::finishPendingNewItem()
{
    const std::optional<ItemId> pending = m_edit.pendingNewItemID();
    if (!pending)
        return;
    m_edit.setPendingNewItemID(std::nullopt);
    removeNewItemIfEmpty(*pending);
}

void TextEdits::removeNewItemIfEmpty(ItemId id)
{
    const std::optional<ClipboardItem> item = m_history.item(id);
    // The list may hold none of a plain text's words: one typed into is told by its stored text.
    if (!item || !item->content.isEmpty() || item->contentIsHead)
        return;
    if (const std::optional<ClipboardItem> removed = m_history.removeItem(id)) {
        try {
            m_storage.deleteItems({ *removed });
        } catch (const StorageError &) {
            // Logged by the storage layer; an empty row left behind is harmless.
        }
    }
    QList<ItemId> selected = m_selection.selectedIDs();
    selected.removeAll(id);
    m_selection.setSelectedIDs(selected);
    if (selected.isEmpty())
        m_selection.selectFirst();
}

} // namespace mopsel
