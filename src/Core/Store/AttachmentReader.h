// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include "Core/Model/ClipboardItem.h"
#include "Core/Support/Result.h"

namespace mopsel {

class Storage;

// The one way the store reads the files that its rows name as their own (the rich text and image
// attachments) to hand them to another program: through the clipboard, as a readable copy, or
// saved elsewhere. A damaged or restored database could name any file of the user there (a
// private key), so a path outside the storage's attachment folder is refused and logged, and no
// file larger than maxBytes is read into memory. Created by the store; a copy of the storage's
// folder name, so any thread, and it may outlive the storage (a drag's plans made on a worker).
class AttachmentReader
{
public:
    static constexpr qint64 maxBytes = qint64(256) * 1024 * 1024;

    enum class Failure {
        // The row names a file outside the attachment folder (logged).
        foreign,
        // Missing, not a regular file, or unreadable.
        unreadable,
        // Larger than maxBytes.
        tooLarge,
    };

    explicit AttachmentReader(const Storage &storage);

    // The attachment's bytes.
    Result<QByteArray, Failure> read(const ClipboardItem &item) const;
    // The attachment's size, after the same checks as read(), for callers that hand on the file
    // itself rather than its bytes.
    Result<qint64, Failure> check(const ClipboardItem &item) const;

private:
    // The checked descriptor of the item's own attachment, and its size.
    Result<int, Failure> open(const ClipboardItem &item, qint64 *size) const;

    QString m_filesDir;
};

} // namespace mopsel
