// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QJsonObject>

namespace mopsel::SettingsJson {

// The settings document as backups carry it: UTF-8, members sorted by key (code-point order,
// also in nested objects), two spaces of indentation per level, "key" : value, every "/"
// escaped as "\/", empty arrays and objects with an empty line inside. Integral numbers are
// written without a fraction.
QByteArray write(const QJsonObject &object);

} // namespace mopsel::SettingsJson
