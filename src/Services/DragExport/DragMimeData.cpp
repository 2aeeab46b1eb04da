// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/DragExport/DragMimeData.h"

#include <QStringView>

#include "Core/Store/DragTemp.h"
#include "Core/Store/PrivateTemp.h"
#include "Core/Support/Logging.h"
#include "Platform/Pasteboard.h"

namespace mopsel {

DragMimeData::DragMimeData(QList<DragEntry> entries, bool panelOnly)
    : m_entries(std::move(entries))
    , m_panelOnly(panelOnly)
{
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
    QStringList types;
    if (!m_panelOnly) {
        if (offersFiles())
            types.append(PasteboardType::UriList);
        if (!plainText().isEmpty()) {
            types.append(PasteboardType::PlainTextUtf8);
            types.append(PasteboardType::PlainText);
        }
        if (rtf())
            types.append(PasteboardType::Rtf);
    }
    types.append(itemIDsType);
    return types;
}

bool DragMimeData::hasFormat(const QString &mimeType) const
{
    return formats().contains(mimeType);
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

QString DragMimeData::plainText() const
{
    QStringList texts;
    for (const DragEntry &entry : m_entries) {
        for (const DragWriter &writer : entry.writers) {
            if (!writer.text.isEmpty())
                texts.append(writer.text);
        }
    }
    return texts.join(QLatin1Char('\n'));
}

QList<QUrl> DragMimeData::fileURLs() const
{
    if (m_files)
        return *m_files;
    QList<QUrl> urls;
    std::optional<QString> folder;
    for (const DragEntry &entry : m_entries) {
        for (const DragWriter &writer : entry.writers) {
            switch (writer.kind) {
            case DragWriter::Kind::fileURL:
                urls.append(QUrl::fromLocalFile(writer.path));
                break;
            case DragWriter::Kind::readableImage:
                urls.append(QUrl::fromLocalFile(DragTemp::prettyDragPath(entry.item)));
                break;
            case DragWriter::Kind::promise: {
                if (!folder)
                    folder = PrivateTemp::folderPath(DragTemp::folderName.toString());
                if (!folder) {
                    qCCritical(lcUi) << "file promise write failed: no private drag folder";
                    break;
                }
                const auto written = TextDragExport::writePromisedFile(*writer.plan, *folder);
                if (written)
                    urls.append(QUrl::fromLocalFile(*written));
                break;
            }
            case DragWriter::Kind::plainString:
                break;
            }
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
        const QString text = plainText();
        return text.isEmpty() ? QVariant() : QVariant(text.toUtf8());
    }
    if (mimeType == PasteboardType::Rtf) {
        if (std::optional<QByteArray> bytes = rtf())
            return *bytes;
    }
    return {};
}

} // namespace mopsel
