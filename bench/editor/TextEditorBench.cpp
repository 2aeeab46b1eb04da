// SPDX-License-Identifier: GPL-3.0-or-later
// The text editor on a megabyte of text, over a real store and database: opening a plain and a
// rich-text item from the editor window's show() to the first painted frame with the caret at
// the end; typing into a formatted megabyte, from the key press to the repaint; and saving it
// (the drafts brought up to date, the RTF, the store's save).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include "Core/Content/MusicMetadataService.h"
#include "Core/Model/CapturedContent.h"
#include "Core/Panel/EditFlow.h"
#include "Core/RichText/RtfReader.h"
#include "Core/RichText/RtfWriter.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Storage/Storage.h"
#include "Core/Store/ClipboardStore.h"
#include "UI/OverlayWindow/Editor/EditOverlay.h"
#include "UI/OverlayWindow/Editor/EditorWindowController.h"
#include "support/FakePasteboard.h"
#include "support/NoWorkspace.h"

namespace mopsel {
namespace {

// Notes the first paint of the view's viewport after it was armed.
class PaintProbe final : public QObject
{
public:
    bool painted = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

// About a megabyte of prose in lines of 80 characters.
QString megabyte()
{
    const QString line = QStringLiteral(
        "The quick brown fox jumps over the lazy dog while the clipboard keeps it.\n");
    QString text;
    text.reserve(1 << 20);
    while (text.size() < (1 << 20))
        text += line;
    return text;
}

// The megabyte with every fifth word bold and every seventh italic.
QByteArray formattedMegabyte()
{
    QTextDocument document;
    document.setPlainText(megabyte());
    QTextCursor cursor(&document);
    int word = 0;
    while (!cursor.atEnd()) {
        cursor.movePosition(QTextCursor::NextWord, QTextCursor::KeepAnchor);
        QTextCharFormat format;
        if (word % 5 == 0)
            format.setFontWeight(QFont::Bold);
        if (word % 7 == 0)
            format.setFontItalic(true);
        if (word % 5 == 0 || word % 7 == 0)
            cursor.mergeCharFormat(format);
        cursor.clearSelection();
        ++word;
    }
    return RtfWriter::write(document);
}

struct Bench
{
    QTemporaryDir dir;
    AppSettings settings { std::make_unique<QSettings>(dir.filePath(QStringLiteral("Mopsel.conf")),
                                                       QSettings::IniFormat) };
    Storage storage { dir.filePath(QStringLiteral("data")) };
    test::FakePasteboard pasteboard;
    test::NoWorkspace workspace;
    MusicMetadataService::PendingTracks pending;
    ClipboardStore store { storage, settings, pasteboard, workspace, pending };
    std::unique_ptr<EditorWindowController> controller;

    Bench()
    {
        EditorWindowController::Options options;
        options.textContent = [this](const EditorWindowController::Kind &kind, QWidget *parent) {
            return new EditOverlay(kind.item, store, parent);
        };
        controller = std::make_unique<EditorWindowController>(store, settings, std::move(options));
    }

    ClipboardItem add(const CapturedContent &content)
    {
        return store.add(content, SourceApp(), { .userInitiated = true }).value();
    }

    RichTextEditor *view() const
    {
        auto *overlay = controller->window()->findChild<EditOverlay *>();
        return overlay ? overlay->textView() : nullptr;
    }

    void open(const ClipboardItem &item)
    {
        store.edit().setEditingItem(item);
        controller->show(EditorWindowController::Kind::text(item));
    }

    // Until the view has painted since `probe` was armed.
    void waitForPaint(PaintProbe &probe)
    {
        while (!probe.painted)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }

