// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Panel/EditFlow.h"

#include <utility>

namespace mopsel {

EditFlow::EditFlow(QObject *parent)
    : QObject(parent)
{
}

EditFlow::~EditFlow() = default;

void EditFlow::setEditingItem(const std::optional<ClipboardItem> &item)
{
    if (m_editingItem != item) {
        m_editingItem = item;
        Q_EMIT editingItemChanged();
    }
    Q_EMIT overlayStateChanged();
}

void EditFlow::setImageEditingItem(const std::optional<ClipboardItem> &item)
{
    if (m_imageEditingItem != item) {
        m_imageEditingItem = item;
        m_imageEditSaving = false;
        m_imageEditSaveFinisher = nullptr;
        Q_EMIT imageEditingItemChanged();
    }
    Q_EMIT overlayStateChanged();
}

void EditFlow::setImageEditDeleteRequest(int value)
{
    if (m_imageEditDeleteRequest == value)
        return;
    m_imageEditDeleteRequest = value;
    Q_EMIT imageEditDeleteRequestChanged();
}

void EditFlow::setImageEditEscapeRequest(int value)
{
    if (m_imageEditEscapeRequest == value)
        return;
    m_imageEditEscapeRequest = value;
    Q_EMIT imageEditEscapeRequestChanged();
}

void EditFlow::setRenamingItemID(std::optional<ItemId> id)
{
    if (m_renamingItemID == id)
        return;
    const bool ended = m_renamingItemID.has_value() && !id.has_value();
    m_renamingItemID = id;
    Q_EMIT renamingItemIDChanged();
    if (ended)
        Q_EMIT renameEnded();
}

void EditFlow::handOverPendingNewItem()
{
    if (!m_pendingNewItemID)
        return;
    const ItemId id = *m_pendingNewItemID;
    m_pendingNewItemID.reset();
    Q_EMIT removeEmptyPendingItemRequested(id);
}

EditFlow::Committed EditFlow::commitPendingEdits()
{
    Committed committed;
    bringDraftsUpToDate();
    // Copies: the store's saves, connected directly, clear these fields while we emit.
    if (const std::optional<ClipboardItem> item = m_editingItem) {
        if (const std::optional<RichDraft> rich = m_editingRichDraft) {
            committed.text = true;
            Q_EMIT saveRichEditRequested(*item, rich->rtf, rich->plain);
        } else if (const std::optional<QString> draft = m_editingDraft;
                   draft && *draft != item->content) {
            committed.text = true;
            Q_EMIT saveEditRequested(*item, *draft);
        }
    }
    m_editingDraft.reset();
    m_editingRichDraft.reset();
    handOverPendingNewItem();

    // An image the editor is saving itself is on its way to the store already: a second save
    // would write it again, and in place even when the user chose to split it off. Its bake may
    // still run, though, and its result must reach the store before the editor goes.
    // Whatever the finisher's save does to the fields (a refusal at once reopens the edit), the
    // edit is not saved a second time here.
    const bool editorSaving = m_imageEditSaving;
    finishImageSaveUnderWay();
    if (const std::optional<ClipboardItem> item = m_imageEditingItem;
        item && m_imageEditDirty && m_imageEditComposer && !editorSaving) {
        const ImageComposer composer = m_imageEditComposer;
        if (const std::optional<QImage> image = composer(); image && !image->isNull()) {
            committed.image = true;
            Q_EMIT saveImageEditRequested(*item, *image);
        }
    }
    m_imageEditComposer = nullptr;
    m_imageEditDirty = false;
    return committed;
}

void EditFlow::finishImageSaveUnderWay()
{
    if (m_imageEditingItem && m_imageEditSaving && m_imageEditSaveFinisher) {
        const ImageSaveFinisher finisher = std::exchange(m_imageEditSaveFinisher, nullptr);
        finisher();
    }
}

void EditFlow::leavePendingEdits()
{
    finishImageSaveUnderWay();
    discardPendingEdits();
}

void EditFlow::discardPendingEdits()
{
    m_editingDraft.reset();
    m_editingRichDraft.reset();
    handOverPendingNewItem();
    m_imageEditComposer = nullptr;
    m_imageEditDirty = false;
}

} // namespace mopsel
