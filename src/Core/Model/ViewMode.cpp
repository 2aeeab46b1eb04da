// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Model/ViewMode.h"

#include <QHashFunctions>

namespace mopsel {

QString ViewMode::key() const
{
    switch (m_kind) {
    case Kind::history:
        return QStringLiteral("history");
    case Kind::pinboard:
        return QStringLiteral("pinboard");
    case Kind::category:
        return QStringLiteral("cat-") + QString::number(m_categoryID.value);
    }
    // Reached only when no case matches, so a new kind needs its own case above.
    return {};
}

size_t qHash(const ViewMode &mode, size_t seed) noexcept
{
    // History and pinboard both hash a default id here; only the kind tells them apart.
    return qHashMulti(seed, int(mode.kind()), mode.categoryID().value_or(CategoryId {}).value);
}

} // namespace mopsel
