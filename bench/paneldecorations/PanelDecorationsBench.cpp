// SPDX-License-Identifier: GPL-3.0-or-later
// One frame of the wave for the two-line history message, halfway through (every glyph at its
// own opacity and height), painted into an image the size of the text; and making the emoji
// picker of the window layout (its header, the Recent section of 21 and the seven sections)
// and laying it out, as a host does when the picker opens.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QLayout>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>

#include "Core/Content/MusicMetadataService.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Storage/Storage.h"
#include "Core/Store/ClipboardStore.h"
#include "Core/Store/Workspace.h"
#include "UI/Panel/Decorations/EmptyStateView.h"
#include "UI/Panel/Decorations/WaveInText.h"
#include "UI/Panel/Emoji/EmojiCatalogue.h"
#include "UI/Panel/Emoji/EmojiPane.h"
#include "UI/Panel/Session/PanelSession.h"
#include "UI/Shared/Fonts.h"
#include "support/FakePasteboard.h"

using namespace mopsel;

namespace {

class NoWorkspace final : public Workspace
{
public:
    void openURL(const QUrl &) override { }
    void revealFiles(const QList<QUrl> &) override { }
};

void waveFrame(benchmark::State &state)
{
    WaveInText wave([] { return false; });
    wave.setFont(Fonts::system(13));
    wave.setText(EmptyStateView::message(EmptyStateView::Situation::history, {}));
    QImage frame(wave.sizeHint(), QImage::Format_ARGB32_Premultiplied);
    qreal progress = 0.5;
    for (auto _ : state) {
        wave.setProgress(progress);
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        painter.setPen(Qt::gray);
        wave.paintText(painter);
        painter.end();
        benchmark::DoNotOptimize(frame.constBits());
        // Another moment each frame, as an animation moves it on.
        progress = progress >= 0.9 ? 0.1 : progress + 0.01;
    }
    state.counters["glyphs"] = wave.glyphCount();
}
BENCHMARK(waveFrame)->Unit(benchmark::kMicrosecond);

void createPicker(benchmark::State &state)
{
    QTemporaryDir dir;
    AppSettings settings { std::make_unique<QSettings>(dir.filePath(QStringLiteral("Mopsel.conf")),
                                                       QSettings::IniFormat) };
    Storage storage { dir.filePath(QStringLiteral("data")) };
    test::FakePasteboard pasteboard;
    NoWorkspace workspace;
    MusicMetadataService::PendingTracks pending;
    ClipboardStore store { storage, settings, pasteboard, workspace, pending };
    PanelSession session { store, settings };
    QStringList recents;
    for (const QStringView emoji : EmojiCatalogue::sections()[2].emojis.first(21))
        recents.append(emoji.toString());
    for (auto _ : state) {
        EmojiPane pane(session, { .onPasteEmoji = {}, .recentsStore = nullptr, .motionOn = {} },
                       QSize(340, 400), recents);
        pane.ensurePolished();
        pane.layout()->activate();
        benchmark::DoNotOptimize(pane.sectionTitles());
    }
}
BENCHMARK(createPicker)->Unit(benchmark::kMillisecond);

} // namespace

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
