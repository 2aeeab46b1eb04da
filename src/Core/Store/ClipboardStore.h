// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include "Core/Content/MusicMetadataService.h"
#include "Core/Model/CapturedContent.h"
#include "Core/Model/ClipboardItem.h"
#include "Core/Model/ItemId.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Store/AttachmentReader.h"
#include "Core/Store/ClipboardWriter.h"
#include "Core/Store/ContentServices.h"
#include "Core/Store/ImageEdits.h"
#include "Core/Store/ImageSaver.h"
#include "Core/Store/ImageStoreServices.h"
#include "Core/Store/ItemDeletion.h"
#include "Core/Store/ItemOpening.h"
#include "Core/Store/ItemPins.h"
#include "Core/Store/TextEdits.h"
#include "Core/Store/WholeTextReader.h"
#include "Platform/WindowSystem.h"

class QMimeData;

namespace mopsel {

class AppSettings;
class BoardsModel;
class EditFlow;
class PanelUIState;
class Pasteboard;
class SearchLookups;
class SearchModel;
class SelectionModel;
class Storage;
class ViewMode;
class Workspace;

// The one object through which the rest of the program reaches the items. It holds the storage
// layer and creates and owns the six panel models, wires them to each other and to the content
// services, and carries every user-level item operation: the intake of captures (from the
// clipboard monitor and from the user's own additions), the pause switch, writing items back to
// the clipboard and drops from other programs. The item operations are objects of their own
// that the store creates with the models and services each needs and hands out: deletion()
// (deletes and undo), pins() (pins and moves), textEdits(), imageEdits() and opening() (handing
// items to the desktop). Other
// work that needs no model of its own lives in collaborators the store owns and delegates to:
// the ClipboardWriter and the ImageSaver with its save panels.
//
// Created once by the composition root right after the storage opened, and kept until the
// process ends. GUI thread only. Everything the store hands to longer-lived objects (the content
// services' handlers) holds it weakly, and nothing it owns keeps it alive. Storage errors are
// caught at its public operations.
//
// Its upward callbacks are signals, connected by the composition root and the panel controller.
class ClipboardStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ClipboardStore)

    Q_PROPERTY(bool isPaused READ isPaused WRITE setPaused NOTIFY isPausedChanged)

