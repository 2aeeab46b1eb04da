// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Localization/ChineseConversion.h"

#include <memory>

#include <unicode/translit.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>

namespace mopsel::ChineseConversion {
namespace {

// One direction's transform with the set of characters it can change.
struct Transform
{
    std::unique_ptr<icu::Transliterator> transliterator;
    icu::UnicodeSet sourceSet;
};

std::unique_ptr<Transform> makeTransform(const char *id)
{
    UErrorCode status = U_ZERO_ERROR;
    auto made = std::make_unique<Transform>();
    made->transliterator.reset(icu::Transliterator::createInstance(
        icu::UnicodeString::fromUTF8(id), UTRANS_FORWARD, status));
    if (U_FAILURE(status) || !made->transliterator)
        return nullptr;
    made->transliterator->getSourceSet(made->sourceSet);
    made->sourceSet.freeze();
    return made;
}

struct PerThread
{
    std::unique_ptr<Transform> transforms[2];
    bool tried[2] = { false, false };
};

PerThread &perThread()
{
    thread_local PerThread transforms;
    return transforms;
}

// This thread's transform for the target; none when ICU cannot make it.
const Transform *transformFor(Target target)
{
    PerThread &own = perThread();
    const int index = target == Target::traditional ? 0 : 1;
    if (!own.tried[index]) {
        own.tried[index] = true;
        own.transforms[index]
            = makeTransform(target == Target::traditional ? "Hans-Hant" : "Hant-Hans");
    }
    return own.transforms[index].get();
}

} // namespace

QString convert(QStringView text, Target target)
{
    const Transform *transform = transformFor(target);
    if (!transform)
        return text.toString();
    icu::UnicodeString buffer(reinterpret_cast<const UChar *>(text.utf16()),
                              static_cast<int32_t>(text.size()));
    // Most texts hold no character the transform would touch; its rules cost far more than this.
    if (transform->sourceSet.span(buffer, 0, USET_SPAN_NOT_CONTAINED) == buffer.length())
        return text.toString();
    transform->transliterator->transliterate(buffer);
    if (buffer.isBogus())
        return text.toString();
    return QString(reinterpret_cast<const QChar *>(buffer.getBuffer()), buffer.length());
}

void releaseThreadTransforms()
{
    perThread() = {};
}

} // namespace mopsel::ChineseConversion
