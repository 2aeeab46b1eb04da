// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Services/Backup/ZipArchiveWriter.h"

// The libzip side of ZipArchiveWriter, which the rest of the program goes through.
namespace mopsel::LibzipWriter {

// ZipArchiveWriter::write over libzip.
Result<qint64, ZipArchiveWriter::Error> write(const QString &destination,
                                              const QList<ZipArchiveWriter::Entry> &entries,
                                              const ZipArchiveWriter::Options &options);

// libzip's text for a cancelled archive.
QString cancelledMessage();

} // namespace mopsel::LibzipWriter
