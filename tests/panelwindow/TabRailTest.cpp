// SPDX-License-Identifier: GPL-3.0-or-later
// The tab pills, the tab rail, the category menu and the colour dots on a real store: looks by
// pixel probes, counts, the active tab, dimming, colours, the scroll hook, clicks and menus.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "Core/Localization/L10n.h"
#include "Core/Model/Color.h"
#include "Core/Panel/BoardsModel.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "UI/Panel/Lists/DropGeometry.h"
#include "UI/Panel/Menus/CategoryContextMenu.h"
#include "UI/Panel/Menus/ColorDot.h"
#include "UI/Panel/Tabs/TabPillView.h"
#include "UI/Panel/Tabs/TabRailView.h"
#include "UI/Shared/ChromeGray.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/OutsideText.h"
#include "UI/Shared/PanelSurface.h"
#include "panelwindow/PanelFixture.h"
#include "support/TestSupport.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

using test::LanguageGuard;

// Puts pills and a whole rail on screen over the fixture's store, settings and motion gate,
// changes the model or sends input, and reads the outcome from the widgets' fields, geometry or
// rendered pixels. One rail lives on through a test until it is reset, while each new pill
// replaces the last, so a test can either prepare the store before the rail exists or watch a
// shown rail follow a change. Both kinds of widget share one DropGeometry, through which drop
// targets and the scroll hook are checked. Pixel tests render onto a known ground, blend the
// expected tone by hand and compare within a small tolerance. Menu entries and colour dots are
// also checked directly, without a rail.
class TabRailTest : public test::PanelFixture
{
protected:
    void SetUp() override
    {
        PanelFixture::SetUp();
        // With animations off, opacity and the fill's rectangle reach their end values as soon as
        // the model changes, so tests may compare them straight after a call. The one test about
        // the sliding fill turns them on again before it builds its rail.
        animationsOff();
    }
    void TearDown() override
    {
        // The widgets were handed bare pointers to the settings and the motion gate, so they must
        // be gone before the base class takes its objects down.
        m_rail.reset();
        m_pill.reset();
        PanelFixture::TearDown();
    }

    TabRailView &rail()
    {
        // Built on the first call only. Categories made before that call test the initial build of
        // the rows, and those made afterwards test how a rail already on screen updates itself.
        if (!m_rail) {
            m_rail = std::make_unique<TabRailView>(
                session(),
                TabRailView::Services { .settings = m_settings.get(),
                                        .motion = m_motion.get(),
                                        .dropGeometry = &m_geometry,
                                        .menuClosed = {} });
            // Only the height is fixed here, as the rail sets its own width. It is low enough for
            // a list of twenty categories to overflow, which the scroll test relies on.
            m_rail->setFixedHeight(512);
            m_rail->show();
            // EXPECT rather than ASSERT, because a fatal GoogleTest assertion can only be used in
            // a function that returns void.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(m_rail.get()));
        }
        return *m_rail;
    }

    TabPillView &pill(TabPillView::Fields fields)
    {
        // The new pill is constructed before the assignment destroys the old one, so two pills
        // exist for a moment. A reference returned by an earlier call dangles after the next one,
        // and a caller must not keep it.
        m_pill
            = std::make_unique<TabPillView>(session(),
                                            TabPillView::Services { .settings = m_settings.get(),
                                                                    .motion = m_motion.get(),
                                                                    .dropGeometry = &m_geometry },
                                            fields);
        // At least 140 wide, with the height left to the hint: a hint of 90 by 28 becomes 140 by
        // 28, and a wider one stays as it is.
        m_pill->resize(m_pill->sizeHint().expandedTo(QSize(140, 0)));
        m_pill->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_pill.get()));
        return *m_pill;
    }

    void search(const QString &text)
    {
        // The typed text and the text in effect are separate values in the model. Setting both
        // makes the search apply at once, whatever normally links them.
        m_store->search().setSearchInput(text);
        m_store->search().setSearchText(text);
    }

    // Declared before the widgets that point to it: members are destroyed in reverse order, so it
    // outlives both of them.
    DropGeometry m_geometry;
    std::unique_ptr<TabRailView> m_rail;
    std::unique_ptr<TabPillView> m_pill;
};

