// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QByteArray>
#include <QVariant>

namespace mopsel::PropertyList {

// Reads a property list in any of its three encodings (binary "bplist00", XML, and the old
// text form). Dictionaries become QVariantMap, arrays QVariantList, strings QString, integers
// qint64, reals double, Booleans bool, data QByteArray and dates QDateTime. The input comes from
// other programs: nesting, sizes and references are bounded and checked, and anything malformed
// yields nothing. Pure; safe on any thread.
std::optional<QVariant> read(const QByteArray &data);

} // namespace mopsel::PropertyList
