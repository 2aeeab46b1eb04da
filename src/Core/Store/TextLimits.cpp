// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Store/TextLimits.h"

#include <QByteArray>

namespace mopsel::TextLimits {

namespace {

// An unset variable reads as an empty array, which fails to parse, so unset, unparsable, zero and
// negative values all give the fallback; "1024" gives 1024.
qsizetype fromEnvironment(const char *name, qsizetype fallback)
{
    bool ok = false;
    const qsizetype value = qgetenv(name).toLongLong(&ok);
    return ok && value > 0 ? value : fallback;
}

} // namespace

qsizetype offThreadBytes()
{
    // Read once, at the first call; later changes to the environment go unnoticed.
    static const qsizetype bytes
        = fromEnvironment("MOPSEL_OFF_THREAD_TEXT_BYTES", defaultOffThreadBytes);
    return bytes;
}

qsizetype editableBytes()
{
    static const qsizetype bytes
        = fromEnvironment("MOPSEL_EDITABLE_TEXT_BYTES", defaultEditableBytes);
    return bytes;
}

} // namespace mopsel::TextLimits
