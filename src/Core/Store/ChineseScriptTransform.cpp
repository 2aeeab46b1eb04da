// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Store/ChineseScriptTransform.h"

#include <memory>

#include <unicode/translit.h>
#include <unicode/unistr.h>

namespace mopsel::ChineseScriptTransform {

QString convert(const QString &text, Target target)
{
    const char *id = target == Target::traditional ? "Hans-Hant" : "Hant-Hans";
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> transliterator(icu::Transliterator::createInstance(
        icu::UnicodeString::fromUTF8(id), UTRANS_FORWARD, status));
    if (U_FAILURE(status) || !transliterator)
        return text;
    icu::UnicodeString buffer(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
    transliterator->transliterate(buffer);
    return QString(reinterpret_cast<const QChar *>(buffer.getBuffer()), buffer.length());
}

std::function<QString(const QString &)> transform(Target target)
{
    return [target](const QString &text) { return convert(text, target); };
}

} // namespace mopsel::ChineseScriptTransform
