// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/DragExport/DragMimeData.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QStringView>
#include <QThread>
#include <QThreadPool>

#include "Core/Store/DragTemp.h"
#include "Core/Store/PrivateTemp.h"
#include "Core/Support/Logging.h"
#include "Platform/Pasteboard.h"

namespace mopsel {

namespace {

// The threads on which text files are planned and written, away from the user interface.
QThreadPool &filePromisePool()
{
    static QThreadPool *pool = [] {
        auto *threads = new QThreadPool;
        threads->setObjectName(QStringLiteral("mopsel.file-promise"));
        threads->setMaxThreadCount(2);
        return threads;
    }();
    return *pool;
}

// Wakes the GUI thread's event loop, so that a request waiting there sees the work done.
void wakeGuiThread()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [] {}, Qt::QueuedConnection);
}

// Runs `work` on the file-promise threads. The future is a standard one: waiting for it never runs
// the work on the waiting thread, as waiting for a Qt future of the pool may.
template<typename Work>
auto onFilePromiseThread(Work work) -> std::shared_future<decltype(work())>
{
    auto task = std::make_shared<std::packaged_task<decltype(work())()>>(std::move(work));
    std::shared_future<decltype(work())> result = task->get_future().share();
    filePromisePool().start([task] {
        (*task)();
        wakeGuiThread();
    });
    return result;
}

template<typename T> bool isReady(const std::shared_future<T> &future)
{
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Waits until `ready` while the GUI thread's event loop goes on (painting, timers, other
// programs' requests), user input aside: a receiver's request on the GUI thread must not freeze
// the panel for as long as a file takes to be written.
template<typename Ready> void waitWithEventsRunning(Ready ready)
{
    if (ready())
        return;
    if (QCoreApplication::instance() == nullptr
        || QThread::currentThread() != QCoreApplication::instance()->thread()) {
        while (!ready())
            QThread::msleep(1);
        return;
    }
    QEventLoop loop;
    while (!ready())
        loop.processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
}

} // namespace

// The files of the first request for them: a path known at once, or one being made, per part.
struct DragMimeData::MakingFiles
{
    // The end of a readable image copy, reported once, on the GUI thread.
    struct CopyEnd
    {
        CopyEnd(DragTemp::PendingCopy pending, bool isSeparate)
            : copy(std::move(pending))
            , separate(isSeparate)
        {
        }
        void report(bool filled)
        {
            if (reported)
                return;
            reported = true;
            if (separate)
                DragTemp::separateCopyFinished(copy, filled);
            else
                DragTemp::copyFinished(copy, filled);
        }

        const DragTemp::PendingCopy copy;
        const bool separate;
        bool reported = false;
    };
    struct Part
    {
        QString path;
        // Set while the file is being made: its path once whole, nothing when it failed.
        std::optional<std::shared_future<std::optional<QString>>> made;
        std::shared_ptr<CopyEnd> copyEnd;
    };
    std::vector<Part> parts;

    bool ready() const
    {
        return std::all_of(parts.cbegin(), parts.cend(),
                           [](const Part &part) { return !part.made || isReady(*part.made); });
    }
};

DragMimeData::DragMimeData(QList<DragEntry> entries, const AttachmentReader &attachments,
                           bool panelOnly)
    : m_entries(std::move(entries))
    , m_attachments(attachments)
    , m_panelOnly(panelOnly)
{
    bool offersText = false;
    qsizetype textBytes = 0;
    m_plans.resize(size_t(m_entries.size()));
    for (qsizetype e = 0; e < m_entries.size(); ++e) {
        const DragEntry &entry = m_entries.at(e);
        std::vector<std::optional<PlanFuture>> &plans = m_plans.at(size_t(e));
        plans.resize(size_t(entry.writers.size()));
        for (qsizetype w = 0; w < entry.writers.size(); ++w) {
            const DragWriter &writer = entry.writers.at(w);
            offersText = offersText || !writer.text.isEmpty();
            textBytes += writer.text.utf8Bytes().size();
            if (writer.kind != DragWriter::Kind::promise || writer.plan || m_panelOnly)
                continue;
            plans.at(size_t(w)) = onFilePromiseThread(
                [item = entry.item, reader = m_attachments,
                 keepText = writer.textFromPlan]() -> std::optional<TextDragExport::Plan> {
                    std::optional<TextDragExport::Plan> plan = TextDragExport::plan(item, reader);
                    // A text's writer offers the text itself; the plan keeps only the file's
                    // bytes.
                    if (plan && !keepText)
                        plan->plainText.clear();
                    return plan;
                });
        }
    }
    // A single rich-text card also offers its RTF, read with its plan.
    if (m_entries.size() == 1) {
        for (const DragWriter &writer : m_entries.front().writers) {
            if (writer.kind == DragWriter::Kind::promise
                && ((writer.plan && writer.plan->rtfData)
                    || (!writer.plan && m_entries.front().item.type == ItemType::rtf)))
                m_offersRtf = true;
        }
    }
    if (!m_panelOnly) {
        if (offersFiles())
            m_formats.append(PasteboardType::UriList);
        if (offersText && textBytes > longestOfferedTextBytes) {
            // Qt hands a drag's data to the receiver in one X request, which the X server refuses
            // past its bound by breaking the connection, and the program with it. Such a text
            // goes as its file alone.
            qCInfo(lcUi).noquote() << QStringLiteral("drag: a text of %1 bytes is offered as a "
                                                     "file only")
                                          .arg(textBytes);
            offersText = false;
        }
        if (offersText) {
            m_formats.append(PasteboardType::PlainTextUtf8);
            m_formats.append(PasteboardType::PlainText);
        }
        if (m_offersRtf)
            m_formats.append(PasteboardType::Rtf);
    }
    m_formats.append(itemIDsType);
}

