// SPDX-License-Identifier: GPL-3.0-or-later
#include <benchmark/benchmark.h>

#include "Core/Localization/L10n.h"

namespace {

using mopsel::L10n::Language;

const mopsel::L10n::Literal literal { .en = u"Show in File Manager",
                                      .zh = u"在檔案管理程式中顯示" };

void textEnglish(benchmark::State &state)
{
    mopsel::L10n::setStoredLanguage(Language::en);
    for (auto _ : state)
        benchmark::DoNotOptimize(mopsel::L10n::text(literal));
}
BENCHMARK(textEnglish);

void textTraditional(benchmark::State &state)
{
    mopsel::L10n::setStoredLanguage(Language::hant);
    for (auto _ : state)
        benchmark::DoNotOptimize(mopsel::L10n::text(literal));
}
BENCHMARK(textTraditional);

void textSimplifiedCached(benchmark::State &state)
{
    mopsel::L10n::setStoredLanguage(Language::hans);
    mopsel::L10n::text(literal); // derived once, then served from the cache
    for (auto _ : state)
        benchmark::DoNotOptimize(mopsel::L10n::text(literal));
}
BENCHMARK(textSimplifiedCached)->ThreadRange(1, 4);

// The price of a cache miss: one derivation through the overrides and ICU.
void textSimplifiedDerived(benchmark::State &state)
{
    mopsel::L10n::setStoredLanguage(Language::hans);
    for (auto _ : state) {
        mopsel::L10n::setLanguage(Language::hans); // empties the cache
        benchmark::DoNotOptimize(mopsel::L10n::text(literal));
    }
}
BENCHMARK(textSimplifiedDerived);

} // namespace

BENCHMARK_MAIN();
