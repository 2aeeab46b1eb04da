// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Null/NullPlatform.h"

#include <QLoggingCategory>

// Stands in for a system clipboard with one payload held in memory. A write replaces that payload,
// clears the copy mark and raises the change count; the readers answer from the same payload.
Q_LOGGING_CATEGORY(lcNullClipboard, "mopsel.clipboard")

namespace mopsel {

NullPasteboard::NullPasteboard()
{
    qCWarning(lcNullClipboard) << "no X11 display: the clipboard of other programs is not watched";
}

QStringList NullPasteboard::types() const
{
    QStringList types;
    for (const auto &format : m_content.formats)
        types.append(format.first);
    return types;
}

std::optional<QByteArray> NullPasteboard::data(const QString &type) const
{
    return m_content.value(type);
}

// The UTF-8 entry wins when both text types are held, and either one is decoded as UTF-8.
std::optional<QString> NullPasteboard::string() const
{
    if (auto bytes = m_content.value(PasteboardType::PlainTextUtf8))
        return QString::fromUtf8(*bytes);
    if (auto bytes = m_content.value(PasteboardType::PlainText))
        return QString::fromUtf8(*bytes);
    return std::nullopt;
}

void NullPasteboard::write(const PasteboardPayload &payload)
{
    m_content = payload;
    // writeAsCopy() sets this flag after calling write(), so clearing it here does not undo the
    // mark.
    m_isCopy = false;
    ++m_changeCount;
}

void NullPasteboard::releaseHeld(const PasteboardPayload &finalFormats)
{
    // Nobody else reads this clipboard, so nobody waited: only the data is brought up to date.
    for (const auto &[type, bytes] : finalFormats.formats) {
        // A type that is not held is not added, and the change count stays as it was.
        if (m_content.value(type))
            m_content.set(type, bytes);
    }
}

} // namespace mopsel
