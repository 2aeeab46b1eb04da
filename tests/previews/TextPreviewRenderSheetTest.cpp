// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include "Core/Localization/L10n.h"
#include "PreviewFixture.h"
#include "UI/Overlays/FilePreviews/FileTextPreview.h"
#include "UI/Shared/Fonts.h"
#include "support/TestSupport.h"

namespace mopsel {
namespace {

constexpr QSize kTile(460, 340);

using TextPreviewRenderSheet = test::PreviewFixture;

// Writes text-preview-sheet.png into the build folder: a markdown file, a highlighted script,
// a cut file and a failure, in light and dark, English and Traditional Chinese. Looked at by eye.
TEST_F(TextPreviewRenderSheet, WritesTheSheet)
{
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
    const QString cut = write(QStringLiteral("long.log"),
                              QByteArray("log line with value 7\n").repeated(6000));
    const QString missing = path(QStringLiteral("missing.txt"));

    const auto &columns = test::sheetColumns;
    const QList<std::pair<QString, bool>> rows {
        { markdown, true }, { script, false }, { cut, false }, { missing, false }
    };
    QImage sheet(kTile.width() * 4, kTile.height() * int(rows.size()), QImage::Format_ARGB32);
    sheet.fill(Qt::gray);
    QPainter painter(&sheet);
    for (int c = 0; c < 4; ++c) {
        L10n::setLanguage(columns[c].language);
        for (int r = 0; r < int(rows.size()); ++r) {
            FileTextPreview preview(rows[r].first, rows[r].second,
                                    { m_workers.pool(), m_workspace });
            preview.setPalette(test::previewPalette(columns[c].dark));
            preview.setAutoFillBackground(true);
            preview.resize(kTile - QSize(4, 4));
            QSignalSpy finished(&preview, &FileTextPreview::loadFinished);
            preview.show();
            ASSERT_TRUE(finished.wait(10'000));
            if (rows[r].first == cut)
                preview.ensureVisible(0, 1'000'000);
            QTest::qWait(30);
            painter.drawImage(QPoint(c * kTile.width() + 2, r * kTile.height() + 2),
                              preview.grab().toImage());
        }
    }
    L10n::setLanguage(L10n::Language::en);
    painter.end();
    EXPECT_TRUE(test::saveScreenshot(sheet, QStringLiteral("text-preview-sheet")));
}

} // namespace
} // namespace mopsel
