// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <limits>

#include <QtGlobal>

#include "Core/Model/ItemType.h"

// Small rules the history model and its collaborators share about the rows they handle.
namespace mopsel::historyRows {

// A count from the settings or the database, held within an int.
inline int clampedLimit(qint64 value)
{
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(),
                                  std::numeric_limits<int>::max()));
}

// Rich text and pictures keep their content in a file of their own in the data folder.
inline bool isAttachmentType(ItemType type)
{
    return type == ItemType::rtf || type == ItemType::image;
}

} // namespace mopsel::historyRows
