// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QTest>

#include "Core/Localization/L10n.h"
#include "PreviewOverlayFixture.h"
#include "UI/OverlayWindow/PreviewOverlay/PreviewOverlay.h"
#include "support/SheetInk.h"
#include "support/TestSupport.h"

namespace mopsel::test {
namespace {

constexpr QSize kTile(560, 420);

QPalette sheetPalette(bool dark)
{
    QPalette palette;
    const QColor window = dark ? QColor(0x2b, 0x2b, 0x2d) : QColor(0xef, 0xef, 0xef);
    const QColor text = dark ? QColor(Qt::white) : QColor(Qt::black);
    for (const auto role : { QPalette::Window, QPalette::Base })
        palette.setColor(role, window);
    for (const auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        palette.setColor(role, text);
    palette.setColor(QPalette::Button, dark ? QColor(0x3a, 0x3a, 0x3c) : QColor(0xf8, 0xf8, 0xf8));
    palette.setColor(QPalette::Link, dark ? QColor(0x6a, 0xa8, 0xff) : QColor(0x1a, 0x5f, 0xd0));
    return palette;
}

class PreviewOverlayRenderSheet : public PreviewOverlayFixture
{
};

// The standard frame for a plain text, a colour, a JSON text, a script, a markdown text, a link
// with previews off and a rich text with white text, in light and dark, English and Traditional
// Chinese: each draws its header and its body. preview-overlay-sheet.png is written where
// screenshots go.
TEST_F(PreviewOverlayRenderSheet, DrawsEveryKindInBothAppearancesAndLanguages)
{
    m_settings->setGenerateLinkPreviews(false);
    QList<ClipboardItem> items {
        addText(u"A plain note about the weekly meeting.\nSecond line with more words to wrap "
                "around the width of the preview window when it is narrow enough."_qs),
        addText(u"#FFCC00"_qs),
        addText(u"{\"name\": \"Mopsel\", \"tags\": [\"clip\", \"board\"], \"count\": 3}"_qs),
        addText(u"git status --short --branch\ngit log --oneline -n 5 # the last five\n"
                "git push origin main --force-with-lease\n"_qs),
        addText(u"# Release notes\n\n- **Faster** search\n- New `preview` window\n\n"
                "| Key | Action |\n| --- | --- |\n| Space | Preview |\n"_qs),
        addUser(CapturedContent::text(u" https://example.org/docs \n"_qs)),
        addRtf(rtf({ { u"White text on a dark page, as a terminal copies it."_qs, u"#ffffff"_qs },
                     { u" And an uncoloured tail."_qs, {} } }),
               u"White text on a dark page"_qs),
    };
    items[0].title = u"<i>Meeting</i>"_qs;
    items[1].setAppName(u"Colour Picker"_qs);
    const struct
    {
        bool dark;
        L10n::Language language;
    } columns[] = {
        { false, L10n::Language::en },
        { true, L10n::Language::en },
        { false, L10n::Language::hant },
        { true, L10n::Language::hant },
    };
    QImage sheet(kTile.width() * 4, kTile.height() * int(items.size()), QImage::Format_ARGB32);
    sheet.fill(Qt::gray);
    QPainter painter(&sheet);
    const auto language = L10n::language();
    for (int c = 0; c < 4; ++c) {
        L10n::setLanguage(columns[c].language);
        for (int r = 0; r < int(items.size()); ++r) {
            QWidget host;
            host.setPalette(sheetPalette(columns[c].dark));
            host.setAutoFillBackground(true);
            host.resize(kTile - QSize(4, 4));
            auto *overlay = new PreviewOverlay(items[r], std::nullopt, [] { }, services(), &host);
            overlay->setGeometry(host.rect());
            host.show();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !overlay->isLoading(); }, 10000));
            // What the end of the load posted (layout, the body's placement) comes first.
            ASSERT_TRUE(test::passMarker());
            const QImage tile = host.grab().toImage();
            painter.drawImage(QPoint(c * kTile.width() + 2, r * kTile.height() + 2), tile);
            // Each tile has its header and its body drawn; the colour fills most of its tile.
            const QRect header(0, 0, tile.width(), tile.height() / 4);
            // The body starts under the header row; a short text stands at its top.
            const QRect body(0, 48, tile.width(), tile.height() - 48);
            EXPECT_GT(test::inkIn(tile, header), 400) << c << " " << r;
            EXPECT_GT(test::inkIn(tile, body), 300) << c << " " << r;
            if (r == 1) {
                EXPECT_GT(test::pixelsNear(tile, QColor(0xFF, 0xCC, 0x00)),
                          tile.width() * tile.height() / 2);
            }
        }
    }
    L10n::setLanguage(language);
    painter.end();
    EXPECT_TRUE(test::saveScreenshot(sheet, QStringLiteral("preview-overlay-sheet")));
}

} // namespace
} // namespace mopsel::test
