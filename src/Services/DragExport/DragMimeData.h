// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <future>
#include <memory>
#include <optional>
#include <vector>

#include <QList>
#include <QMimeData>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "Core/Model/ClipboardItem.h"
#include "Core/Model/ItemId.h"
#include "Core/Store/AttachmentReader.h"
#include "Services/DragExport/TextDragExport.h"

namespace mopsel {

// One part of what a dragged card offers: a file, the readable copy of an image (made when asked
// for), a text file to be written when asked for, or a plain text. A text, rich-text or link
// item's file usually has no plan yet: it is made from the entry's item away from the GUI thread
// (the whole text is read, or the rich text's attachment read and parsed).
struct DragWriter
{
    enum class Kind {
        fileURL, // `path`, offered as it is
        readableImage, // the readable copy of the entry's image, made when files are asked for
        promise, // `plan`'s file, written when files are asked for
        plainString, // `text` only
    };
    Kind kind = Kind::plainString;
    QString path;
    // What a receiver that takes only text gets of this writer (may be empty); held as the item
    // holds it, so a huge text is neither converted nor copied.
    ItemText text;
    std::optional<TextDragExport::Plan> plan;
    // The text offered is the plan's, once it is made (a rich text's plain text); `text` stands in
    // when no plan can be made.
    bool textFromPlan = false;

    bool operator==(const DragWriter &) const = default;
};

// The writers of one dragged item.
struct DragEntry
{
    ClipboardItem item;
    QList<DragWriter> writers;
};

// What a drag of cards carries, for every receiver at once: the files of all items under
// "text/uri-list", their texts joined by line feeds under the plain-text types, the RTF bytes when
// one rich-text card is dragged, and the dragged ids under a type of the program's own for drops
// inside the panel. Readable image copies and text files are made only when a receiver first asks
// for the files, once per drag, in the private drag folder; a receiver that asks only for text
// makes none. Panel-only drags (arrange mode) carry the ids alone, so no other program can accept
// them. The offered types are settled when the drag starts and the joined text when it is first
// asked for; the plans of text files are made on the file-promise threads from the start of the
// drag, and the files (text files and readable image copies) are written there. A receiver's
// request that needs one of them waits for it while the event loop goes on, user input aside, so
// the panel keeps painting and answering; a request arriving meanwhile joins the same wait. GUI
// thread only (receivers' requests arrive through the event loop).
class DragMimeData final : public QMimeData
{
    Q_OBJECT

public:
    static constexpr QLatin1String itemIDsType { "application/x-mopsel-item-ids" };
    // The longest text (UTF-8 bytes, all items together) a drag offers as text; a longer one is
    // offered by its file alone. An X server takes requests of up to 16 MiB (BIG-REQUESTS' usual
    // bound), and Qt serves a drag's data in a single one.
    static constexpr qsizetype longestOfferedTextBytes = 15 * 1024 * 1024;

    // `attachments` reads the rich-text attachments for their plans, on the file-promise threads.
    DragMimeData(QList<DragEntry> entries, const AttachmentReader &attachments, bool panelOnly);
    ~DragMimeData() override;

    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;

    const QList<DragEntry> &entries() const { return m_entries; }
    QList<ItemId> itemIDs() const;
    static std::optional<QList<ItemId>> decodeIDs(const QByteArray &bytes);
    // The files, made on the first call (also when a receiver asks for them). An image of which no
    // readable copy can be made has no file: its attachment is never handed out.
    QList<QUrl> fileURLs() const;
    bool filesMade() const { return m_files.has_value() || m_making != nullptr; }
    QString plainText() const;

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    // The dragged ids in the private type's bytes, and back (nothing for anything malformed).
    static QByteArray encodeIDs(const QList<ItemId> &ids);
    // The plain text as UTF-8, joined on the first call.
    const QByteArray &plainTextUtf8() const;

    using PlanFuture = std::shared_future<std::optional<TextDragExport::Plan>>;
    struct MakingFiles;

    bool offersFiles() const;
    // The plan of a writer: its own, or the one made for it (waited for).
    std::optional<TextDragExport::Plan> planOf(qsizetype entry, qsizetype writer) const;
    std::optional<QByteArray> rtf() const;
    std::shared_ptr<MakingFiles> startFiles() const;

    QList<DragEntry> m_entries;
    AttachmentReader m_attachments;
    bool m_panelOnly = false;
    bool m_offersRtf = false;
    QStringList m_formats;
    // The plans being made, by entry and writer (none for a writer that needs none).
    std::vector<std::vector<std::optional<PlanFuture>>> m_plans;
    mutable std::optional<QByteArray> m_plainText;
    // The files being made for the first request, shared with requests that arrive meanwhile.
    mutable std::shared_ptr<MakingFiles> m_making;
    mutable std::optional<QList<QUrl>> m_files;
};

} // namespace mopsel
