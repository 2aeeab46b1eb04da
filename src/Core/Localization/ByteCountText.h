// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

namespace mopsel {

// Sizes of files as the backup texts show them: decimal units (1 KB = 1,000 bytes), whole
// kilobytes, one decimal for megabytes and two for larger units, in the interface language.
namespace ByteCountText {

// "Zero KB", "1 byte", "999 bytes", "12 KB", "3.4 MB", "1.25 GB".
QString fileStyle(qint64 bytes);
// The same in English whatever the interface language (for log lines).
QString fileStyleEnglish(qint64 bytes);

} // namespace ByteCountText
} // namespace mopsel