// The colour at the pill's fill, left of its content, against a white ground.
QColor fillAt(QWidget &widget, QPoint at)
{
    // The image has one pixel per logical unit, so widget coordinates can be used as pixel
    // coordinates. Passing DrawChildren alone leaves out the window background, which would
    // otherwise cover the white and hide how translucent ink blends.
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.pixelColor(at);
}

QColor over(const QColor &ground, const QColor &ink)
{
    // Plain source-over blending, with the ground taken as opaque since its alpha is ignored. Ink
    // with a blue of 0 and an alpha of 0.2 on white gives a blue of 1 × 0.8 + 0 × 0.2 = 0.8, which
    // is 204 of 255.
    const float a = ink.alphaF();
    return QColor::fromRgbF(ground.redF() * (1 - a) + ink.redF() * a,
                            ground.greenF() * (1 - a) + ink.greenF() * a,
                            ground.blueF() * (1 - a) + ink.blueF() * a);
}

void expectNear(const QColor &actual, const QColor &expected)
{
    // Three steps per channel absorb the rounding of premultiplied 8-bit pixels against the float
    // blend. Alpha is not compared.
    EXPECT_NEAR(actual.red(), expected.red(), 3)
        << actual.name().toStdString() << " vs " << expected.name().toStdString();
    EXPECT_NEAR(actual.green(), expected.green(), 3);
    EXPECT_NEAR(actual.blue(), expected.blue(), 3);
}

