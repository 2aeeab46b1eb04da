// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Store/WholeTextReader.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <QFuture>
#include <QObject>
#include <QtConcurrent>

#include "Core/Storage/Storage.h"
#include "Core/Store/TextLimits.h"
#include "Core/Support/Logging.h"

namespace mopsel {

namespace {

void warnUnreadable(ItemId id)
{
    qCWarning(lcStorage).noquote()
        << QStringLiteral("the stored text of item %1 could not be read; it is not given away")
               .arg(id.value);
}

// The item with its texts as read; `contentIsHead` says whether the content read is a start.
ClipboardItem withStoredTexts(const ClipboardItem &item, bool contentIsHead, QByteArray content,
                              QByteArray preview)
{
    // The copy keeps the fields the list already knows, such as the id and the hash; only the two
    // texts and the head mark are replaced.
    ClipboardItem read = item;
    read.contentIsHead = contentIsHead;
    read.content = ItemText::fromUtf8(std::move(content));
    // The content has to be set first, because the preview is compared with it. A short text whose
    // preview has the same bytes takes the content's ItemText instead of building a second one.
    read.preview = preview == read.content.utf8Bytes() ? read.content
                                                       : ItemText::fromUtf8(std::move(preview));
    return read;
}

// The bytes as valid UTF-8: what was stored by another program (a restored or edited database)
// may not be, and what is read is handed on as it is, never decoded on the way.
QByteArray validUtf8(QByteArray bytes)
{
    // Valid bytes go back as they came, without a detour through UTF-16. Only invalid ones are
    // decoded and encoded again, which puts U+FFFD in place of what cannot be decoded: a stray
    // 0xFF becomes the three bytes EF BF BD, so the result can be longer than the stored size.
    if (QByteArrayView(bytes).isValidUtf8())
        return bytes;
    return QString::fromUtf8(bytes).toUtf8();
}

} // namespace

WholeTextReader::WholeTextReader(Storage &storage)
    : m_storage(storage)
    , m_limits { .offThreadBytes = TextLimits::offThreadBytes(),
                 .editableBytes = TextLimits::editableBytes() }
{
    m_pool.setObjectName(QStringLiteral("mopsel.text-reads"));
    // One thread, so large reads queue up and run one after another instead of holding several
    // huge texts in progress at once.
    m_pool.setMaxThreadCount(1);
}

WholeTextReader::~WholeTextReader()
{
    // Waits for the queued reads as well as the running one.
    m_pool.waitForDone();
}

std::optional<qsizetype> WholeTextReader::storedBytes(const ClipboardItem &item) const
{
    if (!item.contentIsHead)
        return item.content.utf8Bytes().size();
    // A row that yields no size and a storage error end the same way, in the warning and an empty
    // answer.
    try {
        if (const std::optional<qsizetype> bytes = m_storage.contentBytes(item.id))
            return bytes;
    } catch (const StorageError &) {
        // Logged by the storage layer.
    }
    warnUnreadable(item.id);
    return std::nullopt;
}

bool WholeTextReader::canRead(const QList<ClipboardItem> &items) const
{
    // Stops at the first item whose size cannot be had; an empty list counts as readable.
    return std::all_of(items.cbegin(), items.cend(),
                       [this](const ClipboardItem &item) { return storedBytes(item).has_value(); });
}

std::optional<ClipboardItem> WholeTextReader::wholeItem(const ClipboardItem &item) const
{
    if (!item.contentIsHead)
        return item;
    try {
        std::optional<QByteArray> content = m_storage.fetchContent(item.id);
        std::optional<QByteArray> preview = m_storage.fetchPreview(item.id);
        // Both texts are needed: a content without its preview is treated as unreadable, not
        // handed on half filled.
        if (content && preview)
            return withStoredTexts(item, false, validUtf8(std::move(*content)),
                                   std::move(*preview));
    } catch (const StorageError &) {
        // Logged by the storage layer.
    }
    warnUnreadable(item.id);
    return std::nullopt;
}

std::optional<ClipboardItem> WholeTextReader::shownItem(const ClipboardItem &item,
                                                        qsizetype startBytes) const
{
    if (!item.contentIsHead)
        return item;
    const std::optional<qsizetype> bytes = storedBytes(item);
    if (!bytes)
        return std::nullopt;
    // The limit itself still counts as small. At 4 MiB, a text of 4194304 bytes is read whole and
    // one of 4194305 bytes only by its start.
    if (*bytes <= m_limits.offThreadBytes)
        return wholeItem(item);
    try {
        std::optional<QByteArray> start = m_storage.fetchContentHead(item.id, startBytes);
        std::optional<QByteArray> preview = m_storage.fetchPreview(item.id);
        if (start && preview) {
            qCInfo(lcStorage).noquote()
                << QStringLiteral("a preview reads %1 of the %2 bytes of a stored text")
                       .arg(start->size())
                       .arg(*bytes);
            // The mark stays set, so passing this result to wholeItem() fetches the full text from
            // the row and does not take the start for all of it.
            return withStoredTexts(item, true, std::move(*start), std::move(*preview));
        }
    } catch (const StorageError &) {
        // Logged by the storage layer.
    }
    warnUnreadable(item.id);
    return std::nullopt;
}

QFuture<std::optional<WholeTextReader::Read>>
WholeTextReader::readOnWorker(QList<Request> requests, std::optional<double> moveAt)
{
    // The task holds its own copies of the path, the gate and the requests and never touches this
    // object; the storage is reached only through static functions that take the path.
    return QtConcurrent::run(
        &m_pool,
        [path = m_storage.databasePath(), gate = m_storage.restoreGate(),
         requests = std::move(requests), moveAt]() -> std::optional<Read> {
            // The pass keeps a restore from moving the database away while the rows are read.
            const Storage::RestoreGate::Pass pass(*gate);
            // An empty result here means that nothing was tried, the move included. Once past this
            // point a Read always comes back, so that its moved flag reaches the caller even
            // without texts.
            if (pass.storageClosed())
                return std::nullopt;
            Read read;
            try {
                // The move concerns the first request only, so the list must not be empty when
                // moveAt is given. Its own try block lets the read go on after a failed move.
                if (moveAt) {
                    try {
                        read.moved = Storage::moveToTopAt(path, requests.front().id,
                                                          requests.front().hash, *moveAt);
                    } catch (const StorageError &) {
                        // Logged by the storage layer; the move is left to the GUI thread's
                        // writes, which wait out another program's lock.
                    }
                }
                for (const Request &request : requests) {
                    std::optional<Storage::StoredTexts> texts
                        = Storage::fetchStoredTextsAt(path, request.id, request.hash);
                    // One missing text spoils the whole request, so the remaining rows are not
                    // read. If the second of three is missing, the one text already read is
                    // dropped below and the list comes back empty.
                    if (!texts)
                        break;
                    read.texts.append(
                        { validUtf8(std::move(texts->content)), std::move(texts->preview) });
                }
            } catch (const StorageError &) {
                // Logged by the storage layer.
            }
            // Some texts missing say that they could not be read; whether the row moved is
            // told all the same.
            if (read.texts.size() < requests.size())
                read.texts.clear();
            return read;
        });
}

// Sorts the items three ways: those held whole stay as they are, small ones are read in the loop,
// large ones are gathered for a single worker task. That task starts only after the loop, so an
// unreadable small item or size ends the call before any large read begins. The caller must be
// ready for `done` to run inside this call.
void WholeTextReader::readWhole(const QList<ClipboardItem> &items, QObject *context, Done done)
{
    // Starts as a copy of the list and is filled in by index, which keeps the order whichever way
    // each text is read.
    QList<ClipboardItem> whole = items;
    QList<qsizetype> large;
    QList<Request> requests;
    qsizetype largeBytes = 0;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const ClipboardItem &item = items.at(i);
        if (!item.contentIsHead)
            continue;
        const std::optional<qsizetype> bytes = storedBytes(item);
        if (!bytes) {
            done(std::nullopt);
            return;
        }
        if (*bytes > m_limits.offThreadBytes) {
            // Entry k of `large` and entry k of `requests` belong together. With sizes of 1 KiB,
            // 10 MiB, 2 KiB and 6 MiB and a limit of 4 MiB, `large` holds 1 and 3, so the worker's
            // texts 0 and 1 go to items 1 and 3.
            large.append(i);
            requests.append({ item.id, item.hash });
            largeBytes += *bytes;
            continue;
        }
        std::optional<ClipboardItem> read = wholeItem(item);
        if (!read) {
            done(std::nullopt);
            return;
        }
        whole[i] = std::move(*read);
    }
    if (large.isEmpty()) {
        done(std::move(whole));
        return;
    }
    qCInfo(lcStorage).noquote()
        << QStringLiteral("%1 bytes of text read away from the interface").arg(largeBytes);
    // The continuation runs in the thread of `context` and captures no reader, only the lists and
    // `done`.
    readOnWorker(std::move(requests), std::nullopt)
        .then(context,
              [whole = std::move(whole), large = std::move(large),
               done = std::move(done)](std::optional<Read> read) mutable {
                  // A failed read has an empty text list, while `large` has at least one entry
                  // here, so the sizes differ. The warning names the first large item, which need
                  // not be the one that failed.
                  if (!read || read->texts.size() != large.size()) {
                      warnUnreadable(whole.at(large.front()).id);
                      done(std::nullopt);
                      return;
                  }
                  for (qsizetype k = 0; k < large.size(); ++k) {
                      // References into the result, so the arrays are moved out of it and not
                      // copied.
                      auto &[content, preview] = read->texts[k];
                      ClipboardItem &item = whole[large.at(k)];
                      item = withStoredTexts(item, false, std::move(content), std::move(preview));
                  }
                  // Nothing of the read is held here once it is handed on.
                  read.reset();
                  done(std::move(whole));
              });
}

