// SPDX-License-Identifier: GPL-3.0-or-later
// Highlighting the longest text a card or preview hands over: 19,999 characters of mixed shell,
// SQL and program lines, so every rule finds matches and the overlap test runs often.
#include <benchmark/benchmark.h>

#include <QString>

#include "Services/Highlighting/CodeHighlighter.h"

using namespace mopsel;

namespace {

QString mixedCode(qsizetype length)
{
    static const QString lines = QStringLiteral(
        "#!/bin/sh\n"
        "curl -sS --retry 3 https://example.com/api?id=42 # fetch\n"
        "SELECT name, count(*) FROM items WHERE size > 3.14 -- big ones\n"
        "if (x == 1e5) { return \"it's 'quoted'\"; } // done\n"
        "docker run --rm -v \"$PWD\":/w alpine echo 'hi' 😀\n");
    QString text;
    while (text.size() < length)
        text += lines;
    text.truncate(length);
    return text;
}

void BM_Highlight19999(benchmark::State &state)
{
    const QString text = mixedCode(19999);
    CodeHighlighter::highlight(text);
    for (auto _ : state)
        benchmark::DoNotOptimize(CodeHighlighter::highlight(text));
}
BENCHMARK(BM_Highlight19999)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