TEST_F(TabRailTest, PillLooksFollowActiveTargetedHoveredAndStyle)
{
    const QColor white(Qt::white);
    const auto gold
        = [&](QWidget &w) { return DynamicColors::resolved(DynamicColors::mopselGold(), w); };
    struct Row
    {
        const char *name;
        bool active;
        bool targeted;
        bool hovered;
        bool railStyle;
        TabPillView::Fill fill;
    };
    // The third row settles the precedence: a pill that is both active and targeted looks
    // targeted. The last two rows differ only in railStyle, as a resting pill has no fill in the
    // rail but a faint one in the bar.
    const Row rows[] = {
        { "active", true, false, false, true, TabPillView::Fill::active },
        { "targeted", false, true, false, true, TabPillView::Fill::targeted },
        { "active and targeted", true, true, false, true, TabPillView::Fill::targeted },
        { "hovered rail pill", false, false, true, true, TabPillView::Fill::hovered },
        { "resting rail pill", false, false, false, true, TabPillView::Fill::none },
        { "resting bar pill", false, false, false, false, TabPillView::Fill::resting },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The choice of fill is checked on its own first, so a failure here is told apart from one
        // in the painting. The arguments are all bool and start with targeted, whereas Row starts
        // with active; swapping them would still compile.
        EXPECT_EQ(TabPillView::fillFor(row.targeted, row.active, row.hovered, row.railStyle),
                  row.fill);
        // Being targeted is read from the store and is not one of the pill's fields. It is set
        // before the pill is built, and nullopt clears what the previous row left behind.
        m_store->ui().setTargetedTabKey(row.targeted ? std::optional(u"pinboard"_s) : std::nullopt);
        TabPillView &p = pill({ .title = u"Pinboard"_s,
                                .tabKey = u"pinboard"_s,
                                .isActive = row.active,
                                .acceptsItems = true,
                                .railStyle = row.railStyle });
        // The pointer decides the hover, wherever the test window happens to open.
        if (row.hovered) {
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QApplication::sendEvent(&p, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(&p, &leave);
        }
        // Inside the capsule, left of the title: only the fill shows there.
        const QPoint probe(8, p.height() / 2);
        const QColor seen = fillAt(p, probe);
        QColor expected = white;
        switch (row.fill) {
        case TabPillView::Fill::targeted: {
            // A targeted pill is tinted with the plain gold at a fifth of its strength, while an
            // active one uses the separate fill colour, so the two looks need different expected
            // values.
            QColor tint = gold(p);
            tint.setAlphaF(0.2f);
            expected = over(white, tint);
            break;
        }
        case TabPillView::Fill::active:
            expected = over(white, DynamicColors::resolved(DynamicColors::mopselGoldFill(), p));
            break;
        case TabPillView::Fill::hovered:
            expected = over(white, DynamicColors::resolved(ChromeGray::interactive(), p));
            break;
        case TabPillView::Fill::resting:
            expected = over(white, DynamicColors::resolved(ChromeGray::border(), p));
            break;
        case TabPillView::Fill::none:
            break;
        }
        expectNear(seen, expected);
        // The ring: gold on the capsule's left edge when targeted or active.
        const QColor edge = fillAt(p, QPoint(1, p.height() / 2));
        // A neutral tone has nearly equal red and blue, while gold has far more red. A difference
        // above 20 therefore shows the ring without tying the test to its exact blended colour.
        if (row.targeted || row.active) {
            EXPECT_GT(edge.red() - edge.blue(), 20) << edge.name().toStdString();
        }
    }
}

TEST_F(TabRailTest, PillShowsACountOfZeroAndTitlesLiterally)
{
    TabPillView &p = pill({ .title = u"<b>R&D</b>"_s,
                            .dotColor = QColor(Qt::red),
                            .tabKey = u"cat-7"_s,
                            .categoryID = CategoryId { 7 },
                            .acceptsItems = true,
                            .railStyle = true,
                            .count = 0 });
    // The tooltip is the escaped title in a rich-text wrapper: shown as typed.
    EXPECT_EQ(p.toolTip(), OutsideText::toolTip(u"<b>R&D</b>"_s));
    // The line above uses the same helper on both sides and would pass whatever that helper did.
    // The literal entities prove that the angle brackets and the ampersand are really escaped.
    EXPECT_TRUE(p.toolTip().contains(u"&lt;b&gt;R&amp;D&lt;/b&gt;"_s));
    EXPECT_GT(p.sizeHint().width(), 2 * 12 + 9 + 6);
    QImage image(p.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    p.render(&image);
    // Something is drawn at the trailing end, where the count stands.
    bool inked = false;
    for (int x = p.width() - 12 - 8; x < p.width() - 12; ++x) {
        for (int y = 0; y < p.height(); ++y)
            inked = inked || image.pixelColor(x, y) != QColor(Qt::white);
    }
    EXPECT_TRUE(inked);
}

TEST_F(TabRailTest, CountsEveryLoadedItemInEachOfItsPlaces)
{
    const Category work = category(u"Work"_s);
    const ClipboardItem all = copy(u"pinned, filed, in history"_s);
    copy(u"history only"_s);
    // One item is now in History, on the Pinboard and in Work at the same time. Two items thus
    // give counts of 2, 1 and 1, because pinning or filing takes nothing out of History.
    m_store->boards().togglePin(all);
    m_store->boards().categorize(all, work.id);

    TabRailView &r = rail();
    EXPECT_EQ(r.counts().history, 2);
    EXPECT_EQ(r.counts().pinned, 1);
    EXPECT_EQ(r.counts().byCategory.value(work.id), 1);
    // The tally was checked above; these lines check that each number also reaches the pill with
    // the matching key.
    EXPECT_EQ(r.pill(u"history"_s)->fields().count, 2);
    EXPECT_EQ(r.pill(u"pinboard"_s)->fields().count, 1);
    EXPECT_EQ(r.pill(ViewMode::category(work.id).key())->fields().count, 1);

    // Search, type filter and sort change no count.
    search(u"history"_s);
    // Both items are text, so an image filter matches neither. A count taken from the filtered
    // list would drop to 0 here instead of staying at 2 and 1.
    m_store->search().setTypeFilter(ItemType::image);
    m_store->search().setSortOption(SortOption::byName);
    EXPECT_EQ(r.pill(u"history"_s)->fields().count, 2);
    EXPECT_EQ(r.pill(u"pinboard"_s)->fields().count, 1);

    // A category without items shows 0.
    const Category empty = category(u"Empty"_s);
    EXPECT_EQ(r.pill(ViewMode::category(empty.id).key())->fields().count, 0);
    // A category missing from the map has no entry, so a reader has to supply the default of 0
    // itself.
    EXPECT_EQ(TabRailView::tabCounts({}).byCategory.value(CategoryId { 99 }, 0), 0);
}

TEST_F(TabRailTest, AGlobalSearchDimsTheTabsAndLeavesNoneActive)
{
    copy(u"alpha"_s);
    TabRailView &r = rail();
    EXPECT_TRUE(r.pill(u"history"_s)->fields().isActive);
    EXPECT_DOUBLE_EQ(r.contentOpacity(), 1.0);
    EXPECT_FALSE(r.activeFillRect().isEmpty());

    search(u"alp"_s);
    for (TabPillView *p : r.pills())
        EXPECT_FALSE(p->fields().isActive) << p->fields().tabKey.toStdString();
    EXPECT_NEAR(r.contentOpacity(), TabRailView::dimmedOpacity, 1e-6);
    // With no active tab there is nothing to lie under, and the rail reports this as an empty
    // rectangle.
    EXPECT_TRUE(r.activeFillRect().isEmpty());

    // A click on a tab ends the search and switches to it.
    QTest::mouseClick(r.pill(u"pinboard"_s), Qt::LeftButton);
    EXPECT_TRUE(m_store->search().searchInput().isEmpty());
    EXPECT_FALSE(m_store->search().isGlobalSearch());
    EXPECT_EQ(m_store->search().viewMode(), ViewMode::pinboard());
    EXPECT_TRUE(r.pill(u"pinboard"_s)->fields().isActive);
    EXPECT_DOUBLE_EQ(r.contentOpacity(), 1.0);
    // With animations off the fill is in place right after the click. The pill's geometry is
    // converted because the fill uses fractional coordinates, which it needs while sliding.
    EXPECT_EQ(r.activeFillRect(), QRectF(r.pill(u"pinboard"_s)->geometry()));
}

TEST_F(TabRailTest, CategoryColoursPaletteOwnHexOrBlue)
{
    // The lower-case text resolves to the same colour as the upper-case one, so letter case does
    // not matter. A valid hex outside the palette is kept, and text that cannot be parsed falls
    // back to blue.
    EXPECT_EQ(TabRailView::categoryColor(u"#68b5f5"_s), *Color::fromHex(u"#68B5F5"));
    EXPECT_EQ(TabRailView::categoryColor(u"#123456"_s), *Color::fromHex(u"#123456"));
    EXPECT_EQ(TabRailView::categoryColor(u"not a colour"_s), Color::blue());

    const Category odd = category(u"Odd"_s, u"#123456"_s);
    TabRailView &r = rail();
    EXPECT_EQ(r.pill(ViewMode::category(odd.id).key())->fields().dotColor,
              std::optional(*Color::fromHex(u"#123456")));
}

TEST_F(TabRailTest, RailRowsHeadingButtonAndDropAnchors)
{
    TabRailView &r = rail();
    EXPECT_EQ(r.width(), TabRailView::railWidth);
    ASSERT_EQ(r.pills().size(), 2);
    EXPECT_EQ(r.heading()->text(), u"CATEGORIES"_s);
    EXPECT_TRUE(r.heading()->isVisible());
    EXPECT_EQ(r.pill(u"pinboard"_s)->fields().title, u"Pinboard"_s);

    // History refuses cards; Pinboard and every category take them.
    const Category work = category(u"Work"_s);
    const auto &anchors = m_geometry.tabAnchors();
    // Each key maps to a list of anchors. A missing key would give an empty list, on which
    // constLast must not be called, so its presence is asserted first.
    ASSERT_TRUE(anchors.contains(u"history"_s));
    EXPECT_FALSE(anchors.value(u"history"_s).constLast().target.acceptsItems);
    EXPECT_TRUE(anchors.value(u"pinboard"_s).constLast().target.acceptsItems);
    const QString key = ViewMode::category(work.id).key();
    ASSERT_TRUE(anchors.contains(key));
    // The whole target is compared: a category's anchor has to carry its ID as well as its
    // willingness, since the ID tells which category a dropped card goes to.
    EXPECT_EQ(anchors.value(key).constLast().target,
              (TabDropTarget { .categoryID = work.id, .acceptsItems = true }));

    // The button asks for the prompt that names a new category.
    QTest::mouseClick(r.newCategoryButton(), Qt::LeftButton, {},
                      r.newCategoryButton()->rect().center());
    // Asserted, because the next line dereferences the prompt.
    ASSERT_TRUE(m_store->ui().categoryPrompt());
    EXPECT_EQ(m_store->ui().categoryPrompt()->kind(), CategoryPrompt::Kind::create);
    EXPECT_EQ(r.newCategoryButton()->toolTip(),
              OutsideText::toolTip(u"Create a category (Ctrl+Shift+N)"_s));
    // The language changes while the rail is on screen, so the pills must retitle themselves.
    // Pinboard reads the same in both languages; History is the title that shows the change.
    LanguageGuard chinese(L10n::Language::hant);
    QApplication::processEvents();
    EXPECT_EQ(r.pill(u"pinboard"_s)->fields().title, u"Pinboard"_s);
    EXPECT_EQ(r.pill(u"history"_s)->fields().title, u"歷史"_s);
}

// The list area is the rail's own surface: the same tone as the foot under it, and nothing square
// over the rounded corners (the scroll area would fill its content with the window's grey).
TEST_F(TabRailTest, TheListLiesOnTheRailsRoundedSurfaceInBothAppearances)
{
    for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
        SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
        TabRailView &r = rail();
        QPalette palette = r.palette();
        const bool dark = appearance == Appearance::dark;
        // The appearance is switched through the palette alone. The assert below makes sure it is
        // recognised as light or dark before any tone is compared with it.
        palette.setColor(QPalette::Window, dark ? QColor(0x32, 0x32, 0x34) : QColor(0xef, 0xef, 0xef));
        palette.setColor(QPalette::WindowText, dark ? QColor(Qt::white) : QColor(Qt::black));
        r.setPalette(palette);
        QApplication::processEvents();
        ASSERT_EQ(DynamicColors::appearanceOf(r), appearance);
        // Rendered without its shadow, which render() does not draw through.
        r.setGraphicsEffect(nullptr);
        // A green ground stands well apart from the greys in use, so it is plain whether a pixel
        // was painted over.
        const QColor ground(0x20, 0x80, 0x40);
        QImage image(r.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(ground);
        r.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);

        const QRect list = r.scrollArea()->geometry();
        const QColor foot = image.pixelColor(r.width() / 2, r.height() - 4);
        // With no categories made, the lower end of the list holds no pill and shows its bare
        // background. The foot is sampled in the same column, so both points should carry one
        // tone.
        const QColor emptyList = image.pixelColor(r.width() / 2, list.bottom() - 4);
        expectNear(emptyList, foot);
        expectNear(foot, DynamicColors::resolved(PanelSurface::elevated(), r));
        // The corners stay round: the ground shows at the very corners.
        for (const QPoint corner : { list.topLeft(), list.topRight() }) {
            const QColor c = image.pixelColor(corner);
            // The window greys set above would fail clearly: light gives 111 + 207 = 318 and dark
            // gives 78 + 18 = 96. The bound of 40 leaves room for a slightly smoothed edge.
            EXPECT_LT(std::abs(c.green() - ground.green()) + std::abs(c.red() - ground.red()), 40)
                << c.name().toStdString();
        }
        // Removing the graphics effect deleted it for good and the palette was overridden, so the
        // next appearance starts with a fresh rail.
        m_rail.reset();
    }
}

// A category made in the prompt is shown at once: its pill is new, and the sliding fill must end
// on it (where the rows put it), leaving nothing of itself over "History".
TEST_F(TabRailTest, TheFillSlidesOntoACategoryCreatedAndShownAtOnce)
{
    m_settings->setInterfaceAnimations(true);
    category(u"Work"_s);
    TabRailView &r = rail();
    ASSERT_TRUE(r.pill(u"history"_s)->fields().isActive);
    // A QPointer turns null if the pill is deleted. It is asserted further down, which requires
    // History's pill to survive the creation of a category and not be rebuilt.
    const QPointer<TabPillView> history = r.pill(u"history"_s);

    // What the prompt does on Return.
    const Category made = category(u"Recipes"_s);
    // No events are handled between creating the category and showing it, so the layout may not
    // have placed the new pill when the slide starts. The slide's end has to follow the pill to
    // its final place.
    m_store->search().setViewMode(ViewMode::category(made.id));
    TabPillView *recipes = r.pill(ViewMode::category(made.id).key());
    ASSERT_TRUE(recipes);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            QApplication::processEvents();
            // The pill's geometry is read afresh in each round, since the layout may still move it
            // while the fill is under way.
            return r.activeFillRect() == QRectF(recipes->geometry());
        },
        5000));
    // Once the slide has ended the fill rests on the new category, not on its way elsewhere.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !r.isFillSliding(); }, 5000));
    EXPECT_EQ(r.activeFillRect(), QRectF(recipes->geometry()));
    ASSERT_TRUE(history);

    // The gold is under the new pill and nowhere over History (rendered without the rail's
    // shadow, which render() does not draw through).
    r.setGraphicsEffect(nullptr);
    const QColor fill = over(Qt::white, DynamicColors::resolved(DynamicColors::mopselGoldFill(), r));
    const auto probe = [&](const TabPillView &pill) {
        // The point is mapped into the rail and the whole rail is rendered, because the sliding
        // fill belongs to the rail and not to the pill above it. Five pixels in from the left
        // avoids the title.
        const QPoint inRail = pill.mapTo(&r, QPoint(5, pill.height() / 2));
        return fillAt(r, inRail);
    };
    expectNear(probe(*recipes), fill);
    const QColor overHistory = probe(*history);
    // Blue is the channel that gold changes most on a light ground. The limit of 6 is twice the
    // tolerance of expectNear, so no colour can pass as both the fill and its absence.
    EXPECT_GT(std::abs(overHistory.blue() - fill.blue()), 6) << overHistory.name().toStdString();
    test::saveScreenshot(r.grab().toImage(), u"face72c-rail-after-creating-a-category"_s);
}

