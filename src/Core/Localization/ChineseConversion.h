// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>

namespace mopsel {

// The one conversion between Traditional and Simplified Chinese characters (ICU's "Hant-Hans" and
// "Hans-Hant" transforms), used by the interface texts, the search, the search text stored with
// each item and the one-shot paste transforms.
//
// Thread-safe: ICU transliterators must not be shared between threads, so each thread makes its
// own pair on first use and keeps them until releaseThreadTransforms() or its end. A text holding
// no character the transform can change is answered without running the transform's rules.
namespace ChineseConversion {

enum class Target {
    traditional, // "Hans-Hant"
    simplified, // "Hant-Hans"
};

// The text in the target script; the text unchanged when the transform is unavailable or fails.
QString convert(QStringView text, Target target);

// Lets go of the calling thread's transforms; a later conversion on it makes them again. For a
// pooled worker that has finished a large piece of work and may live on idle for long.
void releaseThreadTransforms();

inline QString toSimplified(QStringView text)
{
    return convert(text, Target::simplified);
}

} // namespace ChineseConversion
} // namespace mopsel
