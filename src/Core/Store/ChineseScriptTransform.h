// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QString>

namespace mopsel {

// The text transforms of "Paste as Traditional Chinese" and "Paste as Simplified Chinese", which
// the card menu hands to the paste it starts.
namespace ChineseScriptTransform {

enum class Target {
    traditional, // ICU "Hans-Hant"
    simplified, // ICU "Hant-Hans"
};

// The text in the target script (ChineseConversion); the text unchanged when the transform cannot
// be made or fails. Any thread.
QString convert(const QString &text, Target target);

// convert() bound to a target, in the form a paste and the store's writes take.
std::function<QString(const QString &)> transform(Target target);

} // namespace ChineseScriptTransform
} // namespace mopsel