TEST_F(TabRailTest, ScrollHookStopsAtTheTopAndAtTheEnd)
{
    for (int i = 1; i <= 20; ++i)
        category(u"Category %1"_s.arg(i));
    TabRailView &r = rail();
    // The scroll bar gets its range only when the new rows have been laid out, which needs the
    // pending events.
    QApplication::processEvents();
    QScrollBar *bar = r.scrollArea()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    ASSERT_TRUE(m_geometry.railScrollBy());
    EXPECT_EQ(m_geometry.railScrollY(), 0);

    // The hook moves by a distance, not to a position. From 0 it goes to 40; then 40 − 100 = −60
    // is held at 0, and the huge step ends at the maximum. After each step railScrollY must agree
    // with the bar.
    m_geometry.railScrollBy()(40);
    EXPECT_EQ(bar->value(), 40);
    EXPECT_EQ(m_geometry.railScrollY(), 40);
    m_geometry.railScrollBy()(-100);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(m_geometry.railScrollY(), 0);
    m_geometry.railScrollBy()(100000);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(m_geometry.railScrollY(), bar->maximum());

    // The hook of a rail that is gone does nothing.
    const DropGeometry::ScrollHook hook = m_geometry.railScrollBy();
    m_rail.reset();
    hook(10);
}

TEST_F(TabRailTest, CategoryMenuTicksThePaletteColourAndActsOnTheClickedCategory)
{
    const Category sky = category(u"Sky"_s, u"#68B5F5"_s);
    const Category odd = category(u"Odd"_s, u"#123456"_s);
    // Odd is the tab on show while the first menu is built for Sky. An action that used the
    // current tab instead of the clicked category would be caught below.
    session().selectTab(ViewMode::category(odd.id));

    const QList<MenuEntry> entries = CategoryContextMenu::entries(*m_store, sky);
    // The separator counts as an entry, so Delete is at index 3, not 2.
    EXPECT_EQ(MenuModel::ids(entries),
              (QStringList { u"rename"_s, u"color"_s, u"-"_s, u"delete"_s }));
    EXPECT_EQ(entries.at(0).text, u"Rename…"_s);
    EXPECT_EQ(entries.at(3).text, u"Delete Category…"_s);
    EXPECT_TRUE(entries.at(3).destructive);
    const MenuEntry &colors = entries.at(1);
    // Asserted, since fixed indexes into the colours follow. They count from 0, so Sky's colour is
    // the seventh.
    ASSERT_EQ(colors.children.size(), Category::paletteSize);
    for (const MenuEntry &color : colors.children)
        EXPECT_EQ(color.checked, color.id == u"color.6"_s) << color.id.toStdString();
    EXPECT_EQ(colors.children.at(6).text, u"Sky"_s);
    EXPECT_EQ(colors.children.at(6).colorDot, std::optional(u"#68B5F5"_s));

    // A colour outside the palette ticks none; choosing one stores it.
    const QList<MenuEntry> oddEntries = CategoryContextMenu::entries(*m_store, odd);
    for (const MenuEntry &color : oddEntries.at(1).children)
        EXPECT_FALSE(color.checked);
    oddEntries.at(1).children.at(0).action();
    EXPECT_EQ(m_store->boards().categories().at(1).colorHex, u"#F08E8E"_s);

    // Choosing the ticked colour writes it again.
    QSignalSpy changed(&m_store->boards(), &BoardsModel::categoriesChanged);
    colors.children.at(6).action();
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(m_store->boards().categories().at(0).colorHex, u"#68B5F5"_s);

    // Rename and Delete open the prompt for the clicked category, not the shown one.
    entries.at(0).action();
    ASSERT_TRUE(m_store->ui().categoryPrompt());
    EXPECT_EQ(*m_store->ui().categoryPrompt(), CategoryPrompt::rename(sky));
    // The rename prompt is still open; this action replaces it directly, with no need to close it
    // first.
    entries.at(3).action();
    EXPECT_EQ(*m_store->ui().categoryPrompt(), CategoryPrompt::remove(sky));
}

