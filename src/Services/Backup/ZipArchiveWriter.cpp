// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/Backup/ZipArchiveWriter.h"

#include "Services/Backup/LibzipWriter.h"

namespace mopsel::ZipArchiveWriter {

QString cancelledMessage()
{
    return LibzipWriter::cancelledMessage();
}

Result<qint64, Error> write(const QString &destination, const QList<Entry> &entries,
                            const Options &options)
{
    return LibzipWriter::write(destination, entries, options);
}

} // namespace mopsel::ZipArchiveWriter