DragMimeData::~DragMimeData() = default;

bool DragMimeData::offersFiles() const
{
    for (const DragEntry &entry : m_entries) {
        for (const DragWriter &writer : entry.writers) {
            if (writer.kind != DragWriter::Kind::plainString)
                return true;
        }
    }
    return false;
}

std::optional<TextDragExport::Plan> DragMimeData::planOf(qsizetype entry, qsizetype writer) const
{
    const DragWriter &own = m_entries.at(entry).writers.at(writer);
    if (own.plan)
        return own.plan;
    const std::optional<PlanFuture> &made = m_plans.at(size_t(entry)).at(size_t(writer));
    if (!made)
        return std::nullopt;
    // Copied before waiting: the drag may end while the request waits.
    const PlanFuture future = *made;
    waitWithEventsRunning([&future] { return isReady(future); });
    return future.get();
}

std::optional<QByteArray> DragMimeData::rtf() const
{
    if (!m_offersRtf)
        return std::nullopt;
    const QPointer<const DragMimeData> alive(this);
    for (qsizetype w = 0; w < m_entries.front().writers.size(); ++w) {
        const std::optional<TextDragExport::Plan> plan = planOf(0, w);
        if (!alive)
            return std::nullopt;
        if (plan && plan->rtfData)
            return plan->rtfData;
    }
    return std::nullopt;
}

QStringList DragMimeData::formats() const
{
    return m_formats;
}

bool DragMimeData::hasFormat(const QString &mimeType) const
{
    return m_formats.contains(mimeType);
}

QList<ItemId> DragMimeData::itemIDs() const
{
    QList<ItemId> ids;
    for (const DragEntry &entry : m_entries)
        ids.append(entry.item.id);
    return ids;
}

QByteArray DragMimeData::encodeIDs(const QList<ItemId> &ids)
{
    QByteArrayList parts;
    for (const ItemId id : ids)
        parts.append(QByteArray::number(id.value));
    return parts.join(',');
}

std::optional<QList<ItemId>> DragMimeData::decodeIDs(const QByteArray &bytes)
{
    QList<ItemId> ids;
    for (const QByteArray &part : bytes.split(',')) {
        bool ok = false;
        const qint64 value = part.toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        ids.append(ItemId { value });
    }
    return ids;
}

const QByteArray &DragMimeData::plainTextUtf8() const
{
    static const QByteArray none;
    if (m_plainText)
        return *m_plainText;
    const QPointer<const DragMimeData> alive(this);
    QByteArrayList texts;
    for (qsizetype e = 0; e < m_entries.size(); ++e) {
        const QList<DragWriter> &writers = m_entries.at(e).writers;
        for (qsizetype w = 0; w < writers.size(); ++w) {
            const DragWriter &writer = writers.at(w);
            if (writer.textFromPlan && !m_panelOnly) {
                const std::optional<TextDragExport::Plan> plan = planOf(e, w);
                if (!alive)
                    return none;
                if (plan && !plan->plainText.isEmpty()) {
                    texts.append(plan->plainText.toUtf8());
                    continue;
                }
            }
            if (!writer.text.isEmpty())
                texts.append(writer.text.toUtf8());
        }
    }
    // One text is handed on as the item holds it, not copied. A request that arrived while this
    // one waited may have joined the texts already.
    if (!m_plainText)
        m_plainText = texts.size() == 1 ? texts.front() : texts.join('\n');
    return *m_plainText;
}

QString DragMimeData::plainText() const
{
    return QString::fromUtf8(plainTextUtf8());
}