TEST_F(TabRailTest, CategoryMenuTextsInChinese)
{
    const Category sky = category(u"Sky"_s, u"#68B5F5"_s);
    {
        // Texts are fixed when the entries are built, so each language needs its own list. The
        // block ends this guard before the simplified one takes over.
        LanguageGuard traditional(L10n::Language::hant);
        const QList<MenuEntry> entries = CategoryContextMenu::entries(*m_store, sky);
        EXPECT_EQ(entries.at(0).text, u"重新命名…"_s);
        EXPECT_EQ(entries.at(1).text, u"顏色"_s);
        EXPECT_EQ(entries.at(1).children.at(6).text, u"天藍"_s);
    }
    LanguageGuard simplified(L10n::Language::hans);
    const QList<MenuEntry> entries = CategoryContextMenu::entries(*m_store, sky);
    // Rename reads the same in both scripts, so the colour and delete texts are what tell
    // simplified from traditional here.
    EXPECT_EQ(entries.at(0).text, u"重新命名…"_s);
    EXPECT_EQ(entries.at(1).text, u"颜色"_s);
    EXPECT_EQ(entries.at(3).text, u"删除分类…"_s);
    EXPECT_EQ(entries.at(1).children.at(6).text, u"天蓝"_s);
    EXPECT_EQ(entries.at(1).children.at(12).text, u"橄榄"_s);
}

