// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace mopsel {

// The interface language and the choice of every visible text. Each text is written as an
// English and a Traditional Chinese literal; Simplified Chinese is derived from the Traditional
// one at run time (Mainland terms, then ICU's "Hant-Hans" transform) and cached.
//
// Thread safety: text() and language() may be called from any thread. The Simplified cache is
// guarded by a std::mutex held across a whole derivation, so a text is derived once between two
// language switches. setLanguage() belongs to the GUI thread.
namespace L10n {

enum class Language {
    en, // "en"
    hant, // "zh-Hant"
    hans, // "zh-Hans"
};

// "en", "zh-Hant" or "zh-Hans".
QStringView toStorageString(Language language);
// Exactly those three strings, case-sensitively.
std::optional<Language> languageFromStorage(QStringView raw);

// A visible text as written in the code: L10n::text({.en = u"Dark", .zh = u"深色"}).
struct Literal
{
    QStringView en;
    QStringView zh;
};

// The literal in the current interface language.
QString text(Literal literal);

// The product's Chinese name, the one spelling of it inside Chinese texts that name it by that
// name ("摩貝窗（右下角）"); texts that write the Latin name keep it.
inline constexpr QStringView chineseProductName = u"摩貝";

// The current interface language: the stored choice ("appLanguage"), else the system's first
// preferred language mapped by mapSystemLanguage().
Language language();

// The locale of the interface language, for names the program shows that a locale spells
// (weekdays): Taiwan's for Traditional Chinese, China's for Simplified, and for English the
// system's locale when it is an English one, else the United States'. A system without a locale
// (C, POSIX) still gets words, not numbers.
QLocale locale();

// Switches the interface language: records the choice, empties the Simplified cache and, when
// the language differs from the one of the last switch (or on the first switch), advances the
// language generation so that windows rebuild. Does not write the settings file: callers set
// AppSettings' appLanguage too. GUI thread only.
void setLanguage(Language language);

// The settings store's mirror of the "appLanguage" key: called when it loads the key and whenever
// it writes it; none when the key is absent or holds anything other than the three raw values.
void setStoredLanguage(std::optional<Language> language);
std::optional<Language> storedLanguage();

// The system's preferred languages, first one first (BCP 47 or POSIX locale names). Read from
// QLocale::system() until set; tests set it.
void setPreferredLanguages(const QStringList &languages);

// The language for a locale identifier: Chinese by script (Hans, else Traditional), then by
// region (CN or SG Simplified, else Traditional); English for every other language.
Language mapSystemLanguage(QStringView localeIdentifier);

// Advanced by setLanguage() when the language changes; starts at 0.
int generation();

// Simplified Chinese for a Traditional text, through the cache. Exposed for tests and benchmarks.
QString simplified(QStringView traditional);
// How many derivations ran since start (not cache hits); for tests.
qint64 derivationCount();

} // namespace L10n
} // namespace mopsel