std::shared_ptr<DragMimeData::MakingFiles> DragMimeData::startFiles() const
{
    using Written = std::optional<QString>;
    auto making = std::make_shared<MakingFiles>();
    std::optional<QString> folder;
    for (qsizetype e = 0; e < m_entries.size(); ++e) {
        const DragEntry &entry = m_entries.at(e);
        for (qsizetype w = 0; w < entry.writers.size(); ++w) {
            const DragWriter &writer = entry.writers.at(w);
            switch (writer.kind) {
            case DragWriter::Kind::fileURL:
                making->parts.push_back({ writer.path, std::nullopt, nullptr });
                break;
            case DragWriter::Kind::readableImage: {
                // The name is taken here, where the names of earlier copies are remembered; the
                // bytes are copied on the file-promise threads.
                DragTemp::Readable readable = DragTemp::readableFile(entry.item);
                // The clipboard's copy of this image is still being filled on its own thread: a
                // receiver must never read half of it.
                if (readable.copying && !readable.copy)
                    readable = DragTemp::separateReadableFile(entry.item);
                if (readable.path.isEmpty()) {
                    qCWarning(lcUi) << "drag: no readable copy of the image; its file is not "
                                       "offered";
                    break;
                }
                DragTemp::keepForDrag(entry.item, readable.path);
                if (!readable.copy) {
                    making->parts.push_back({ readable.path, std::nullopt, nullptr });
                    break;
                }
                auto end
                    = std::make_shared<MakingFiles::CopyEnd>(*readable.copy, readable.separate);
                making->parts.push_back(
                    { readable.path, onFilePromiseThread([end]() -> Written {
                          const bool filled = DragTemp::fillCopy(end->copy);
                          // Reported on the GUI thread, where the names of copies are
                          // remembered: by the request that waited, or else here.
                          if (QCoreApplication *app = QCoreApplication::instance())
                              QMetaObject::invokeMethod(
                                  app, [end, filled] { end->report(filled); },
                                  Qt::QueuedConnection);
                          return filled ? Written(end->copy.target) : std::nullopt;
                      }),
                      end });
                break;
            }
            case DragWriter::Kind::promise: {
                if (!folder)
                    folder = PrivateTemp::folderPath(DragTemp::folderName.toString());
                if (!folder) {
                    qCCritical(lcUi) << "file promise write failed: no private drag folder";
                    break;
                }
                making->parts.push_back(
                    { QString(),
                      onFilePromiseThread([known = writer.plan,
                                           plan = m_plans.at(size_t(e)).at(size_t(w)),
                                           target = *folder]() -> Written {
                          std::optional<TextDragExport::Plan> chosen = known;
                          if (!chosen && plan)
                              chosen = plan->get();
                          if (!chosen)
                              return std::nullopt;
                          const auto written = TextDragExport::writePromisedFile(*chosen, target);
                          return written ? Written(*written) : std::nullopt;
                      }),
                      nullptr });
                break;
            }
            case DragWriter::Kind::plainString:
                break;
            }
        }
    }
    return making;
}

QList<QUrl> DragMimeData::fileURLs() const
{
    if (m_files)
        return *m_files;
    if (!m_making)
        m_making = startFiles();
    // The receiver's request waits for the files it was promised; the state is shared, so the
    // wait stays sound when the drag ends meanwhile.
    const std::shared_ptr<MakingFiles> making = m_making;
    const QPointer<const DragMimeData> alive(this);
    waitWithEventsRunning([&making] { return making->ready(); });
    QList<QUrl> urls;
    for (const MakingFiles::Part &part : making->parts) {
        const std::optional<QString> path = part.made ? part.made->get() : part.path;
        if (part.copyEnd)
            part.copyEnd->report(path.has_value());
        if (path)
            urls.append(QUrl::fromLocalFile(*path));
    }
    if (alive && !m_files)
        m_files = urls;
    return urls;
}

QVariant DragMimeData::retrieveData(const QString &mimeType, QMetaType type) const
{
    Q_UNUSED(type)
    if (mimeType == itemIDsType)
        return encodeIDs(itemIDs());
    if (m_panelOnly)
        return {};
    if (mimeType == PasteboardType::UriList) {
        if (!offersFiles())
            return {};
        QByteArray list;
        for (const QUrl &url : fileURLs())
            list += url.toEncoded() + "\r\n";
        return list;
    }
    if (mimeType == PasteboardType::PlainTextUtf8 || mimeType == PasteboardType::PlainText) {
        // A text too long to be offered as text is not given as such to whoever asks anyway.
        if (!m_formats.contains(mimeType))
            return {};
        // Copied: the drag may end while the text waits for a plan.
        const QByteArray text = plainTextUtf8();
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    if (mimeType == PasteboardType::Rtf) {
        if (std::optional<QByteArray> bytes = rtf())
            return *bytes;
    }
    return {};
}

} // namespace mopsel