TEST_F(TabRailTest, ARightClickOnACategoryPillOpensItsMenu)
{
    const Category work = category(u"Work"_s, u"#68B5F5"_s);
    TabRailView &r = rail();
    TabPillView *p = r.pill(ViewMode::category(work.id).key());
    ASSERT_TRUE(p);
    QContextMenuEvent click(QContextMenuEvent::Mouse, p->rect().center(),
                            p->mapToGlobal(p->rect().center()));
    QApplication::sendEvent(p, &click);
    // The menu is found as soon as sendEvent returns, which means it is opened without blocking. A
    // menu run by its own event loop would hang the test, as nothing would close it.
    QMenu *menu = r.findChild<QMenu *>(u"categoryMenu"_s);
    ASSERT_TRUE(menu);
    QStringList titles;
    for (QAction *action : menu->actions())
        titles.append(action->text());
    EXPECT_EQ(titles, (QStringList { u"Rename…"_s, u"Color"_s, QString(), u"Delete Category…"_s }));
    menu->close();
    // Closing only schedules the menu's deletion. Without this flush the old menu could still be a
    // child of the rail, and the last check would find it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // History and Pinboard have no menu.
    QContextMenuEvent onHistory(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(5, 5));
    QApplication::sendEvent(r.pill(u"history"_s), &onHistory);
    EXPECT_FALSE(r.findChild<QMenu *>(u"categoryMenu"_s));
}