public:
    // Plays one of the program's sounds by name.
    using SoundPlayer = std::function<void(const QString &name)>;
    using TextTransform = std::function<QString(const QString &)>;

    // The sound of a capture.
    static inline const QString copySound = QStringLiteral("mopsel-copy");

    struct IntakeOptions
    {
        // A drop or a conversion the user asked for: stored also while paused or excluded.
        bool userInitiated = false;
    };

    // What a write put on the clipboard, so that a paste does not follow a fallback.
    enum class WriteStatus {
        // every item as itself
        full,
        // an attachment or all files of an item were missing; its text stood in
        fallback,
        // the clipboard was left empty, or a newer write or another program's copy came first
        nothing,
        // a stored text could not be read: the clipboard was not touched, and the user is told
        unreadable,
        // a long text is being read first (WholeTextReader); `finished` tells the outcome
        pending,
    };
    // Told what a write put on the clipboard once it is done: at once, or after a long text was
    // read (never `pending`).
    using WriteFinished = std::function<void(WriteStatus status)>;

    struct WriteOptions
    {
        // Rich text goes out as plain text only.
        bool plainText = false;
        // The item moves to the top of the history.
        bool bump = false;
        // Applied to the item's own text (a paste as Traditional or Simplified Chinese); serves
        // this write only.
        TextTransform transform = {};
        WriteFinished finished = {};
    };

    struct ListWriteOptions
    {
        bool bump = false;
        // Applied to the own text of every item of the payload; this write only.
        TextTransform transform = {};
        WriteFinished finished = {};
    };

    // What a stored text that cannot be read was wanted for: the message the user is shown says
    // what did not happen.
    enum class TextUse {
        copy,
        edit,
        drag,
        share,
        preview,
    };

    // The input of one text recognition.
    struct OCRSource
    {
        enum class Kind {
            data,
            file,
        };
        Kind kind = Kind::data;
        QByteArray data;
        QString path;

        static OCRSource fromData(QByteArray bytes) { return { Kind::data, std::move(bytes), {} }; }
        static OCRSource fromFile(QString path) { return { Kind::file, {}, std::move(path) }; }
    };

    // Every reference must outlive the store; the services that are absent do nothing.
    ClipboardStore(Storage &storage, const AppSettings &settings, Pasteboard &pasteboard,
                   Workspace &workspace, MusicMetadataService::PendingTracks &pendingTracks,
                   const ContentServices &services = {}, QObject *parent = nullptr);
    ~ClipboardStore() override;

    // --- the models ----------------------------------------------------------------------------

    HistoryModel &history() const { return *m_history; }
    BoardsModel &boards() const { return *m_boards; }
    SearchModel &search() const { return *m_search; }
    SelectionModel &selection() const { return *m_selection; }
    PanelUIState &ui() const { return *m_ui; }
    EditFlow &edit() const { return *m_edit; }
    // The caches that the panel warms for its first cards (stand-ins when not given).
    ThumbnailProvider &thumbnails() const { return m_thumbnails; }
    LinkMetadataProvider &linkMetadata() const { return m_linkMetadata; }

    // Until set, no sound plays.
    void setSoundPlayer(SoundPlayer player) { m_soundPlayer = std::move(player); }
    // Plays a sound by name through the player, whatever the settings say.
    void playSound(const QString &name) const
    {
        if (m_soundPlayer)
            m_soundPlayer(name);
    }

    // --- intake --------------------------------------------------------------------------------

    // The clipboard monitor's intake: the application's identifier and name (absent when empty)
    // go to the intake below as a capture the user did not initiate.
    std::optional<ClipboardItem> add(const CapturedContent &content,
                                     const std::optional<AppIdentity> &app);
    // The same intake with the recording off the GUI thread (HistoryModel::addInBackground):
    // answers at once whether the capture is taken (not paused, not excluded); the item appears,
    // and newCapture() is emitted, once it is stored.
    bool addInBackground(const CapturedContent &content, const std::optional<AppIdentity> &app);
    // Every capture: dropped while paused or when the application is excluded (unless the user
    // initiated it), else recorded by the history model (de-duplicated). Answers the stored item,
    // or none when the capture was dropped or could not be stored.
    std::optional<ClipboardItem> add(const CapturedContent &content, const SourceApp &source,
                                     IntakeOptions options);

    // Capture is paused; false at every launch. Every assignment emits pausedChanged(), a change
    // also isPausedChanged().
    bool isPaused() const { return m_isPaused; }
    void setPaused(bool paused);
    void togglePause();

    // Items and categories loaded again, and the panel back to the history with its first card
    // selected (after a backup restore replaced the data).
    void reload();

    // The item with its whole content and preview: read from the database, on the spot, when the
    // list does not hold them (ClipboardItem::contentIsHead: a plain text), for whatever gives the
    // text away (a paste, a preview, the editor, a drag). None, and a warning, when the row cannot
    // be read: what the list holds of such a text is nothing, and is never given away for it.
    std::optional<ClipboardItem> fullItem(const ClipboardItem &item) const;
    // The items with their whole texts, handed to `done` on the GUI thread: at once, or once a
    // long text was read away from it (WholeTextReader::readWhole). None when one cannot be read.
    void readWhole(const QList<ClipboardItem> &items, QObject *context, WholeTextReader::Done done);
    // The reader of whole texts, its limits and its reads for other threads.
    WholeTextReader &wholeTexts() const { return *m_wholeTexts; }
    // Tells the user that a stored text could not be read for `use` (a toast), so nothing
    // happened.
    void tellUnreadable(TextUse use);
    // Opens the text editor on a text, rich-text or link item with its whole text, read first
    // (away from the GUI thread when long). A text that cannot be read, or one longer than the
    // editor takes (WholeTextReader::Limits::editableBytes), is refused with a message instead.
    void editText(const ClipboardItem &item);
    // The item with its whole stored preview, for what shows it without its content (a row of
    // the paste stack); read only for an item that does not hold it (contentIsHead), whose content
    // stays as held. The item as it is, and a warning, when the row cannot be read.
    ClipboardItem withStoredPreview(const ClipboardItem &item) const;
    // The item with the first `maxBytes` of its content (what a card's classification and
    // counts look at: HeldContent::lookedAtBytes) and its whole preview; read only for an item
    // whose held content is cut, which it stays. None when the row cannot be read.
    std::optional<ClipboardItem> lookedAtItem(const ClipboardItem &item, qsizetype maxBytes) const;
    // lookedAtItem() of each item, the cut ones read together in one read of the database (the
    // cards of a frame); none for each that cannot be read.
    QList<std::optional<ClipboardItem>> lookedAtItems(const QList<ClipboardItem> &items,
                                                      qsizetype maxBytes) const;

    // --- writing to the clipboard ------------------------------------------------------------

    // Puts one item on the clipboard in its richest form (every image and file also as a
    // shell-quoted path), its text through the write's transform; then the bump and
    // pasteboardWritten(). A long stored text is read away from the GUI thread first: the write
    // answers `pending` and is made once it is read, unless another write of the store or another
    // program's copy came meanwhile. A text that cannot be read writes nothing and is told.
    WriteStatus writeToPasteboard(const ClipboardItem &item, WriteOptions options);
    WriteStatus writeToPasteboard(const ClipboardItem &item)
    {
        return writeToPasteboard(item, WriteOptions());
    }
    // No items: nothing at all. One: the single write without plainText. Several: one merged
    // payload of their files and their texts joined by line feeds.
    WriteStatus writeToPasteboard(const QList<ClipboardItem> &items, ListWriteOptions options);
    WriteStatus writeToPasteboard(const QList<ClipboardItem> &items)
    {
        return writeToPasteboard(items, ListWriteOptions());
    }

    // Puts `text` on the clipboard as its only content (an emoji picked in the panel), outside the
    // history; then pasteboardWritten(), so that the monitor does not capture it.
    void writeStringToPasteboard(const QString &text);

    // --- drops from other programs -------------------------------------------------------------

    // Adds what a drag from another program carries: each local file as a file item, else its
    // text, else its first link; files them into the tab shown and confirms with a toast. What
    // the database cannot take for a while (another program's lock) waits in line with the
    // copies and is filed once stored. Answers how many items were added or wait (0: the drop
    // was not taken).
    int handleExternalDrop(const QMimeData &mime);

    // --- the item operations -----------------------------------------------------------------

    ItemDeletion &deletion() const { return *m_deletion; }
    ItemPins &pins() const { return *m_pins; }
    TextEdits &textEdits() const { return *m_textEdits; }
    ImageEdits &imageEdits() const { return *m_imageEdits; }
    ItemOpening &opening() const { return *m_opening; }

    // The reader of the attachment files the store's items own, for what hands their bytes or
    // the files themselves to the user or another program (an editor, a drag).
    AttachmentReader attachments() const;

    // --- link titles ---------------------------------------------------------------------------

    // Fetches every link card again; the next title fetched for each replaces its title once.
    void refreshAllLinks();

    // --- saving images (ImageSaver) -----------------------------------------------------------

    // Played after a single image was saved, when sound effects are on.
    static inline const QString savedSound = QStringLiteral("mopsel-save");

    // The panels of saving; they must outlive the store. Until set, nothing is saved.
    void setSavePanels(SavePanels *panels) { m_imageSaver->setPanels(panels); }
    // A save or folder panel of saving images is open (one at a time).
    bool isPresentingSavePanel() const { return m_imageSaver->isPresenting(); }
    // One saveable item: a save panel with a proposed name. Several: a folder panel, every file
    // under a name of its own there, and a toast with the number of files written.
    void saveImageAs(const QList<ClipboardItem> &items) { m_imageSaver->saveImageAs(items); }
    void saveImageAs(const ClipboardItem &item) { m_imageSaver->saveImageAs(item); }
