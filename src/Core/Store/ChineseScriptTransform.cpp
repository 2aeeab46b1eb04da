// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Store/ChineseScriptTransform.h"

#include "Core/Localization/ChineseConversion.h"

namespace mopsel::ChineseScriptTransform {

// Forwards text to ChineseConversion with the target mapped to that module's own enum, either at
// once or through a callable that remembers the target.
QString convert(const QString &text, Target target)
{
    return ChineseConversion::convert(text, target == Target::traditional
                                                ? ChineseConversion::Target::traditional
                                                : ChineseConversion::Target::simplified);
}

std::function<QString(const QString &)> transform(Target target)
{
    // Captured by value, since the returned function outlives this call's parameter.
    return [target](const QString &text) { return convert(text, target); };
}

} // namespace mopsel::ChineseScriptTransform