TEST(ColorDot, OneImagePerExactTextAndBlueForNoColour)
{
    // The cache is shared by the whole process and other tests may have filled it, so growth is
    // measured from here and not against a fixed size.
    const qsizetype before = ColorDot::cacheSize();
    // A colour no other test draws.
    const QPixmap first = ColorDot::colorDot(u"#F08E8F"_s);
    EXPECT_EQ(ColorDot::colorDot(u"#F08E8F"_s).cacheKey(), first.cacheKey());
    // The same colour in lower case makes a second entry, because the text itself is the key. The
    // repeated request above added none, which gives the growth of 2.
    ColorDot::colorDot(u"#f08e8f"_s);
    EXPECT_GE(ColorDot::cacheSize(), before + 2);
    EXPECT_EQ(first.deviceIndependentSize(), QSizeF(14, 14));
    const QImage image = first.toImage();
    // The image is measured in device pixels, so the logical centre of 7 has to be scaled: at a
    // ratio of 2 it is pixel 14 of 28.
    const qreal ratio = first.devicePixelRatio();
    // The middle is the colour, the corner transparent.
    expectNear(image.pixelColor(int(7 * ratio), int(7 * ratio)), *Color::fromHex(u"#F08E8F"));
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    const QImage blue = ColorDot::colorDot(u"no colour"_s).toImage();
    expectNear(blue.pixelColor(int(7 * ratio), int(7 * ratio)), Color::blue());
}

} // namespace
} // namespace mopsel
