// SPDX-License-Identifier: GPL-3.0-or-later
// Throughput of reading and writing RTF, in bytes of RTF per second, and how reading scales with
// the size of the input (it must stay linear).
#include <memory>

#include <benchmark/benchmark.h>

#include <QFont>
#include <QGuiApplication>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include "Core/RichText/RtfReader.h"
#include "Core/RichText/RtfWriter.h"

namespace {

using namespace mopsel;

// This is 1,048,576 bytes, not a decimal million.
constexpr qsizetype OneMegabyte = 1024 * 1024;

// A document like a long formatted letter: paragraphs of mixed runs, CJK, links and lists.
void addParagraphs(QTextDocument &document, int count)
{
    QTextCursor cursor(&document);
    // Paragraphs are appended after whatever the document already holds.
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    QTextCharFormat italicRed;
    italicRed.setFontItalic(true);
    italicRed.setForeground(QColor(0xC0, 0x00, 0x00));
    QTextCharFormat serif;
    serif.setFontFamilies({ QStringLiteral("DejaVu Serif") });
    serif.setFontPointSize(14);
    QTextCharFormat link;
    link.setAnchor(true);
    link.setAnchorHref(QStringLiteral("https://example.org/articles/2024/rich-text"));
    QTextListFormat bullets;
    bullets.setStyle(QTextListFormat::ListDisc);
    for (int i = 0; i < count; ++i) {
        // A new document already has one empty block, which the first paragraph uses. Later blocks
        // get fresh formats, because a plain insertBlock() would copy the previous block's and
        // carry its list membership on.
        if (!document.isEmpty())
            cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        // Paragraphs 7, 17, 27 and so on each start a bullet list of their own, with one item.
        if (i % 10 == 7)
            cursor.createList(bullets);
        // The plain format is passed explicitly; without it the text would take on the format at
        // the cursor.
        cursor.insertText(QStringLiteral("Paragraph %1 starts plainly, then ").arg(i),
                          QTextCharFormat());
        cursor.insertText(QStringLiteral("turns bold"), bold);
        cursor.insertText(QStringLiteral(", "), QTextCharFormat());
        cursor.insertText(QStringLiteral("italic and red"), italicRed);
        // The emoji lies outside the 16-bit range and is a surrogate pair in the QString, so the
        // writer and reader meet that case too.
        cursor.insertText(QStringLiteral(" and quotes 繁體中文與日本語のテキスト 😀 in "),
                          QTextCharFormat());
        cursor.insertText(QStringLiteral("a serif face"), serif);
        cursor.insertText(QStringLiteral(" before "), QTextCharFormat());
        cursor.insertText(QStringLiteral("a link"), link);
        // U+2028 is a line break inside the block, so it does not start a new paragraph.
        cursor.insertText(QStringLiteral(".\tTab\u2028and a line break."), QTextCharFormat());
    }
}

// RTF of about the given size, written by RtfWriter.
QByteArray makeRtf(qsizetype bytes)
{
    QTextDocument sample;
    addParagraphs(sample, 100);
    // The size is reached by estimate: were 100 paragraphs to take 60,000 bytes, that is 600 each,
    // and 1 MiB would ask for 1,747 paragraphs. The result only comes near the request, so the
    // benchmarks report the real size.
    const qsizetype perParagraph = RtfWriter::write(sample).size() / 100;
    QTextDocument document;
    addParagraphs(document, int(std::max<qsizetype>(1, bytes / perParagraph)));
    return RtfWriter::write(document);
}

void BM_ReadRtf(benchmark::State &state)
{
    const QByteArray rtf = makeRtf(state.range(0));
    for (auto _ : state) {
        // Reading fills the document, so each pass needs an empty one; its creation and
        // destruction are timed as well.
        QTextDocument document;
        const auto result = RtfReader::read(rtf, document);
        benchmark::DoNotOptimize(result.has_value());
    }
    state.SetBytesProcessed(state.iterations() * rtf.size());
    state.SetComplexityN(rtf.size());
    state.counters["rtf_bytes"] = double(rtf.size());
}
BENCHMARK(BM_ReadRtf)->Arg(OneMegabyte)->Unit(benchmark::kMillisecond);
// The sizes are 64 KiB, 256 KiB, 1, 4 and 16 MiB. The fit uses the N set by SetComplexityN, and a
// large RMS beside it means the times do not follow a straight line.
BENCHMARK(BM_ReadRtf)
    ->Name("BM_ReadRtfScaling")
    ->RangeMultiplier(4)
    ->Range(64 * 1024, 16 * OneMegabyte)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// Hostile shapes: a font table of thousands of fonts all in use, nesting far past the limit,
// and one group per character. Each must read in time linear in its size.
QByteArray makeHostileRtf(int shape, qsizetype bytes)
{
    QByteArray rtf = "{\\rtf1 ";
    switch (shape) {
    case 0: {
        // A font takes some 26 to 29 bytes here with a four or five digit number, table entry and
        // use together, so the text stays below the requested size: 1 MiB gives 26,214 fonts.
        const int fonts = int(bytes / 40);
        rtf += "{\\fonttbl";
        for (int i = 0; i < fonts; ++i)
            rtf += "{\\f" + QByteArray::number(i) + " Font" + QByteArray::number(i) + ";}";
        rtf += '}';
        // Each font is selected once in the body, so a reader that searched its table from the
        // start for each one would show quadratic time.
        for (int i = 0; i < fonts; ++i)
            rtf += "\\f" + QByteArray::number(i) + " x";
        break;
    }
    case 1:
        // The braces balance: 1 MiB opens 524,288 groups and then closes them.
        rtf += QByteArray(bytes / 2, '{') + QByteArray(bytes / 2, '}');
        break;
    default:
        while (rtf.size() < bytes)
            rtf += "{\\b x}{\\i\\u20013?}";
        break;
    }
    // Closes the group opened with the header, whichever shape was chosen.
    rtf += '}';
    return rtf;
}

void BM_ReadHostileRtf(benchmark::State &state)
{
    const QByteArray rtf = makeHostileRtf(int(state.range(0)), state.range(1));
    for (auto _ : state) {
        QTextDocument document;
        const auto result = RtfReader::read(rtf, document);
        benchmark::DoNotOptimize(result.has_value());
    }
    state.SetBytesProcessed(state.iterations() * rtf.size());
    state.SetComplexityN(rtf.size());
}
// The first argument picks the shape and the second the size. Each shape is registered under its
// own name so that the linear fit covers its three sizes alone.
BENCHMARK(BM_ReadHostileRtf)
    ->Name("BM_ReadRtfManyFonts")
    ->ArgsProduct({ { 0 }, { 256 * 1024, OneMegabyte, 4 * OneMegabyte } })
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadHostileRtf)
    ->Name("BM_ReadRtfDeepNesting")
    ->ArgsProduct({ { 1 }, { 256 * 1024, OneMegabyte, 4 * OneMegabyte } })
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadHostileRtf)
    ->Name("BM_ReadRtfTinyGroups")
    ->ArgsProduct({ { 2 }, { 256 * 1024, OneMegabyte, 4 * OneMegabyte } })
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void BM_WriteRtf(benchmark::State &state)
{
    const QByteArray rtf = makeRtf(state.range(0));
    // The document written is one that came from the reader, so its formats are those the reader
    // produces. Reading it stays outside the timed loop.
    const auto document = RtfReader::read(rtf);
    qsizetype written = 0;
    for (auto _ : state) {
        const QByteArray out = RtfWriter::write(**document);
        written = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * written);
    state.counters["rtf_bytes"] = double(written);
}
BENCHMARK(BM_WriteRtf)->Arg(OneMegabyte)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    // The platform plugin is chosen when the application object is constructed, so this must come
    // first. It replaces any value set by the caller, and no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
