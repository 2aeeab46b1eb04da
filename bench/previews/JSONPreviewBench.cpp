// SPDX-License-Identifier: GPL-3.0-or-later
// JSON and colour previews: parsing a 4.9 MB document of 19,000 nodes with long strings on a
// worker, the early refusal of a 5 MB array of a million numbers, the first paint of a
// 20,000-node tree, Copy JSON of its root, and recognising a colour and a 1 MB text.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <QPixmap>

#include "Core/Content/ColorText.h"
#include "Platform/Pasteboard.h"
#include "UI/OverlayWindow/PreviewClipboard.h"
#include "UI/OverlayWindow/RichPreviews/ColorChipPreview.h"
#include "UI/OverlayWindow/RichPreviews/JSONNode.h"
#include "UI/OverlayWindow/RichPreviews/JSONTreeView.h"

namespace {

using mopsel::JSONNode;

// 19,001 nodes, 4.8 MB: 1,900 objects of seven members (one of them an array of two strings,
// one a string of 2,400 characters).
const QString &longStringsDocument()
{
    // The lambda builds the text on the first call and it is kept for the process, so a caller
    // that fetches it before its timed loop does not measure its making. An object counts ten
    // nodes: itself, seven members and the two strings in tags; 1,900 × 10 plus the outer array
    // gives 19,001.
    static const QString text = [] {
        QString json = QStringLiteral("[");
        const QString filler = QStringLiteral("lorem ipsum ").repeated(200);
        for (int i = 0; i < 1'900; ++i) {
            // The first arg fills the three %1 places, so i = 12 gives id 12, "item 12" and ratio
            // 0.12; the second fills %2.
            json += QStringLiteral("{\"id\": %1, \"name\": \"item %1\", \"ok\": true, "
                                   "\"none\": null, \"ratio\": 0.%1, \"tags\": [\"a\", \"b\"], "
                                   "\"text\": \"%2\"},")
                        .arg(i)
                        .arg(filler);
        }
        // The last object also ended with a comma, which becomes the closing bracket here. This
        // relies on the loop having run at least once.
        json.back() = u']';
        return json;
    }();
    return text;
}

const QString &millionNumbers()
{
    static const QString text = [] {
        QString json = QStringLiteral("[");
        // Five characters 999,998 times, with one before and two after, make 4,999,993 characters:
        // 999,999 numbers, or 1,000,000 nodes with the array itself.
        json += QStringLiteral("1234,").repeated(999'998);
        json += QStringLiteral("1]");
        return json;
    }();
    return text;
}

void reportPeak(benchmark::State &state)
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is in KiB, so 2,048 becomes 2. It is the peak of the whole process and
    // does not fall, so benchmarks run earlier count in it too.
    state.counters["peak_rss_MiB"] = double(usage.ru_maxrss) / 1024.0;
}

void parseLongStrings(benchmark::State &state)
{
    const QString &text = longStringsDocument();
    for (auto _ : state) {
        JSONNode::Ptr root = JSONNode::parse(text);
        if (!root)
            state.SkipWithError("not parsed");
        benchmark::DoNotOptimize(root);
    }
    state.counters["MB"] = double(text.toUtf8().size()) / 1e6;
    reportPeak(state);
}
BENCHMARK(parseLongStrings)->Unit(benchmark::kMillisecond);

void refuseMillionNumbers(benchmark::State &state)
{
    const QString &text = millionNumbers();
    for (auto _ : state) {
        // Null is the wanted answer here; a tree is reported as an error.
        if (JSONNode::parse(text))
            state.SkipWithError("parsed");
    }
    state.counters["MB"] = double(text.size()) / 1e6;
}
BENCHMARK(refuseMillionNumbers)->Unit(benchmark::kMillisecond);

// Reads find nothing and writes are dropped, so the benchmarks below leave the desktop's clipboard
// alone and time only the work done before it.
class NoPasteboard final : public mopsel::Pasteboard
{
public:
    qint64 changeCount() const override { return 0; }
    QStringList types() const override { return {}; }
    std::optional<QByteArray> data(const QString &) const override { return std::nullopt; }
    std::optional<QString> string() const override { return std::nullopt; }
    bool isOwnContent() const override { return false; }
    void write(const mopsel::PasteboardPayload &) override { }
    void writeAsCopy(const mopsel::PasteboardPayload &) override { }
    void writeHeld(const mopsel::PasteboardPayload &, const QStringList &) override { }
    void releaseHeld(const mopsel::PasteboardPayload &) override { }
    void setKeepAlive(const mopsel::PasteboardPayload &) override { }
};

// 20,000 nodes, all on screen after the first two levels open: 1,999 objects of nine members.
JSONNode::Ptr twentyThousandNodes()
{
    QString json = QStringLiteral("[");
    for (int i = 0; i < 1'999; ++i)
        json += QStringLiteral("{\"a\": %1, \"b\": \"text %1\", \"c\": true, \"d\": null, "
                               "\"e\": 1.5, \"f\": \"x\", \"g\": \"line\\nbreak\", \"h\": -2, "
                               "\"i\": false},")
                    .arg(i);
    // The numbers follow the last object's comma, which keeps the JSON valid, and bring the count
    // to 1,999 × 10 + 9 + 1 = 20,000 nodes.
    json += QStringLiteral("1,2,3,4,5,6,7,8,9]");
    return JSONNode::parse(json);
}

void firstPaintOfTree(benchmark::State &state)
{
    const JSONNode::Ptr root = twentyThousandNodes();
    if (!root) {
        state.SkipWithError("not parsed");
        return;
    }
    NoPasteboard pasteboard;
    mopsel::PreviewClipboard clipboard(pasteboard);
    for (auto _ : state) {
        // A new view in each iteration makes its paint a first one, so building and destroying the
        // view are part of the time. The parsed tree is reused.
        mopsel::JSONTreeView view(root, clipboard);
        view.resize(720, 800);
        benchmark::DoNotOptimize(view.grab());
    }
}
BENCHMARK(firstPaintOfTree)->Unit(benchmark::kMillisecond);

void copyJSONOfRoot(benchmark::State &state)
{
    const JSONNode::Ptr root = twentyThousandNodes();
    NoPasteboard pasteboard;
    mopsel::PreviewClipboard clipboard(pasteboard);
    for (auto _ : state)
        clipboard.writeText(root->serialized(0));
}
BENCHMARK(copyJSONOfRoot)->Unit(benchmark::kMillisecond);

void parseColour(benchmark::State &state)
{
    // The blanks and the newline around the colour make dealing with them part of the measured
    // work.
    const QString colour = QStringLiteral("  rgba(255, 204, 0, 50%)\n");
    for (auto _ : state)
        benchmark::DoNotOptimize(mopsel::ColorText::parse(colour));
}
BENCHMARK(parseColour)->Unit(benchmark::kMicrosecond);

void refuseMegabyteText(benchmark::State &state)
{
    const QString text(1'000'000, u'a');
    for (auto _ : state)
        benchmark::DoNotOptimize(mopsel::ColorText::parse(text));
}
BENCHMARK(refuseMegabyteText)->Unit(benchmark::kNanosecond);

} // namespace
