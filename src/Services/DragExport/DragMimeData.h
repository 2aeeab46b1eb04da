// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <future>
#include <optional>
#include <vector>

#include <QList>
#include <QMimeData>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "Core/Model/ClipboardItem.h"
#include "Core/Model/ItemId.h"
#include "Services/DragExport/TextDragExport.h"

namespace mopsel {

// One part of what a dragged card offers: a file, the readable copy of an image (made when asked
// for), a text file to be written when asked for, or a plain text. A text item's file has no
// plan yet: it is made from the entry's item away from the GUI thread (the whole text is read).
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
// drag, and the files are written there, the receiver's request waiting for them. GUI thread only
// (receivers' requests arrive through the event loop).
class DragMimeData final : public QMimeData
{
    Q_OBJECT

public:
    static constexpr QLatin1String itemIDsType { "application/x-mopsel-item-ids" };

    DragMimeData(QList<DragEntry> entries, bool panelOnly);
    ~DragMimeData() override;

    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;

    const QList<DragEntry> &entries() const { return m_entries; }
    QList<ItemId> itemIDs() const;
    // The dragged ids in the private type's bytes, and back (nothing for anything malformed).
    static QByteArray encodeIDs(const QList<ItemId> &ids);
    static std::optional<QList<ItemId>> decodeIDs(const QByteArray &bytes);
    // The files, made on the first call (also when a receiver asks for them).
    QList<QUrl> fileURLs() const;
    bool filesMade() const { return m_files.has_value(); }
    QString plainText() const;
    // The plain text as UTF-8, joined on the first call.
    const QByteArray &plainTextUtf8() const;

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    using PlanFuture = std::shared_future<std::optional<TextDragExport::Plan>>;

    bool offersFiles() const;
    std::optional<QByteArray> rtf() const;

    QList<DragEntry> m_entries;
    bool m_panelOnly = false;
    QStringList m_formats;
    // The text files' plans being made, one per promise writer without a plan, in writer order.
    std::vector<PlanFuture> m_pendingPlans;
    mutable std::optional<QByteArray> m_plainText;
    mutable std::optional<QList<QUrl>> m_files;
};

} // namespace mopsel