    void close()
    {
        store.edit().discardPendingEdits();
        store.edit().setEditingItem(std::nullopt);
        controller->teardownWindow();
        QCoreApplication::processEvents();
    }
};

void openToFirstPaint(benchmark::State &state, bool rich)
{
    Bench bench;
    const ClipboardItem item = rich
        ? bench.add(CapturedContent::rtf(formattedMegabyte(), megabyte()))
        : bench.add(CapturedContent::text(megabyte()));
    for (auto _ : state) {
        PaintProbe probe;
        bench.open(item);
        RichTextEditor *view = bench.view();
        view->viewport()->installEventFilter(&probe);
        bench.waitForPaint(probe);
        state.PauseTiming();
        if (view->textCursor().position() != view->document()->characterCount() - 1)
            state.SkipWithError("the caret is not at the end");
        view->viewport()->removeEventFilter(&probe);
        bench.close();
        state.ResumeTiming();
    }
}

void openPlainMegabyte(benchmark::State &state)
{
    openToFirstPaint(state, false);
}
BENCHMARK(openPlainMegabyte)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void openRichMegabyte(benchmark::State &state)
{
    openToFirstPaint(state, true);
}
BENCHMARK(openRichMegabyte)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Where the opening goes: the megabyte's RTF read into a document, and the view made over the
// plain megabyte and laid out to its end without a window.
void readRichMegabyte(benchmark::State &state)
{
    const QByteArray rtf = formattedMegabyte();
    for (auto _ : state) {
        QTextDocument document;
        benchmark::DoNotOptimize(RtfReader::read(rtf, document));
    }
}
BENCHMARK(readRichMegabyte)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void layOutPlainMegabyte(benchmark::State &state)
{
    const QString text = megabyte();
    RichTextController controller;
    for (auto _ : state) {
        RichTextEditor view([&](QTextDocument &document) { document.setPlainText(text); },
                            controller);
        view.resize(660, 300);
        benchmark::DoNotOptimize(view.document()->documentLayout()->documentSize());
    }
}
BENCHMARK(layOutPlainMegabyte)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// 200 keys typed into the formatted megabyte, each from the press to the repaint of the view.
void typeIntoFormattedMegabyte(benchmark::State &state)
{
    Bench bench;
    const ClipboardItem item = bench.add(CapturedContent::rtf(formattedMegabyte(), megabyte()));
    std::vector<double> milliseconds;
    for (auto _ : state) {
        bench.open(item);
        RichTextEditor *view = bench.view();
        {
            PaintProbe first;
            view->viewport()->installEventFilter(&first);
            bench.waitForPaint(first);
        }
        // In the middle of the text, where a change moves the most layout.
        QTextCursor middle(view->document());
        middle.setPosition(view->document()->characterCount() / 2);
        view->setTextCursor(middle);
        QCoreApplication::processEvents();
        for (int i = 0; i < 200; ++i) {
            PaintProbe probe;
            view->viewport()->installEventFilter(&probe);
            QElapsedTimer clock;
            clock.start();
            QTest::keyClick(view, Qt::Key(Qt::Key_A + i % 26));
            bench.waitForPaint(probe);
            milliseconds.push_back(double(clock.nsecsElapsed()) / 1e6);
            view->viewport()->removeEventFilter(&probe);
        }
        state.PauseTiming();
        bench.close();
        state.ResumeTiming();
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    state.counters["median_ms"] = milliseconds[milliseconds.size() / 2];
    state.counters["p95_ms"] = milliseconds[milliseconds.size() * 95 / 100];
}
BENCHMARK(typeIntoFormattedMegabyte)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Save of the formatted megabyte after a key: the drafts brought up to date, the RTF written and
// the store's save.
void saveFormattedMegabyte(benchmark::State &state)
{
    Bench bench;
    ClipboardItem item = bench.add(CapturedContent::rtf(formattedMegabyte(), megabyte()));
    for (auto _ : state) {
        state.PauseTiming();
        bench.open(item);
        RichTextEditor *view = bench.view();
        QTest::keyClick(view, Qt::Key_Z);
        auto *overlay = bench.controller->window()->findChild<EditOverlay *>();
        state.ResumeTiming();
        overlay->save();
        state.PauseTiming();
        if (bench.store.edit().editingItem())
            state.SkipWithError("the save did not end the edit");
        bench.controller->teardownWindow();
        QCoreApplication::processEvents();
        item = *bench.store.history().item(item.id);
        state.ResumeTiming();
    }
}
BENCHMARK(saveFormattedMegabyte)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
} // namespace mopsel

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
