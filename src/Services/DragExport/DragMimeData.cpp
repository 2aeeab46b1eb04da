// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/DragExport/DragMimeData.h"

#include <memory>
#include <utility>
#include <variant>

#include <QStringView>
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

// Runs `work` on the file-promise threads. The future is a standard one: waiting for it never runs
// the work on the waiting thread, as waiting for a Qt future of the pool may.
template<typename Work>
auto onFilePromiseThread(Work work) -> std::shared_future<decltype(work())>
{
    auto task = std::make_shared<std::packaged_task<decltype(work())()>>(std::move(work));
    std::shared_future<decltype(work())> result = task->get_future().share();
    filePromisePool().start([task] { (*task)(); });
    return result;
}

} // namespace

DragMimeData::DragMimeData(QList<DragEntry> entries, bool panelOnly)
    : m_entries(std::move(entries))
    , m_panelOnly(panelOnly)
{
    bool offersText = false;
    for (const DragEntry &entry : std::as_const(m_entries)) {
        for (const DragWriter &writer : entry.writers) {
            offersText = offersText || !writer.text.isEmpty();
            if (writer.kind == DragWriter::Kind::promise && !writer.plan && !m_panelOnly) {
                m_pendingPlans.push_back(onFilePromiseThread([item = entry.item] {
                    std::optional<TextDragExport::Plan> plan = TextDragExport::textPlan(item);
                    // The writer offers the text itself; the plan keeps only the file's bytes.
                    if (plan)
                        plan->plainText.clear();
                    return plan;
                }));
            }
        }
    }
    if (!m_panelOnly) {
        if (offersFiles())
            m_formats.append(PasteboardType::UriList);
        if (offersText) {
            m_formats.append(PasteboardType::PlainTextUtf8);
            m_formats.append(PasteboardType::PlainText);
        }
        if (rtf())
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

std::optional<QByteArray> DragMimeData::rtf() const
{
    if (m_entries.size() != 1)
        return std::nullopt;
    for (const DragWriter &writer : m_entries.front().writers) {
        if (writer.plan && writer.plan->rtfData)
            return writer.plan->rtfData;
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
    if (!m_plainText) {
        QByteArrayList texts;
        for (const DragEntry &entry : m_entries) {
            for (const DragWriter &writer : entry.writers) {
                if (!writer.text.isEmpty())
                    texts.append(writer.text.utf8Bytes());
            }
        }
        // One text is handed on as the item holds it, not copied.
        m_plainText = texts.size() == 1 ? texts.front() : texts.join('\n');
    }
    return *m_plainText;
}

QString DragMimeData::plainText() const
{
    return QString::fromUtf8(plainTextUtf8());
}

QList<QUrl> DragMimeData::fileURLs() const
{
    if (m_files)
        return *m_files;
    using Written = std::optional<QString>;
    // Each part in order: a path known at once, or a text file being written.
    std::vector<std::variant<QString, std::shared_future<Written>>> parts;
    std::optional<QString> folder;
    size_t pending = 0;
    for (const DragEntry &entry : m_entries) {
        for (const DragWriter &writer : entry.writers) {
            switch (writer.kind) {
            case DragWriter::Kind::fileURL:
                parts.emplace_back(writer.path);
                break;
            case DragWriter::Kind::readableImage:
                parts.emplace_back(DragTemp::prettyDragPath(entry.item));
                break;
            case DragWriter::Kind::promise: {
                std::optional<PlanFuture> plan;
                if (!writer.plan && pending < m_pendingPlans.size())
                    plan = m_pendingPlans.at(pending++);
                if (!folder)
                    folder = PrivateTemp::folderPath(DragTemp::folderName.toString());
                if (!folder) {
                    qCCritical(lcUi) << "file promise write failed: no private drag folder";
                    break;
                }
                parts.emplace_back(
                    onFilePromiseThread([known = writer.plan, plan, target = *folder]() -> Written {
                        std::optional<TextDragExport::Plan> chosen = known;
                        if (!chosen && plan)
                            chosen = plan->get();
                        if (!chosen)
                            return std::nullopt;
                        const auto written = TextDragExport::writePromisedFile(*chosen, target);
                        return written ? Written(*written) : std::nullopt;
                    }));
                break;
            }
            case DragWriter::Kind::plainString:
                break;
            }
        }
    }
    // The receiver's request waits for the files it was promised.
    QList<QUrl> urls;
    for (const auto &part : parts) {
        if (const auto *path = std::get_if<QString>(&part)) {
            urls.append(QUrl::fromLocalFile(*path));
        } else if (const Written written = std::get<1>(part).get()) {
            urls.append(QUrl::fromLocalFile(*written));
        }
    }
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
        const QByteArray &text = plainTextUtf8();
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    if (mimeType == PasteboardType::Rtf) {
        if (std::optional<QByteArray> bytes = rtf())
            return *bytes;
    }
    return {};
}

} // namespace mopsel
