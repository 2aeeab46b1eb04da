// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QTest>

#include "Core/Content/ColorText.h"
#include "Core/Localization/L10n.h"
#include "PreviewFixture.h"
#include "UI/OverlayWindow/PreviewClipboard.h"
#include "UI/OverlayWindow/RichPreviews/ColorChipPreview.h"
#include "UI/OverlayWindow/RichPreviews/JSONTreeModel.h"
#include "UI/OverlayWindow/RichPreviews/JSONTreeView.h"
#include "support/FakePasteboard.h"
#include "support/SheetInk.h"
#include "support/TestSupport.h"

namespace mopsel {
namespace {

constexpr QSize kColorTile(480, 320);

QImage framed(QWidget &widget, bool dark)
{
    widget.setPalette(test::previewPalette(dark));
    widget.setAutoFillBackground(true);
    widget.resize(kColorTile - QSize(4, 4));
    widget.show();
    // The showing's polish and layout are posted: handled before the marker.
    EXPECT_TRUE(test::passMarker());
    return widget.grab().toImage();
}

// Draws colour chips (one marked, one translucent over the frame), a JSON tree with every kind at
// its first expansion, and the tree with a row's menu open; in light and dark, English and
// Traditional Chinese. Each chip shows its colour, the tree and the menu their rows, each on the
// background of its appearance; json-color-preview-sheet.png is written where screenshots go.
TEST(JSONColorRenderSheet, DrawsChipsTreeAndMenuInEveryColumn)
{
    test::FakePasteboard pasteboard;
    PreviewClipboard clipboard(pasteboard);
    const QString sample = QStringLiteral(
        "{\"name\": \"Mopsel\", \"version\": 1.10, \"big\": 12345678901234567890, "
        "\"ok\": true, \"off\": false, \"none\": null, \"note\": \"line one\\nline two\", "
        "\"<b>tag</b>\": \"<img src=x>\", \"list\": [1, \"two\", [], {\"deep\": {\"x\": 1}}], "
        "\"empty\": {}, \"中文鍵\": \"值\"}");
    const QStringList colours { QStringLiteral("#FFCC00"), QStringLiteral("rgba(30, 120, 255, 0.35)"),
                                QStringLiteral("hsl(150, 60%, 40%)") };
    const auto &columns = test::sheetColumns;
    const int rows = int(colours.size()) + 2;
    QImage sheet(kColorTile.width() * 4, kColorTile.height() * rows, QImage::Format_ARGB32);
    sheet.fill(Qt::gray);
    QPainter painter(&sheet);
    // The opaque chips' colours, as drawn: #FFCC00 and hsl(150, 60%, 40%).
    const QColor opaque[] = { QColor(0xff, 0xcc, 0x00), QColor(41, 163, 102) };
    QList<int> treeLightness;
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        L10n::setLanguage(columns[c].language);
        const auto at = [&](int row) {
            return QPoint(c * kColorTile.width() + 2, row * kColorTile.height() + 2);
        };
        for (int r = 0; r < int(colours.size()); ++r) {
            ColorChipPreview chip(*ColorText::parse(colours[r]), colours[r], clipboard);
            chip.setScheduler([](auto, auto) { });
            if (r == 0)
                QTest::mouseClick(chip.chips()[1], Qt::LeftButton);
            const QImage tile = framed(chip, columns[c].dark);
            if (r != 1) {
                EXPECT_GT(test::pixelsNear(tile, opaque[r == 0 ? 0 : 1]), 400)
                    << colours[r].toStdString();
            }
            EXPECT_GT(test::inkIn(tile), 400) << colours[r].toStdString();
            painter.drawImage(at(r), tile);
        }
        JSONTreeView tree(JSONNode::parse(sample), clipboard);
        const QImage treeTile = framed(tree, columns[c].dark);
        // The rows' text on the tree's background.
        EXPECT_GT(test::inkIn(treeTile), 800);
        treeLightness.append(test::backgroundOf(treeTile).lightness());
        painter.drawImage(at(int(colours.size())), treeTile);

        JSONTreeView menuTree(JSONNode::parse(sample), clipboard);
        const QImage behind = framed(menuTree, columns[c].dark);
        const QModelIndex list = menuTree.treeModel().index(0, 0).model()->index(
            3, 0, menuTree.treeModel().index(0, 0));
        std::unique_ptr<QMenu> menu(menuTree.contextMenuFor(list, nullptr));
        menu->setPalette(test::previewPalette(columns[c].dark));
        menu->adjustSize();
        const QImage menuImage = menu->grab().toImage();
        EXPECT_GT(test::inkIn(menuImage), 150) << "the menu's entries";
        painter.drawImage(at(int(colours.size()) + 1), behind);
        painter.drawImage(at(int(colours.size()) + 1)
                              + menuTree.visualRect(list).center() + QPoint(60, 20),
                          menuImage);
    }
    // Light columns first, then dark, in each language.
    ASSERT_EQ(treeLightness.size(), 4);
    EXPECT_GT(treeLightness[0], treeLightness[1] + 100);
    EXPECT_GT(treeLightness[2], treeLightness[3] + 100);
    L10n::setLanguage(L10n::Language::en);
    painter.end();
    EXPECT_TRUE(test::saveScreenshot(sheet, QStringLiteral("json-color-preview-sheet")));
}

} // namespace
} // namespace mopsel
