// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>
#include <utility>

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QThreadPool>

#include "Core/Model/ClipboardItem.h"

class QObject;

namespace mopsel {

class Storage;

// Reads the stored texts of items whose list holds none of them (a plain text:
// ClipboardItem::contentIsHead) for whatever gives a text away or shows it. A text of up to
// offThreadBytes is read on the spot through the storage's connection; a longer one (a copied
// log of hundreds of MiB) on a worker thread through a read-only connection of its own, straight
// into the one array it is then handed on in, so that the interface goes on answering and no
// second whole copy is made on the way. A text that cannot be read (the storage closed for a
// restore's swap, an I/O error, a damaged page, a row rewritten meanwhile) is never given away as
// what the list holds of it, which is nothing: the reads answer none, with a warning logged, and
// the caller refuses its action.
//
// Owned by the clipboard store. GUI thread only; its worker touches only the database file, and
// the destructor waits for it.
class WholeTextReader final
{
public:
    struct Limits
    {
        // Larger stored texts are read away from the GUI thread, and shown by their start.
        qsizetype offThreadBytes = 0;
        // Larger stored texts are not opened in the text editor.
        qsizetype editableBytes = 0;
    };

    // The limits of TextLimits, until set otherwise.
    explicit WholeTextReader(Storage &storage);
    ~WholeTextReader();
    WholeTextReader(const WholeTextReader &) = delete;
    WholeTextReader &operator=(const WholeTextReader &) = delete;

    const Limits &limits() const { return m_limits; }
    void setLimits(Limits limits) { m_limits = limits; }

    // The size in bytes of the item's stored content: what the item holds when it holds it
    // whole, else read from its row without the text. None when it cannot be read.
    std::optional<qsizetype> storedBytes(const ClipboardItem &item) const;

    // Whether the stored texts of the items can be read, asked of their rows without reading
    // the texts (storedBytes()): before an action that cannot take its refusal back later.
    bool canRead(const QList<ClipboardItem> &items) const;

    // The item with its whole content and preview, read on the spot whatever their size; the
    // item as it is when it holds them. None when they cannot be read.
    std::optional<ClipboardItem> wholeItem(const ClipboardItem &item) const;

    // What a preview reads of an item: its whole texts when its stored content is no longer than
    // offThreadBytes, else its whole preview and the first `startBytes` of its content
    // (contentIsHead set). None when they cannot be read.
    std::optional<ClipboardItem> shownItem(const ClipboardItem &item, qsizetype startBytes) const;

    // The items with their whole texts, in order, handed to `done` on the GUI thread: before this
    // returns when no stored text is longer than offThreadBytes, else once the worker has read the
    // longer ones. None when one of them cannot be read. Nothing is handed on when `context` is
    // destroyed first.
    using Done = std::function<void(std::optional<QList<ClipboardItem>> items)>;
    void readWhole(const QList<ClipboardItem> &items, QObject *context, Done done);
    // readWhole() of one item for a write that moves it to the top of the history. When its text
    // is read on the worker, its row is moved there first, at `createdAt`
    // (Storage::moveToTopAt): SQLite rewrites the whole row for the move, holding a huge text
    // twice over, and done before the read the two never meet. `moved` tells whether it was; on
    // the spot nothing is moved.
    using MovedDone = std::function<void(std::optional<ClipboardItem> item, bool moved)>;
    void readWholeMovingToTop(const ClipboardItem &item, double createdAt, QObject *context,
                              MovedDone done);

    // Counts the characters (Unicode scalar values) of an item's stored content slice by slice,
    // on the calling thread, without holding it whole: for the note on what a preview of a long
    // text leaves out. None when it cannot be read. Safe on any thread, also after the reader is
    // gone.
    using CharacterCount = std::function<std::optional<qsizetype>(const ClipboardItem &item)>;
    CharacterCount characterCount() const;

private:
    struct Request
    {
        ItemId id;
        ContentHash hash;
    };
    // What the worker hands back: the texts in the order asked, and whether the row was moved.
    struct Read
    {
        QList<std::pair<QByteArray, QByteArray>> texts;
        bool moved = false;
    };
    // Reads the texts of `requests` on the worker, after moving the first row to the top at
    // `moveAt` when given; none when one cannot be read.
    QFuture<std::optional<Read>> readOnWorker(QList<Request> requests,
                                              std::optional<double> moveAt);

    Storage &m_storage;
    Limits m_limits;
    QThreadPool m_pool;
};

} // namespace mopsel
