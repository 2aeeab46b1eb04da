// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Panel/CaptureRecorder.h"

#include <utility>

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include "Core/Model/ContentHasher.h"
#include "Core/Model/FilePaths.h"
#include "Core/Model/HeldContent.h"
#include "Core/Model/ItemPreview.h"
#include "Core/Model/SearchText.h"
#include "Core/Model/TextUtils.h"
#include "Core/Model/URLCleaner.h"
#include "Core/Panel/HistoryLoad.h"
#include "Core/Panel/HistoryRows.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Support/FreedMemory.h"
#include "Core/Support/Logging.h"

namespace mopsel {

namespace {

// A capture at least this large hands the memory its reading and storing freed back to the
// system once it is stored; smaller ones leave the allocator its reserve.
constexpr qsizetype kLargeCaptureBytes = qsizetype(4) * 1024 * 1024;

// The bytes a capture's content holds, roughly.
qsizetype heldBytes(const CapturedContent &content)
{
    if (const CapturedContent::Text *text = content.asText())
        return text->utf8.size() + text->text.size() * qsizetype(sizeof(QChar));
    if (const CapturedContent::Image *image = content.asImage())
        return image->pngData.size();
    if (const CapturedContent::Rtf *rtf = content.asRtf())
        return rtf->data.size() + rtf->plain.size() * qsizetype(sizeof(QChar));
    return 0;
}

QStringList pathsOf(const CapturedContent::FileURLs &files)
{
    QStringList paths;
    paths.reserve(files.urls.size());
    for (const QUrl &url : files.urls)
        paths.append(URLCleaner::fileSystemPath(url));
    return paths;
}

// A file list whose stored form would not give back the paths it holds. Refused before its hash
// is looked up as well: "x\n/R/id_rsa" hashes as the two files "x" and "/R/id_rsa" would, and
// would move such an item to the top in its place.
bool refusedFileList(const CapturedContent &content)
{
    const CapturedContent::FileURLs *files = content.asFileURLs();
    if (!files || FilePaths::canStore(pathsOf(*files)))
        return false;
    // File names are what the user copied: only their number is logged.
    qCWarning(lcClipboard).noquote()
        << QStringLiteral("file list refused: a path holds a line break (%1 file(s))")
               .arg(files->urls.size());
    return true;
}

} // namespace

CaptureRecorder::CaptureRecorder(HistoryModel::ListAccess list, HistoryLoad &load)
    : m_list(list)
    , m_load(load)
    , m_backlog([this] { startNextCapture(); }, CaptureBacklog<PendingCapture>::defaultByteBound,
                [this](const PendingCapture &dropped) {
                    if (!dropped.move) {
                        ++m_dropped;
                        // The banner counts them.
                        Q_EMIT m_list.model().captureWaitChanged(m_backlog.cause());
                    }
                    if (dropped.kept)
                        noteKeptDone();
                })
    , m_inserter(std::make_shared<Storage::Inserter>(
          list.model().storage().databasePath(), list.model().storage().walCheckpoints()))
{
    // One at a time, so captures are recorded in the order they came.
    m_captureWorker.setMaxThreadCount(1);
    // One thread for the recorder's life: the inserter's connection is never used by another.
    m_captureWorker.setExpiryTimeout(-1);
}

CaptureRecorder::~CaptureRecorder()
{
    // The worker posts to m_context until it ends.
    m_captureWorker.waitForDone();
    // Kept for the next start at quit (keepWaitingWritesAtQuit()); left only by a model that ends
    // without a quit (a test's, a failed launch's).
    if (!m_backlog.isEmpty())
        qCWarning(lcStorage).noquote() << QStringLiteral("%1 waiting writes not stored: %2")
                                              .arg(m_backlog.size())
                                              .arg(captureWait::describe(m_backlog.cause()));
}

void CaptureRecorder::prepare()
{
    // The first copy after launch would otherwise wait for the worker's own connection and for
    // its Chinese folding rules (tens of milliseconds, hundreds on a busy machine): both are
    // made now, off the GUI thread. A failure here is left for the first real insert to report.
    m_captureWorker.start([inserter = m_inserter, openCount = storage().openCount(),
                           gate = storage().restoreGate()] {
        const Storage::RestoreGate::Pass pass(*gate);
        if (pass.storageClosed())
            return;
        try {
            const StorageError::LogDeferral deferral;
            inserter->prepare(openCount);
        } catch (const StorageError &) {
        }
        Storage::NewItem sample;
        sample.content = QStringLiteral("剪貼簿 剪贴簿");
        sample.preview = sample.content;
        SearchText::of(sample.searchParts());
    });
}

CaptureRecorder::Materialized CaptureRecorder::materializedUndecoded(const QByteArray &utf8)
{
    // Enough units for the search text whatever the bytes per character (at most three per
    // unit), and cut before a lead byte: the bytes are valid UTF-8.
    constexpr qsizetype headBytes = 3 * (SearchText::contentLimit + 2);
    qsizetype cut = std::min(headBytes, utf8.size());
    while (cut < utf8.size() && cut > 0 && (static_cast<uchar>(utf8.at(cut)) & 0xC0) == 0x80)
        --cut;
    Materialized materialized { ItemType::text, QString(), QString(),
                                QString::fromUtf8(utf8.first(cut)) };
    materialized.preview = ItemPreview::text(materialized.searchHead);
    // The start gives the whole text's preview unless the preview reached its end (a text that
    // starts with more white space, or longer clusters, than the start holds).
    if (cut < utf8.size()
        && materialized.preview.size() >= QStringView(materialized.searchHead).trimmed().size())
        materialized.preview = ItemPreview::text(QString::fromUtf8(utf8));
    return materialized;
}

std::optional<CaptureRecorder::Materialized>
CaptureRecorder::materialize(const CapturedContent &content, const QString &filesDir,
                             QString *writeFailure)
{
    if (const CapturedContent::Text *text = content.asText()) {
        if (text->isUndecoded())
            return materializedUndecoded(text->utf8);
        const bool isLink
            = URLCleaner::looksLikeURL(text->text) || URLCleaner::looksLikeLocalFileURL(text->text);
        return Materialized {
            isLink ? ItemType::url : ItemType::text, text->text, ItemPreview::text(text->text), {}
        };
    }
    if (const CapturedContent::FileURLs *files = content.asFileURLs()) {
        const ItemPreview::FileList list = ItemPreview::files(pathsOf(*files));
        return Materialized { ItemType::file, list.content, list.preview, {} };
    }

    const auto writeAttachment
        = [&filesDir, writeFailure](const QByteArray &data, QStringView ext,
                                    QStringView kind) -> std::optional<QString> {
        try {
            // Logged by the caller through m_list.noteCaptureNotStored(), once per run of
            // failures.
            const StorageError::LogDeferral deferral;
            return Storage::writeFileInto(filesDir, data, ext);
        } catch (const StorageError &error) {
            if (writeFailure)
                *writeFailure = kind + u" attachment write failed (" + QString::number(data.size())
                    + u" bytes) — item not recorded: " + error.toString();
            return std::nullopt;
        }
    };
    if (const CapturedContent::Image *image = content.asImage()) {
        const std::optional<QString> path = writeAttachment(image->pngData, u"png", u"image");
        if (!path)
            return std::nullopt;
        return Materialized { ItemType::image, *path, ItemPreview::image(image->pngData), {} };
    }
    if (const CapturedContent::Rtf *rtf = content.asRtf()) {
        const std::optional<QString> path = writeAttachment(rtf->data, u"rtf", u"rtf");
        if (!path)
            return std::nullopt;
        return Materialized { ItemType::rtf, *path, ItemPreview::text(rtf->plain), {} };
    }
    return std::nullopt;
}

std::optional<QString> CaptureRecorder::cleanedURL(const CapturedContent &content,
                                                   const AppSettings &settings)
{
    const CapturedContent::Text *text = content.asText();
    // A text still undecoded is longer than any link.
    if (!text || text->isUndecoded() || !settings.cleanTrackingParams()
        || !URLCleaner::looksLikeURL(text->text))
        return std::nullopt;
    const QString trimmed = TextUtils::trimmed(text->text);
    const std::optional<QString> stripped = URLCleaner::strippedTrackingParams(trimmed);
    if (!stripped || *stripped == trimmed)
        return std::nullopt;
    return stripped;
}

CapturedContent CaptureRecorder::withCleanedLink(const CapturedContent &captured) const
{
    if (const std::optional<QString> cleaned = cleanedURL(captured, m_list.settings()))
        return CapturedContent::text(*cleaned);
    return captured;
}

std::optional<HistoryModel::AddOutcome>
CaptureRecorder::moveDuplicateToTop(ItemId found, const ContentHash &hash,
                                    std::optional<double> movedToTopAt)
{
    qsizetype index = m_list.indexOf(found);
    if (index < 0 && m_load.isLoading() && !m_load.isEntered(found)) {
        // Not merged yet: the row is taken in now, and the rest will not bring it again. Before
        // any other loaded item with the same content is looked for (a pinned one, one put back
        // into the history): the worker moved this row to the top already, and moving another
        // item here would leave it to come back near the top with the rest, a second card with
        // the same content.
        std::optional<ClipboardItem> row;
        try {
            row = storage().fetchItem(found);
        } catch (const StorageError &) {
            // Logged by the storage layer; another loaded item, or the capture stored anew.
        }
        if (row && row->hash == hash) {
            m_load.insertInOrder(*row);
            index = m_list.indexOf(found);
        }
    }
    // Changed or removed here since the database was asked: another loaded item may still hold
    // the same content.
    if (index < 0 || m_list.items().at(index).hash != hash) {
        index = -1;
        for (qsizetype i = 0; i < m_list.items().size() && index < 0; ++i) {
            if (m_list.items().at(i).hash == hash)
                index = i;
        }
    }
    if (index < 0)
        return std::nullopt;
    const ItemId moved = m_list.items().at(index).id;
    if (movedToTopAt && moved == found)
        m_list.placeByTime(index, *movedToTopAt);
    else
        moveToTop(index, false);
    return AddOutcome { AddOutcome::Kind::deduped, *m_list.model().item(moved) };
}

HistoryModel::AddOutcome CaptureRecorder::recordInserted(const Storage::NewItem &row, ItemId id,
                                                         bool committedAside)
{
    ClipboardItem item;
    item.id = id;
    item.type = row.type;
    HeldContent::assign(item, row.content, row.preview);
    item.hash = row.hash;
    item.createdAt = row.createdAt;
    item.app = ItemApp(row.appBundleID, row.appName);
    m_load.noteEntered(item.id);
    // A read of the load that began once the row was committed brought it already, in its
    // place at the top: it is not added a second time. Only the worker's row can be among what
    // was merged: add() inserts and records in one step of this thread, and leaves the note to
    // the capture still being written, whose row would otherwise enter the list twice.
    const qsizetype read
        = committedAside && std::exchange(m_mergedDuringCapture, false) ? m_list.indexOf(id) : -1;
    if (read >= 0) {
        item = m_list.items().at(read);
    } else {
        // On top, unless the copy waited for the database while later moves went on top.
        qsizetype at = 0;
        while (at < m_list.items().size()
               && HistoryModel::ListAccess::newerFirst(m_list.items().at(at), item))
            ++at;
        m_list.insertAt(at, item);
    }
    if (const int failures = m_list.takeCaptureFailures(); failures > 0) {
        Logging::notice(lcStorage,
                        QStringLiteral("captures are stored again, after %1 failed").arg(failures));
    }
    // Cleared before the cap runs, so that a failing write of the cap stays visible.
    m_list.model().setDatabaseUnavailable(false);
    m_list.pruneIfNeeded();
    return AddOutcome { AddOutcome::Kind::inserted, item };
}

std::optional<HistoryModel::AddOutcome> CaptureRecorder::add(const CapturedContent &captured,
                                                             const SourceApp &source)
{
    if (refusedFileList(captured))
        return std::nullopt;
    const CapturedContent content = withCleanedLink(captured);
    const ContentHash hash = ContentHasher::hash(content);
    if (!m_list.ensureDatabaseFileExists())
        return std::nullopt;
    if (storage().isClosedForRestore()) {
        qCInfo(lcStorage) << "capture skipped: db is closed for restore";
        return std::nullopt;
    }
    std::optional<ItemId> duplicate;
    try {
        duplicate = storage().newestWithHash(hash);
    } catch (const StorageError &error) {
        m_list.noteCaptureNotStored(u"duplicate check failed: " + error.toString());
        return std::nullopt;
    }
    if (duplicate) {
        if (std::optional<AddOutcome> moved = moveDuplicateToTop(*duplicate, hash))
            return moved;
    }
    QString writeFailure;
    const std::optional<Materialized> materialized
        = materialize(content, storage().filesDir(), &writeFailure);
    if (!materialized) {
        if (!writeFailure.isEmpty())
            m_list.noteCaptureNotStored(writeFailure);
        return std::nullopt;
    }

    const CapturedContent::Text *text = content.asText();
    const Storage::NewItem row { .type = materialized->type,
                                 .content = text ? text->decoded() : materialized->content,
                                 .preview = materialized->preview,
                                 .hash = hash,
                                 .createdAt = m_list.model().now(),
                                 .appBundleID = source.appBundleID,
                                 .appName = source.appName };
    ItemId id;
    try {
        const StorageError::LogDeferral deferral;
        if (m_addMayWait) {
            // A copy the user made may wait in line: it never holds the interface for a lock.
            Storage::WriteNow write(storage(), userWriteWaitMs());
            id = storage().insert(row);
            write.commit();
        } else {
            id = storage().insert(row);
        }
    } catch (const StorageError &error) {
        // No row will ever point at the attachment: a broken database must not fill the disk
        // with orphaned files, one per copy.
        if (historyRows::isAttachmentType(row.type))
            QFile::remove(row.content);
        if (m_addMayWait) {
            m_addWait = captureWait::causeOf(error, storage().filesDir());
            if (m_addWait != CaptureWait::none)
                return std::nullopt;
        }
        m_list.noteCaptureNotStored(u"insert failed: " + error.toString());
        return std::nullopt;
    }
    return recordInserted(row, id, false);
}

HistoryModel::AddOrWait CaptureRecorder::addOrWait(const CapturedContent &content,
                                                   const SourceApp &source,
                                                   CaptureDone whenWritten)
{
    // Nothing overtakes the copies and moves that wait or are being written.
    if (isIdle()) {
        m_addMayWait = true;
        m_addWait = CaptureWait::none;
        std::optional<AddOutcome> outcome = add(content, source);
        m_addMayWait = false;
        if (outcome || m_addWait == CaptureWait::none)
            return { .outcome = std::move(outcome) };
    }
    addInBackground(content, source, std::move(whenWritten));
    return { .waits = true };
}

template<typename Work, typename Apply>
void CaptureRecorder::runOnCaptureWorker(Work &&work, Apply &&apply)
{
    // The worker reaches nothing of this recorder but the context's address; the destructor waits
    // for it before the context goes.
    m_captureWorker.start([context = &m_context, work = std::forward<Work>(work),
                           apply = std::forward<Apply>(apply)]() mutable {
        auto result = work();
        // Delivered through the recorder's event queue: dropped if the recorder is gone by then.
        QMetaObject::invokeMethod(
            context, [apply = std::move(apply), result = std::move(result)] { apply(result); },
            Qt::QueuedConnection);
    });
}

void CaptureRecorder::addInBackground(const CapturedContent &content, const SourceApp &source,
                                      CaptureDone done)
{
    // The time the copy was made, whenever the database takes it.
    m_pendingCaptures.push_back(
        { withCleanedLink(content), source, std::move(done), m_list.model().now(), {}, false });
    startNextCapture();
}

int CaptureRecorder::userWriteWaitMs() const
{
    // The worker's connection is the only other writer of the program.
    constexpr int whileTheWorkerWrites = 1000;
    return isWriting() && wait() != CaptureWait::locked ? whileTheWorkerWrites : 0;
}

void CaptureRecorder::moveToTop(qsizetype index, bool alwaysRestoreHistory)
{
    ClipboardItem moved = m_list.items().at(index);
    m_list.removeAt(index);
    moved.createdAt = m_list.model().now();
    const bool restore = alwaysRestoreHistory || !moved.inHistory;
    moved.inHistory = true;
    writeOrQueueMove({ moved.id, moved.hash, moved.createdAt, restore });
    m_list.prepend(moved);
}

void CaptureRecorder::writeOrQueueMove(const RowMove &move)
{
    // Behind copies and moves in line: written in their order, on the worker.
    if (!isIdle()) {
        enqueueMove(move, CaptureWait::none);
        return;
    }
    try {
        // The worker is idle: a lock now is another program's, and the move waits in line.
        Storage::WriteNow write(storage(), 0);
        storage().moveToTop(move.id, move.createdAt, move.restoreHistory);
        write.commit();
    } catch (const StorageError &error) {
        if (Storage::isLockError(error))
            enqueueMove(move, CaptureWait::locked, error.toString());
        else
            m_list.noteWriteFailure("touch(id:date:)", error);
    }
}

void CaptureRecorder::enqueueMove(const RowMove &move, CaptureWait heldFor,
                                  const QString &failure)
{
    PendingCapture entry { {}, {}, {}, move.createdAt, move, false };
    if (heldFor != CaptureWait::none && isIdle()) {
        hold(std::move(entry), heldFor, failure);
        return;
    }
    m_pendingCaptures.push_back(std::move(entry));
    startNextCapture();
}

qsizetype CaptureRecorder::waitingCount() const
{
    qsizetype copies = 0;
    m_backlog.forEach([&](const PendingCapture &entry) {
        if (!entry.move)
            ++copies;
    });
    return copies;
}

qsizetype CaptureRecorder::unwrittenCopyCount() const
{
    if (m_backlog.cause() == CaptureWait::none)
        return 0;
    qsizetype copies = waitingCount();
    for (const PendingCapture &entry : m_pendingCaptures) {
        if (!entry.move)
            ++copies;
    }
    return copies;
}

void CaptureRecorder::forgetMoves()
{
    const auto isMove = [](const PendingCapture &entry) { return entry.move.has_value(); };
    // The one being written goes its way.
    for (auto it = m_pendingCaptures.begin() + (m_captureRunning ? 1 : 0);
         it != m_pendingCaptures.end();)
        it = isMove(*it) ? m_pendingCaptures.erase(it) : it + 1;
    m_backlog.keepOnly([&](const PendingCapture &entry) { return !isMove(entry); });
    if (m_backlog.isEmpty() && m_backlog.cause() != CaptureWait::none) {
        m_backlog.clear();
        m_list.model().setDatabaseUnavailable(false);
        Q_EMIT m_list.model().captureWaitChanged(CaptureWait::none);
    }
}

void CaptureRecorder::startNextCapture()
{
    // At quit the line is written by writeLineBeforeQuit() alone.
    if (!m_quitDeadline)
        startNext(false);
}

void CaptureRecorder::startNext(bool now)
{
    if (m_captureRunning)
        return;
    if (!m_backlog.isEmpty()) {
        // Nothing overtakes the copies and moves that wait.
        while (!m_pendingCaptures.empty()) {
            const qsizetype bytes = m_pendingCaptures.front().move
                ? qsizetype(sizeof(RowMove))
                : heldBytes(m_pendingCaptures.front().content);
            const bool move = m_pendingCaptures.front().move.has_value();
            m_backlog.append(std::move(m_pendingCaptures.front()), bytes);
            m_pendingCaptures.pop_front();
            qCInfo(lcStorage).noquote()
                << QStringLiteral("a %1 waits for the database (%2 waiting)")
                       .arg(move ? QStringLiteral("move to the top") : QStringLiteral("copy"))
                       .arg(m_backlog.size());
        }
        if ((!now && !m_backlog.retryDue()) || m_backlog.isEmpty())
            return;
        m_pendingCaptures.push_back(m_backlog.takeFront());
    }
    if (m_pendingCaptures.empty())
        return;
    if (const std::optional<RowMove> move = m_pendingCaptures.front().move) {
        m_captureRunning = true;
        writeMove(*move);
        return;
    }
    if (refusedFileList(m_pendingCaptures.front().content)) {
        finishCapture(std::nullopt);
        return;
    }
    if (!m_list.ensureDatabaseFileExists()) {
        finishCapture(std::nullopt);
        return;
    }
    m_captureRunning = true;
    m_mergedDuringCapture = false;
    writeCapture(std::nullopt);
}

int CaptureRecorder::busyWaitMs() const
{
    constexpr int usual = Storage::Inserter::defaultBusyWaitMs;
    if (!m_quitDeadline)
        return usual;
    return int(std::clamp<qint64>(m_quitDeadline->remainingTime(), 0, usual));
}

void CaptureRecorder::writeMove(const RowMove &move)
{
    runOnCaptureWorker(
        [move, inserter = m_inserter, openCount = storage().openCount(),
         filesDir = storage().filesDir(), gate = storage().restoreGate(),
         waitMs = busyWaitMs()]() -> WrittenCapture {
            const Storage::RestoreGate::Pass pass(*gate);
            if (pass.storageClosed())
                return { .closedForRestore = true };
            try {
                const StorageError::LogDeferral deferral;
                inserter->setBusyWait(waitMs);
                inserter->moveToTop(move.id, move.hash, move.createdAt, move.restoreHistory,
                                    openCount);
                return { .moved = true };
            } catch (const StorageError &error) {
                return { .failure = error.toString(),
                         .wait = captureWait::causeOf(error, filesDir) };
            }
        },
        [this](const WrittenCapture &written) { onCaptureWritten(written); });
}

void CaptureRecorder::writeCapture(const std::optional<ContentHash> &knownNew)
{
    const PendingCapture &capture = m_pendingCaptures.front();
    Storage::NewItem base;
    base.createdAt = capture.madeAt;
    base.appBundleID = capture.source.appBundleID;
    base.appName = capture.source.appName;
    // The hash, the duplicate check and the write in one step of the worker: every capture before
    // this one is recorded, so the database holds what add() would look for.
    runOnCaptureWorker(
        [content = capture.content, base = std::move(base), knownNew,
         filesDir = storage().filesDir(), inserter = m_inserter,
         openCount = storage().openCount(), gate = storage().restoreGate(),
         waitMs = busyWaitMs()]() -> WrittenCapture {
            // Held until the row is in, so a restore never moves the folder under this write.
            const Storage::RestoreGate::Pass pass(*gate);
            if (pass.storageClosed())
                return { .closedForRestore = true };
            inserter->setBusyWait(waitMs);
            Storage::NewItem row = base;
            row.hash = knownNew ? *knownNew : ContentHasher::hash(content);
            if (!knownNew) {
                try {
                    const StorageError::LogDeferral deferral;
                    if (const std::optional<ItemId> found
                        = inserter->newestWithHash(row.hash, openCount)) {
                        // Written here like a new row: a lock of another program then keeps
                        // the copy waiting in line instead of holding the GUI thread. A row
                        // moved later than this copy was made keeps its time.
                        inserter->moveToTop(*found, row.hash, row.createdAt, openCount);
                        return { .hash = row.hash,
                                 .duplicateOf = found,
                                 .movedToTopAt = row.createdAt };
                    }
                } catch (const StorageError &error) {
                    return { .failure = u"duplicate check failed: " + error.toString(),
                             .wait = captureWait::causeOf(error, filesDir) };
                }
            }
            QString writeFailure;
            std::optional<Materialized> materialized
                = materialize(content, filesDir, &writeFailure);
            if (!materialized) {
                return { .failure = writeFailure,
                         .wait = writeFailure.isEmpty()
                             ? CaptureWait::none
                             : captureWait::causeOfFileWrite(filesDir, heldBytes(content)) };
            }
            row.type = materialized->type;
            row.content = materialized->content;
            row.preview = materialized->preview;
            try {
                const StorageError::LogDeferral deferral;
                const CapturedContent::Text *text = content.asText();
                if (!text || !text->isUndecoded()) {
                    const ItemId id = inserter->insert(row, SearchText::of(row.searchParts()),
                                                       openCount, text ? text->utf8 : QByteArray());
                    return { .row = row, .id = id };
                }
                // A huge text goes in as its UTF-8 and is decoded (twice its size) only after
                // the database has let go of its own copy of the row.
                Storage::NewItem head = row;
                head.content = std::exchange(materialized->searchHead, QString());
                const QString searchBlob = SearchText::of(head.searchParts());
                head = {};
                const ItemId id = inserter->insert(row, searchBlob, openCount, text->utf8);
                row.content = text->decoded();
                return { .row = row, .id = id };
            } catch (const StorageError &error) {
                // No row will ever point at the attachment (see add()).
                if (historyRows::isAttachmentType(row.type))
                    QFile::remove(row.content);
                return { .row = row,
                         .failure = error.toString(),
                         .wait = captureWait::causeOf(error, filesDir) };
            }
        },
        [this](const WrittenCapture &written) { onCaptureWritten(written); });
}

void CaptureRecorder::onCaptureWritten(const WrittenCapture &written)
{
    if (written.closedForRestore) {
        qCInfo(lcStorage) << "capture skipped: db is closed for restore";
        finishCapture(std::nullopt);
        return;
    }
    if (written.wait != CaptureWait::none) {
        holdCapture(written);
        return;
    }
    if (const std::optional<RowMove> move = m_pendingCaptures.front().move) {
        if (!written.moved) {
            qCWarning(lcStorage).noquote() << u"touch(id:date:) failed: " + written.failure;
            m_list.model().setDatabaseUnavailable(true);
        } else if (m_pendingCaptures.front().kept) {
            // A move of an earlier run: the list has the row as it was before it.
            const qsizetype index = m_list.indexOf(move->id);
            if (index >= 0 && m_list.items().at(index).hash == move->hash)
                m_list.placeByTime(index, move->createdAt);
        }
        finishCapture(std::nullopt, written.moved);
        return;
    }
    if (written.duplicateOf) {
        if (std::optional<AddOutcome> moved = moveDuplicateToTop(
                *written.duplicateOf, written.hash, written.movedToTopAt))
            finishCapture(moved);
        else
            writeCapture(written.hash); // gone from the list meanwhile: stored anew
        return;
    }
    if (!written.row) {
        // Refused content leaves no failure; an attachment that could not be written does.
        if (!written.failure.isEmpty())
            m_list.noteCaptureNotStored(written.failure);
        finishCapture(std::nullopt);
        return;
    }
    if (!written.id) {
        m_list.noteCaptureNotStored(u"insert failed: " + written.failure);
        finishCapture(std::nullopt);
        return;
    }
    finishCapture(recordInserted(*written.row, *written.id, true));
}

void CaptureRecorder::holdCapture(const WrittenCapture &written)
{
    PendingCapture entry = std::move(m_pendingCaptures.front());
    m_pendingCaptures.pop_front();
    m_captureRunning = false;
    hold(std::move(entry), written.wait, written.failure);
}

void CaptureRecorder::hold(PendingCapture entry, CaptureWait cause, const QString &failure)
{
    const CaptureWait before = m_backlog.cause();
    const bool move = entry.move.has_value();
    const qsizetype bytes
        = move ? qsizetype(sizeof(RowMove)) : heldBytes(entry.content);
    const int delayMs = m_backlog.retryDelayMs();
    m_backlog.holdFront(std::move(entry), bytes, cause);
    if (m_quitDeadline)
        m_refusedAtQuit = true;
    const QString line
        = QStringLiteral("%1 wait: %2 (%3); tried again in %4 ms")
              .arg(move ? QStringLiteral("moves to the top") : QStringLiteral("captures"),
                   captureWait::describe(cause), failure)
              .arg(delayMs);
    // One line at warning level per wait and cause, the retries below it.
    if (before != cause)
        qCWarning(lcStorage).noquote() << line;
    else
        qCDebug(lcStorage).noquote() << line;
    m_list.model().setDatabaseUnavailable(true);
    if (before != cause)
        Q_EMIT m_list.model().captureWaitChanged(cause);
    startNextCapture();
}

void CaptureRecorder::noteCaptureStored()
{
    const qsizetype waited = m_backlog.size();
    if (!m_backlog.noteWritten()) {
        if (waited > 0)
            qCInfo(lcStorage).noquote()
                << QStringLiteral("a waiting write is stored (%1 still waiting)").arg(waited);
        return;
    }
    Logging::notice(
        lcStorage,
        QStringLiteral("the database takes writes again: the waiting copies are stored"));
    if (m_dropped > 0) {
        qCWarning(lcStorage).noquote()
            << QStringLiteral("%1 of the copies made while the database refused them could not be "
                              "kept")
                   .arg(m_dropped);
        m_dropped = 0;
    }
    m_list.model().setDatabaseUnavailable(false);
    Q_EMIT m_list.model().captureWaitChanged(CaptureWait::none);
}

void CaptureRecorder::finishCapture(const std::optional<AddOutcome> &outcome, bool stored)
{
    if (outcome || stored)
        noteCaptureStored();
    PendingCapture &front = m_pendingCaptures.front();
    // The program is ending: nothing of it is shown any more.
    CaptureDone done = m_quitDeadline ? CaptureDone() : std::move(front.done);
    const bool large = !front.move && heldBytes(front.content) >= kLargeCaptureBytes;
    const bool kept = front.kept;
    m_pendingCaptures.pop_front();
    m_captureRunning = false;
    if (done)
        done(outcome);
    if (kept)
        noteKeptDone();
    if (large) {
        // The reading, the database's copy of the row and the decoding each took the size of
        // the content again; freed now, they would stay with the process for good. Handed back
        // on the worker (a trim of a large heap takes milliseconds), once this event, which
        // still holds the stored row, has ended.
        QTimer::singleShot(0, &m_context, [this] { m_captureWorker.start(returnFreedMemory); });
    }
    startNextCapture();
}

void CaptureRecorder::noteKeptDone()
{
    if (--m_keptLeft == 0 && m_keptWritten)
        std::exchange(m_keptWritten, {})();
}

bool CaptureRecorder::writeLineBeforeQuit(int budgetMs)
{
    m_quitDeadline = QDeadlineTimer(budgetMs);
    m_backlog.stopRetrying();
    for (;;) {
        if (m_captureRunning) {
            if (!m_captureWorker.waitForDone(int(m_quitDeadline->remainingTime()))) {
                // Still waiting for the lock (or writing a huge text): the write is ended, and
                // the entry stays in line.
                m_inserter->interrupt();
                m_captureWorker.waitForDone();
            }
            // No event loop runs any more: the step's result is taken from the queue here.
            QCoreApplication::sendPostedEvents(&m_context, QEvent::MetaCall);
            if (m_captureRunning)
                return false;
            continue;
        }
        if (isIdle())
            return true;
        if (m_refusedAtQuit || m_quitDeadline->hasExpired())
            return false;
        startNext(true);
        if (!m_captureRunning && !isIdle() && m_pendingCaptures.empty())
            return false;
    }
}

QList<KeptWrites::Entry> CaptureRecorder::takeLineForKeeping()
{
    QList<KeptWrites::Entry> entries;
    const auto keep = [&](const PendingCapture &entry) {
        KeptWrites::Entry kept;
        kept.madeAt = entry.madeAt;
        if (entry.move) {
            kept.movedId = entry.move->id;
            kept.movedHash = entry.move->hash;
            kept.restoreHistory = entry.move->restoreHistory;
        } else {
            kept.copy = entry.content;
            kept.appBundleID = entry.source.appBundleID;
            kept.appName = entry.source.appName;
        }
        entries.append(std::move(kept));
    };
    // The backlog's entries are older than those not given to the worker yet.
    m_backlog.forEach(keep);
    for (const PendingCapture &entry : m_pendingCaptures)
        keep(entry);
    m_backlog.clear();
    m_pendingCaptures.clear();
    m_keptLeft = 0;
    m_keptWritten = {};
    return entries;
}

void CaptureRecorder::takeKept(const QList<KeptWrites::Entry> &entries, CaptureDone done,
                               std::function<void()> written)
{
    if (entries.isEmpty()) {
        if (written)
            written();
        return;
    }
    // Older than anything copied since the start: first in line.
    std::deque<PendingCapture> line;
    for (const KeptWrites::Entry &entry : entries) {
        if (entry.isMove()) {
            line.push_back({ {},
                             {},
                             {},
                             entry.madeAt,
                             RowMove { entry.movedId, entry.movedHash, entry.madeAt,
                                                     entry.restoreHistory },
                             true });
        } else {
            line.push_back({ withCleanedLink(*entry.copy),
                             SourceApp { entry.appBundleID, entry.appName },
                             done,
                             entry.madeAt,
                             {},
                             true });
        }
    }
    m_keptLeft += qsizetype(line.size());
    m_keptWritten = std::move(written);
    const bool running = m_captureRunning;
    if (running) {
        // Behind the one being written, before the rest.
        PendingCapture current = std::move(m_pendingCaptures.front());
        m_pendingCaptures.pop_front();
        line.push_front(std::move(current));
    }
    for (PendingCapture &entry : m_pendingCaptures)
        line.push_back(std::move(entry));
    m_pendingCaptures = std::move(line);
    startNextCapture();
}

} // namespace mopsel
