// SPDX-License-Identifier: GPL-3.0-or-later
// Bytes offered as a property list (binary, XML or the old text form) or as SVG, read as the
// clipboard's readers read them.
#include "Core/Content/PropertyList.h"
#include "Core/Content/SvgGuard.h"
#include "FuzzTargets.h"

namespace mopsel::fuzz {

void propertyList(const QByteArray &data)
{
    (void)PropertyList::read(data);
    (void)SvgGuard::isSelfContained(data);
}

} // namespace mopsel::fuzz
