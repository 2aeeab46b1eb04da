// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include "Core/Localization/L10n.h"
#include "PreviewFixture.h"
#include "UI/OverlayWindow/FilePreviews/FileTextPreview.h"
#include "UI/Shared/Fonts.h"
#include "support/SheetInk.h"
#include "support/TestSupport.h"

namespace mopsel {
namespace {

// Loads text files into preview widgets, grabs each widget as an image and checks the pixels, then
// joins the images into one sheet. Columns vary appearance and language, rows vary the file. A
// tile goes through a fixed order: set the language, build and style the widget, show it, wait for
// the load, let posted events run, and grab. Background lightness is collected along the way and
// compared after the loops.
constexpr QSize kTile(460, 340);

using TextPreviewRenderSheet = test::PreviewFixture;

// Draws a markdown file, a highlighted script, a cut file and a failure, in light and dark,
// English and Traditional Chinese: each tile holds its text on the background of its appearance,
// and the script is coloured. text-preview-sheet.png is written where screenshots go.
TEST_F(TextPreviewRenderSheet, DrawsEveryKindInEveryColumn)
{
    // The second body row has two cells under a three-column header, so the sheet also shows a
    // ragged table. The lines end in CR LF.
    const QString markdown = write(
        QStringLiteral("notes.md"),
        QByteArray("# Release notes\r\n"
                   "Paragraph with **bold**, *italic*, `code`, ~~gone~~ and a "
                   "[link](https://example.com).\r\n"
                   "## Table\r\n"
                   "| Name | Size | Kind |\r\n"
                   "|:-----|-----:|:----:|\r\n"
                   "| a.txt | 12 KB | text |\r\n"
                   "| b.png | 3 MB |\r\n"
                   "| c.md | 1 KB | markdown |\r\n"
                   "### Code\r\n"
                   "```sh\r\n"
                   "# list the files\r\n"
                   "ls -la /tmp --color=auto 42\r\n"
                   "```\r\n"
                   "> A quoted line\r\n"
                   "---\r\n"
                   "- first\r\n"
                   "- second 中文\r\n"));
    const QString script = write(QStringLiteral("run.sh"),
                                 QByteArray("#!/bin/sh\n# start the job\nSELECT name FROM items "
                                            "WHERE id = 42;\necho \"done\" --verbose\n"));
    // 6000 lines of 22 bytes make 132,000 bytes.
    const QString cut = write(QStringLiteral("long.log"),
                              QByteArray("log line with value 7\n").repeated(6000));
    // The path is built but no file is written there, so loading it has to fail.
    const QString missing = path(QStringLiteral("missing.txt"));

    const auto &columns = test::sheetColumns;
    const QList<std::pair<QString, bool>> rows {
        { markdown, true }, { script, false }, { cut, false }, { missing, false }
    };
    // The 4 here and in the loop below matches the entries of sheetColumns. With four rows the
    // sheet is 1840 by 1360 pixels.
    QImage sheet(kTile.width() * 4, kTile.height() * int(rows.size()), QImage::Format_ARGB32);
    sheet.fill(Qt::gray);
    QPainter painter(&sheet);
    QList<int> backgroundLightness;
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        L10n::setLanguage(columns[c].language);
        for (int r = 0; r < int(rows.size()); ++r) {
            SCOPED_TRACE(rows[r].first.toStdString());
            FileTextPreview preview(rows[r].first, rows[r].second,
                                    { m_workers.pool(), m_workspace });
            preview.setPalette(test::previewPalette(columns[c].dark));
            preview.setAutoFillBackground(true);
            // The tile is 4 pixels smaller than its cell and is drawn 2 pixels in, which leaves a
            // grey frame around it.
            preview.resize(kTile - QSize(4, 4));
            QSignalSpy finished(&preview, &FileTextPreview::loadFinished);
            preview.show();
            // A failed load has to emit loadFinished as well, or the row with the missing file
            // would time out here.
            ASSERT_TRUE(finished.wait(10'000));
            if (rows[r].first == cut)
                preview.ensureVisible(0, 1'000'000);
            // The scroll and the layout it asks for are posted: handled before the marker.
            ASSERT_TRUE(test::passMarker());
            const QImage tile = preview.grab().toImage();
            // Lines of text; the failure is a single message.
            EXPECT_GT(test::inkIn(tile), rows[r].first == missing ? 60 : 600);
            if (rows[r].first == script) {
                int coloured = 0;
                for (int y = 0; y < tile.height(); ++y) {
                    for (int x = 0; x < tile.width(); ++x) {
                        const QColor pixel = tile.pixelColor(x, y);
                        // Saturation rules out grey, black and white, and the value bound rules
                        // out near-black pixels, whose saturation can be high: (10, 0, 0) has
                        // saturation 255 but value 10. The dark window colour has a saturation of
                        // about 11 and is not counted.
                        coloured += pixel.hsvSaturation() > 120 && pixel.value() > 90;
                    }
                }
                EXPECT_GT(coloured, 40) << "the script's highlighting";
            }
            // Taking the first row alone gives one entry per column, in the order light, dark,
            // light, dark.
            if (r == 0)
                backgroundLightness.append(test::backgroundOf(tile).lightness());
            painter.drawImage(QPoint(c * kTile.width() + 2, r * kTile.height() + 2), tile);
        }
    }
    ASSERT_EQ(backgroundLightness.size(), 4);
    // The palettes' window colours have lightness 239 and 44, so a margin of 100 tells them apart
    // with room to spare.
    EXPECT_GT(backgroundLightness[0], backgroundLightness[1] + 100);
    EXPECT_GT(backgroundLightness[2], backgroundLightness[3] + 100);
    L10n::setLanguage(L10n::Language::en);
    // Painting has to end before the image is saved.
    painter.end();
    EXPECT_TRUE(test::saveScreenshot(sheet, QStringLiteral("text-preview-sheet")));
}

} // namespace
} // namespace mopsel
