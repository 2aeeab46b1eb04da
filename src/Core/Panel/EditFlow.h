// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>

#include "Core/Model/ClipboardItem.h"
#include "Core/Model/ItemId.h"

namespace mopsel {

// The state of editing that starts in the panel: the item open in the text editor, the item open
// in the image editor, the card whose title is edited in place, what the editors have not saved
// yet, and the request counters through which the editor window hands Esc and Delete to the
// image editor. commitPendingEdits() saves what the editors still hold (when the panel is shown
// again, when an editor window closes with a save, at quit); discardPendingEdits() drops it.
//
// Created once by the clipboard store with the other panel models, which connects the save
// signals to its own saves. GUI thread only, including the call of the image composer.
// editingItem and imageEditingItem are copies taken when the editor opened; they are not
// refreshed when the item changes in the history.
class EditFlow final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EditFlow)

    Q_PROPERTY(int imageEditDeleteRequest READ imageEditDeleteRequest WRITE
                   setImageEditDeleteRequest NOTIFY imageEditDeleteRequestChanged)
    Q_PROPERTY(int imageEditEscapeRequest READ imageEditEscapeRequest WRITE
                   setImageEditEscapeRequest NOTIFY imageEditEscapeRequestChanged)

public:
    // The text editor's current rich text.
    struct RichDraft
    {
        QByteArray rtf;
        QString plain;
        bool operator==(const RichDraft &) const = default;
    };

    // Renders the image editor's current result with its annotations flattened; no image when it
    // cannot.
    using ImageComposer = std::function<std::optional<QImage>()>;

    explicit EditFlow(QObject *parent = nullptr);
    ~EditFlow() override;

    // Every assignment emits overlayStateChanged(), also when the value did not change; the
    // change signal only when it did.
    const std::optional<ClipboardItem> &editingItem() const { return m_editingItem; }
    void setEditingItem(const std::optional<ClipboardItem> &item);
    const std::optional<ClipboardItem> &imageEditingItem() const { return m_imageEditingItem; }
    void setImageEditingItem(const std::optional<ClipboardItem> &item);

    // Request counters: each increase is one request; assigning the current value does nothing.
    int imageEditDeleteRequest() const { return m_imageEditDeleteRequest; }
    void requestImageEditDelete() { setImageEditDeleteRequest(m_imageEditDeleteRequest + 1); }
    int imageEditEscapeRequest() const { return m_imageEditEscapeRequest; }
    void setImageEditEscapeRequest(int value);
    void requestImageEditEscape() { setImageEditEscapeRequest(m_imageEditEscapeRequest + 1); }

    // The card in inline rename. Going from an id to none emits renameEnded().
    std::optional<ItemId> renamingItemID() const { return m_renamingItemID; }
    void setRenamingItemID(std::optional<ItemId> id);

    // Plain fields, kept current by the editors.
    const std::optional<QString> &editingDraft() const { return m_editingDraft; }
    void setEditingDraft(const std::optional<QString> &draft) { m_editingDraft = draft; }
    const std::optional<RichDraft> &editingRichDraft() const { return m_editingRichDraft; }
    void setEditingRichDraft(const std::optional<RichDraft> &draft) { m_editingRichDraft = draft; }
    std::optional<ItemId> pendingNewItemID() const { return m_pendingNewItemID; }
    void setPendingNewItemID(std::optional<ItemId> id) { m_pendingNewItemID = id; }
    // An empty function means no composer.
    const ImageComposer &imageEditComposer() const { return m_imageEditComposer; }
    void setImageEditComposer(ImageComposer composer) { m_imageEditComposer = std::move(composer); }
    bool imageEditDirty() const { return m_imageEditDirty; }
    void setImageEditDirty(bool dirty) { m_imageEditDirty = dirty; }
    // The image editor's own save is under way: its image is being baked and written, so the
    // window's close button must not start a second save of the same edit. Cleared with the item.
    bool imageEditSaving() const { return m_imageEditSaving; }
    void setImageEditSaving(bool saving) { m_imageEditSaving = saving; }
    // Set by the image editor while its own save bakes: waits (bounded) for the bake and hands
    // the result to the store, as the editor would have once the bake was done. A quit or a new
    // showing closes the editor right after committing, which would otherwise drop that result.
    using ImageSaveFinisher = std::function<void()>;
    void setImageEditSaveFinisher(ImageSaveFinisher finisher)
    {
        m_imageEditSaveFinisher = std::move(finisher);
    }

    // What commitPendingEdits() asked the store to save, so that a caller can tell a save the
    // store declined (it then reports saveFailed through the store) from nothing to save.
    struct Committed
    {
        bool text = false;
        bool image = false;
    };

    // Asks an open text editor to write its drafts now (it writes them once typing rests). Every
    // reader of the drafts outside the editor asks first; commitPendingEdits() does itself.
    void bringDraftsUpToDate() { Q_EMIT draftsUpToDateRequested(); }

    // Saves what the editors hold: a rich draft always (it wins over the plain one), else a plain
    // draft that differs from the item's content; then clears the drafts, hands a pending new
    // item to removeEmptyPendingItemRequested(), and saves a dirty image edit. A composer that
    // yields nothing, or an empty image, saves nothing. An image the editor is saving itself is
    // not saved again: its save is finished through the editor's finisher instead. The open items
    // themselves are left to the store's saves and the callers.
    Committed commitPendingEdits();
    // Clears the same state without saving anything.
    void discardPendingEdits();
    // The quit the system asks for, which waits on nobody: an image the editor is saving itself
    // still reaches the store through its finisher, as commitPendingEdits() does, but whatever
    // the editors have not saved is dropped, as discardPendingEdits() does.
    void leavePendingEdits();

Q_SIGNALS:
    void editingItemChanged();
    void imageEditingItemChanged();
    void imageEditDeleteRequestChanged();
    void imageEditEscapeRequestChanged();
    void renamingItemIDChanged();
    // After every assignment of editingItem or imageEditingItem.
    void overlayStateChanged();
    void renameEnded();
    // Answered synchronously by an open text editor.
    void draftsUpToDateRequested();
    void saveEditRequested(const mopsel::ClipboardItem &item, const QString &text);
    void saveRichEditRequested(const mopsel::ClipboardItem &item, const QByteArray &rtf,
                               const QString &plain);
    // The rendered image; the store encodes it as PNG off the GUI thread.
    void saveImageEditRequested(const mopsel::ClipboardItem &item, const QImage &image);
    // The just-created text item whose editor closed; the store removes it if still empty.
    void removeEmptyPendingItemRequested(mopsel::ItemId id);

private:
    void setImageEditDeleteRequest(int value);

    void handOverPendingNewItem();
    // Runs the finisher of a save the image editor began (once).
    void finishImageSaveUnderWay();

    std::optional<ClipboardItem> m_editingItem;
    std::optional<ClipboardItem> m_imageEditingItem;
    int m_imageEditDeleteRequest = 0;
    int m_imageEditEscapeRequest = 0;
    std::optional<ItemId> m_renamingItemID;
    std::optional<QString> m_editingDraft;
    std::optional<RichDraft> m_editingRichDraft;
    std::optional<ItemId> m_pendingNewItemID;
    ImageComposer m_imageEditComposer;
    bool m_imageEditDirty = false;
    bool m_imageEditSaving = false;
    ImageSaveFinisher m_imageEditSaveFinisher;
};

} // namespace mopsel
