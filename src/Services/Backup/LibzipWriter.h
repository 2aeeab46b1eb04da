// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Services/Backup/ZipArchiveWriter.h"

// Part of the archive module (see Services/Modules/ArchiveModule.h): the program reaches it
// through ZipArchiveWriter, never by linking it.
namespace mopsel::LibzipWriter {

// ZipArchiveWriter::write over libzip.
Result<qint64, ZipArchiveWriter::Error> write(const QString &destination,
                                              const QList<ZipArchiveWriter::Entry> &entries,
                                              const ZipArchiveWriter::Options &options);

// libzip's text for a cancelled archive.
QString cancelledMessage();

} // namespace mopsel::LibzipWriter
