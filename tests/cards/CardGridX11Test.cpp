// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QUrl>

#include "CardGridFixture.h"
#include "UI/Panel/Lists/GridPageIndicator.h"
#include "UI/Panel/Session/CardListModel.h"
#include "support/DesktopTools.h"
#include "support/TestSupport.h"

namespace mopsel::test {
namespace {

// Scrolls a real grid window with wheel clicks sent by an outside tool and follows the page
// indicator from shown, through scrolled, to dimmed. Tools are run through one helper that counts
// a missing exit code as failure, since the code starts at -1. The fixture fills the store with
// mixed items before the grid is built, and a screenshot is taken at each stage. Input arrives
// through the X server, so the test waits for its effects with time limits.
bool run(const QString &program, const QStringList &arguments)
{
    int code = -1;
    runTool(program, arguments, &code);
    return code == 0;
}

// The grid in a real window on the X server, scrolled with the wheel the way a user does it
// (xdotool's wheel clicks), with screenshots of each state.
class CardGridX11Test : public CardGridFixture, public ::testing::WithParamInterface<int>
{
protected:
    // `count` items, every type in turn: text, link, rich text, image and file.
    void addEveryType(int count)
    {
        const QString file = writeFile(QStringLiteral("notes/readme.txt"), "a file on a card\n");
        for (int i = 0; i < count; ++i) {
            switch (i % 5) {
            case 0:
                addUser(CapturedContent::text(QStringLiteral("A note, card %1").arg(i)));
                break;
            case 1:
                addUser(CapturedContent::text(QStringLiteral("https://example.org/page/%1").arg(i)));
                break;
            case 2:
                addUser(CapturedContent::rtf(
                    QByteArrayLiteral("{\\rtf1\\ansi {\\b Rich} text ") + QByteArray::number(i)
                        + QByteArrayLiteral("}"),
                    QStringLiteral("Rich text %1").arg(i)));
                break;
            case 3:
                // The width grows with i, so no two pictures have the same size.
                addUser(CapturedContent::image(png(64 + i, 48)));
                break;
            default: {
                const QString path = writeFile(QStringLiteral("files/file-%1.txt").arg(i), "x");
                // File cards fall on 4, 9, 14 and so on: an even i shows the shared readme, an odd
                // one its own file.
                addUser(CapturedContent::fileURLs({ QUrl::fromLocalFile(i % 2 ? path : file) }));
            }
            }
        }
    }

    void screenshot(const CardGrid &grid, const QString &name)
    {
        test::grabScreenshot(name, QString::number(grid.winId()));
    }
};

TEST_P(CardGridX11Test, TheWheelScrollsTheGridAndTheIndicatorDimsAfterItRests)
{
    MOPSEL_REQUIRE_X11();
    const int count = GetParam();
    addEveryType(count);
    CardGrid &grid = makeGrid(true);
    grid.setWindowTitle(QStringLiteral("Mopsel card grid"));
    // Seven items are all shown, while 200 are cut to the cap of 150.
    ASSERT_EQ(grid.cardModel().rowCount(), std::min(count, CardListModel::itemCap));
    ASSERT_TRUE(grid.scrollProgress().isShown());
    const QString prefix = QStringLiteral("card-grid-%1-").arg(count);
    screenshot(grid, prefix + QStringLiteral("top"));

    // Button 5 is the wheel turned down, here clicked three times. The pointer is moved into the
    // window first, because the X server sends wheel clicks to the window under it.
    ASSERT_TRUE(run(QStringLiteral("xdotool"),
                    { QStringLiteral("mousemove"), QStringLiteral("--window"),
                      QString::number(grid.winId()), QStringLiteral("400"), QStringLiteral("300"),
                      QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("3"),
                      QStringLiteral("5") }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid.scrollOffset() > 0; }, 5000));
    // The progress follows the wheel on its next repaint, well before the indicator rests.
    EXPECT_TRUE(QTest::qWaitFor([&] { return grid.scrollProgress().fraction() > 0; }, 1000));
    EXPECT_FALSE(grid.scrollProgress().isDimmed());
    EXPECT_EQ(grid.pageIndicator().drawnOpacity(), 1);
    EXPECT_TRUE(grid.hasUserScrolled());
    screenshot(grid, prefix + QStringLiteral("scrolled"));

    // 1.1 s after the last wheel step the indicator fades to 0.3.
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid.scrollProgress().isDimmed(); }, 5000));
    // The dimmed state is set before the fade has been drawn, so the opacity is waited for
    // separately. The exact comparison can succeed because the fade ends on the constant itself.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return grid.pageIndicator().drawnOpacity() == GridPageIndicator::dimmedOpacity; },
        3000));
    screenshot(grid, prefix + QStringLiteral("dimmed"));
}

// Seven items stay under the cap but still overflow the view; 200 go past the cap. The count
// becomes the end of the test's name.
INSTANTIATE_TEST_SUITE_P(Items, CardGridX11Test, ::testing::Values(7, 200),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return std::to_string(info.param);
                         });

} // namespace
} // namespace mopsel::test