void WholeTextReader::readWholeMovingToTop(const ClipboardItem &item, double createdAt,
                                           QObject *context, MovedDone done)
{
    const std::optional<qsizetype> bytes = storedBytes(item);
    if (!bytes) {
        done(std::nullopt, false);
        return;
    }
    // On these roads the row is not moved, and `moved` is false even when the read succeeds, which
    // leaves the move to the caller.
    if (!item.contentIsHead || *bytes <= m_limits.offThreadBytes) {
        done(wholeItem(item), false);
        return;
    }
    qCInfo(lcStorage).noquote()
        << QStringLiteral("%1 bytes of text read away from the interface").arg(*bytes);
    // With a single request the text list holds either one entry or none, so checking for empty is
    // enough before taking the first.
    readOnWorker({ { item.id, item.hash } }, createdAt)
        .then(context, [item, done = std::move(done)](std::optional<Read> read) mutable {
            if (!read || read->texts.isEmpty()) {
                warnUnreadable(item.id);
                // A row moved before its text could not be read is on top all the same.
                done(std::nullopt, read && read->moved);
                return;
            }
            auto &[content, preview] = read->texts.front();
            ClipboardItem whole
                = withStoredTexts(item, false, std::move(content), std::move(preview));
            // Taken out before the reset below, which destroys the Read it lives in.
            const bool moved = read->moved;
            read.reset();
            done(std::move(whole), moved);
        });
}

WholeTextReader::CharacterCount WholeTextReader::characterCount() const
{
    return [path = m_storage.databasePath(),
            gate = m_storage.restoreGate()](const ClipboardItem &item) -> std::optional<qsizetype> {
        // Taken anew at each call, so a storage closed after this function was handed out is still
        // noticed, and held until the count is done.
        const Storage::RestoreGate::Pass pass(*gate);
        if (!pass.storageClosed()) {
            try {
                if (const std::optional<qsizetype> count
                    = Storage::contentCharactersAt(path, item.id, item.hash))
                    return count;
            } catch (const StorageError &) {
                // Logged by the storage layer.
            }
        }
        warnUnreadable(item.id);
        return std::nullopt;
    };
}

} // namespace mopsel