Q_SIGNALS:
    // Every successful intake, new or de-duplicated (the paste stack collects the item).
    void newCapture(const mopsel::ClipboardItem &item);
    // After each write of the store to the clipboard (the monitor re-synchronises).
    void pasteboardWritten();
    // Every assignment of the pause flag, changed or not (status icon and menu).
    void pausedChanged(bool paused);
    // Only when the pause flag changed (observers of the property).
    void isPausedChanged();
    // After each delete (the paste stack drops deleted items; the panel controller follows);
    // relayed from the deletion.
    void itemsDeleted();
    // After reload(): every memo kept by item id or file path may now name other content.
    void reloaded();
    // An editor's save (text, rich text or image) that was declined or could not be completed:
    // nothing of the item changed, and its editor, if still open, keeps the edit. Relayed from
    // the text and image edits.
    void editSaveFailed(mopsel::ItemId id);

private:
    void wireModels();
    void installServiceHandlers();
    void loadCategories();
    static SourceApp sourceOf(const std::optional<AppIdentity> &app);
    bool takesCapture(const SourceApp &source, IntakeOptions options) const;
    // What follows a recorded capture: the selection's note, newCapture(), the sound, the
    // background work of a new item.
    void didRecord(const HistoryModel::AddOutcome &outcome, const CapturedContent &content);
    void startBackgroundWork(const CapturedContent &content, const ClipboardItem &item);
    void adoptPendingTrack(const ClipboardItem &item);

    // Text recognition of a new or edited image; the result is appended to the item's preview
    // when the item still has the content it had when the recognition started.
    void runOCR(ItemId itemID, const OCRSource &source);
    void applyRecognizedText(ItemId itemID, const std::optional<ContentHash> &expectedHash,
                             const std::optional<QString> &text);

    void applyDropTarget(const ViewMode &viewMode, const ClipboardItem &item);
    // One dropped capture, recorded and put in the shown tab now, or waiting in line with the
    // copies while the database cannot take it (then done once written).
    enum class DropIntake {
        added,
        waits,
        notTaken,
    };
    DropIntake takeDropped(const CapturedContent &content, const ViewMode &target);

    void finishWrite();
    // Runs `write` with the items' whole texts (readWhole()), unless a newer write or another
    // program's copy came first; answers its status, or `pending` while a long text is read.
    // `finished` is told the outcome in every case. With `moveToTopAt`, a single long text's row
    // is moved to the top before its text is read, and `moved` tells `write` so.
    using WholeWrite = std::function<WriteStatus(const QList<ClipboardItem> &whole, bool moved)>;
    WriteStatus writeWhole(const QList<ClipboardItem> &items, const WriteFinished &finished,
                           std::optional<double> moveToTopAt, WholeWrite write);
    WriteStatus writeOne(const ClipboardItem &whole, const WriteOptions &options,
                         const ClipboardItem &held);
    WriteStatus writeMany(const QList<ClipboardItem> &whole, const ListWriteOptions &options,
                          const QList<ClipboardItem> &held);

    Storage &m_storage;
    Pasteboard &m_pasteboard;
    const AppSettings &m_settings;
    Workspace &m_workspace;
    MusicMetadataService::PendingTracks &m_pendingTracks;

    // Stand-ins for the services that were not given.
    NoLinkMetadata m_noLinkMetadata;
    NoMusicArtwork m_noMusicArtwork;
    NoThumbnails m_noThumbnails;
    NoTextRecognizer m_noTextRecognizer;
    NoContentMemos m_noContentMemos;
    LinkMetadataProvider &m_linkMetadata;
    MusicArtworkProvider &m_musicArtwork;
    ThumbnailProvider &m_thumbnails;
    TextRecognizer &m_textRecognizer;
    ContentMemos &m_memos;

    // Outlives the search model that asks it.
    std::unique_ptr<SearchLookups> m_searchLookups;
    // Declared so that the models that keep references to others are destroyed first.
    std::unique_ptr<SearchModel> m_search;
    std::unique_ptr<SelectionModel> m_selection;
    std::unique_ptr<PanelUIState> m_ui;
    std::unique_ptr<EditFlow> m_edit;
    std::unique_ptr<HistoryModel> m_history;
    std::unique_ptr<BoardsModel> m_boards;

    bool m_isPaused = false;
    SoundPlayer m_soundPlayer;
    QSet<QString> m_refreshingURLs;

    // --- link titles: private part -------------------------------------------------------------

    // A fetched page title: fills an empty title, or replaces one after a refresh; cut to 120
    // characters.
    void applyLinkTitle(const QString &urlString, const QString &title);

    std::unique_ptr<ClipboardWriter> m_clipboardWriter;
    // Its worker's reads come back to the store: declared after the models they reach.
    std::unique_ptr<WholeTextReader> m_wholeTexts;
    // Counts the writes asked for: a long text's write that comes after a newer one is dropped.
    quint64 m_writeGeneration = 0;
    // The image collaborators and the operations: declared after the models their results
    // reach, so they go first, the image ones each waiting for its running tasks and dropping
    // their results.
    std::unique_ptr<ImageSaver> m_imageSaver;
    std::unique_ptr<ImageEdits> m_imageEdits;
    std::unique_ptr<ItemDeletion> m_deletion;
    std::unique_ptr<ItemPins> m_pins;
    std::unique_ptr<TextEdits> m_textEdits;
    std::unique_ptr<ItemOpening> m_opening;
};

} // namespace mopsel
