// SPDX-License-Identifier: GPL-3.0-or-later
// The statistics window and the about window offscreen: the painted layout of the statistics
// view, the controllers' reuse of their one window, and the about window's texts and link.
#include <gtest/gtest.h>

#include <functional>

#include <QAbstractButton>
#include <QGuiApplication>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include "Core/Localization/L10n.h"
#include "UI/InfoWindows/AboutWindowController.h"
#include "UI/InfoWindows/CloseOnlyWindow.h"
#include "UI/InfoWindows/StatsWindow/StatsWindowController.h"
#include "UI/Shared/DynamicColors.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

// Pins the interface language to English around each test, so that expected texts do not depend on
// the machine. The view tests feed hand-made figures to a view and read the geometry, texts and
// colours from its layout; a few also render it to an image and sample pixels. The controller
// tests pass clipboard items and a fixed clock instead, then show, close and show the window
// again. Tests that switch language do so before building or showing a view, because a view
// already built keeps its texts.
class StatsWindowFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        L10n::setPreferredLanguages({ u"en-US"_s });
        L10n::setLanguage(L10n::Language::en);
    }
    // The language settings are reached through static calls and outlive a test. GoogleTest runs
    // this even after a failed ASSERT in the body, so a test that stops halfway through in Chinese
    // still leaves English to the next one.
    void TearDown() override
    {
        L10n::setPreferredLanguages({ u"en-US"_s });
        L10n::setLanguage(L10n::Language::en);
    }
};

// Builds figures without any clipboard items. The caller must pass at least seven days, oldest
// first with today last, and one count per entry of allItemTypes in that order, since both lists
// are indexed unchecked. The total is summed from the types alone, so the days may be left at zero
// when only the type section matters.
StatsSummary summaryWith(QList<qint64> days, QList<qint64> types,
                         QList<StatsSummary::App> apps = {})
{
    StatsSummary summary;
    // Fixed letters from Thursday to Wednesday, tied neither to the real date nor to the interface
    // language.
    const QStringList letters { u"T"_s, u"F"_s, u"S"_s, u"S"_s, u"M"_s, u"T"_s, u"W"_s };
    for (int i = 0; i < 7; ++i)
        summary.last7Days.append({ .weekday = letters[i], .count = days[i], .isToday = i == 6 });
    summary.todayCount = days[6];
    for (std::size_t i = 0; i < allItemTypes.size(); ++i) {
        summary.typeCounts.append({ .type = allItemTypes[i], .count = types[qsizetype(i)] });
        summary.total += types[qsizetype(i)];
    }
    summary.topApps = std::move(apps);
    return summary;
}

// Renders the view without needing it on screen. A new QImage holds uninitialised memory, hence
// the fill first. One image pixel stands for one layout unit, so rectangles from the layout can be
// used directly as pixel positions.
QImage painted(QWidget &view)
{
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    view.render(&image);
    return image;
}

TEST_F(StatsWindowFixture, WeekChartScalesToTheFullestDayWithThreePixelFloor)
{
    // The fullest day, 100, takes the whole 34 pixels and the others scale against it: 40 gives
    // 13.6, while 1 would give 0.34 and is lifted to the floor of 3. The days add up to 148,
    // matching the single type count.
    StatsView view(summaryWith({ 0, 1, 100, 0, 40, 0, 7 }, { 148, 0, 0, 0, 0 }), {});
    const auto &week = view.layout().week;
    EXPECT_EQ(week[2].bar.height(), 34);
    EXPECT_EQ(week[0].bar.height(), 3);
    // A day without copies carries a single space as its count, not "0", although its bar still
    // has the floor height.
    EXPECT_EQ(week[0].count.text, u" "_s);
    EXPECT_EQ(week[1].bar.height(), 3);
    EXPECT_EQ(week[1].count.text, u"1"_s);
    EXPECT_DOUBLE_EQ(week[4].bar.height(), 40 * 34 / 100.0);
    // The bars stand on one line, each under its count and over its weekday letter.
    for (const StatsView::Column &column : week) {
        EXPECT_DOUBLE_EQ(column.bar.bottom(), week[0].bar.bottom());
        EXPECT_EQ(column.bar.width(), 14);
        EXPECT_LE(column.count.rect.bottom(), column.bar.top());
        EXPECT_GE(column.weekday.rect.top(), column.bar.bottom());
    }
    // Being today decides the gold, not being the fullest: this column has 7 copies against 100
    // two days into the week, yet its bar, count and letter are all highlighted.
    const DynamicColor gold = DynamicColors::mopselGold();
    EXPECT_EQ(week[6].barColor, gold);
    EXPECT_EQ(week[6].count.color, gold);
    EXPECT_EQ(week[6].weekday.color, gold);
    // Bars of other days use the secondary text colour at 35 percent of its own alpha. The colour
    // is resolved to one appearance before its alpha is read, and the tolerance absorbs the
    // rounding of QColor's integer channels.
    const QColor other = week[0].barColor.resolved(Appearance::light);
    EXPECT_NEAR(other.alphaF(),
                DynamicColors::secondaryText().resolved(Appearance::light).alphaF() * 0.35, 0.01);
    EXPECT_EQ(week[0].weekday.color, DynamicColors::tertiaryText());
    EXPECT_EQ(view.width(), 340);

    const QImage image = painted(view);
    // Today's bar is only 3 pixels high, as 7 of 100 would give 2.38, so its centre is sampled to
    // keep clear of the edges. The comparison uses the light variant and therefore expects the
    // view to paint in the light appearance.
    const QPoint todayBar = week[6].bar.center().toPoint();
    EXPECT_EQ(image.pixelColor(todayBar).rgb(), gold.light.rgb());
}

TEST_F(StatsWindowFixture, EmptyHistoryShowsBareChartAndNoApplications)
{
    // With every day at zero there is no fullest day to divide by; the bars must still come out at
    // the floor height.
    StatsView empty(summaryWith({ 0, 0, 0, 0, 0, 0, 0 }, { 0, 0, 0, 0, 0 }), {});
    const StatsView::Layout &l = empty.layout();
    for (const StatsView::Column &column : l.week) {
        EXPECT_EQ(column.bar.height(), 3);
        EXPECT_EQ(column.count.text, u" "_s);
    }
    EXPECT_EQ(l.todayCount.text, u"0"_s);
    // No type has a count, so there is nothing to divide the bar into or to list, but the bar
    // itself keeps its place and its height of 10.
    EXPECT_TRUE(l.segments.isEmpty());
    EXPECT_TRUE(l.legend.isEmpty());
    EXPECT_EQ(l.typeBar.height(), 10);
    EXPECT_FALSE(l.appsHeading.has_value());
    EXPECT_TRUE(l.apps.isEmpty());
    EXPECT_EQ(l.dividers.size(), 2);
    EXPECT_EQ(l.size.width(), 340);

    // The application list alone decides whether its section appears: the days and types are still
    // all zero here, and one entry is enough to bring the heading, a third divider and extra
    // height.
    StatsView withApps(summaryWith({ 0, 0, 0, 0, 0, 0, 0 }, { 0, 0, 0, 0, 0 },
                                   { { .name = u"Kate"_s, .bundleID = u"kate"_s, .count = 1 } }),
                       {});
    EXPECT_EQ(withApps.layout().dividers.size(), 3);
    EXPECT_GT(withApps.height(), empty.height());
}

TEST_F(StatsWindowFixture, TypeBarSegmentsFillTheBarAndKeepEveryListedType)
{
    // The counts follow allItemTypes: text, rtf, image, url, file. Types with a zero count are
    // left out without disturbing the order of the rest, so 3, 0, 0, 2, 0 shows text and then url.
    const struct
    {
        const char *name;
        QList<qint64> types;
        QList<ItemType> shown;
    } cases[] = {
        { "one type fills the bar", { 0, 0, 12, 0, 0 }, { ItemType::image } },
        { "two equal types", { 5, 5, 0, 0, 0 }, { ItemType::text, ItemType::rtf } },
        { "text and links only", { 3, 0, 0, 2, 0 }, { ItemType::text, ItemType::url } },
        // Regression: with a minimum of 3 per segment added on top of the shares, the segments
        // and gaps overflowed the bar and the clip cut off links and files while the legend
        // still listed them.
        { "9,996 texts and one of each other type", { 9996, 1, 1, 1, 1 },
          { ItemType::text, ItemType::rtf, ItemType::image, ItemType::url, ItemType::file } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StatsView view(summaryWith({ 0, 0, 0, 0, 0, 0, 0 }, c.types), {});
        const StatsView::Layout &l = view.layout();
        // These two must stop the test on a mismatch, because the loop below uses one index for
        // the segments, the legend and the expected types.
        ASSERT_EQ(l.segments.size(), c.shown.size());
        ASSERT_EQ(l.legend.size(), c.shown.size());
        qreal covered = 0;
        for (qsizetype i = 0; i < l.segments.size(); ++i) {
            EXPECT_EQ(l.segments[i].type, c.shown[i]);
            EXPECT_EQ(l.legend[i].type, c.shown[i]);
            // In a bar as wide as the 292-pixel section, five segments with four gaps share 288
            // pixels. One item in 10,000 earns about 0.03 of a pixel, so the four small types need
            // 12 pixels at the minimum width, and these have to come out of the text segment's
            // share.
            EXPECT_GE(l.segments[i].rect.width(), 3);
            EXPECT_EQ(l.segments[i].rect.top(), l.typeBar.top());
            EXPECT_EQ(l.segments[i].rect.height(), 10);
            EXPECT_EQ(l.segments[i].color, StatsView::typeColor(c.shown[i]));
            covered += l.segments[i].rect.width();
            if (i > 0) {
                EXPECT_NEAR(l.segments[i].rect.left(), l.segments[i - 1].rect.right() + 1, 1e-9);
            }
        }
        // Both outer edges are compared exactly, while the inner gaps allow for floating-point
        // error. Rounding that builds up along the row must therefore not show at the right end.
        EXPECT_EQ(l.segments.first().rect.left(), l.typeBar.left());
        EXPECT_EQ(l.segments.last().rect.right(), l.typeBar.right());
        // There is one gap of 1 pixel fewer than there are segments, so the widths plus the gaps
        // must give back the whole bar.
        EXPECT_NEAR(covered + qreal(l.segments.size() - 1), l.typeBar.width(), 1e-9);
    }
    EXPECT_EQ(StatsView::typeColor(ItemType::text).name(), u"#68b5f5"_s);
    EXPECT_EQ(StatsView::typeColor(ItemType::file).name(), u"#efc96c"_s);
}

TEST_F(StatsWindowFixture, TheTypeLegendStaysInsideTheWindowWithFourDigitCounts)
{
    // Five types with four-digit counts make one row wider than the 292-pixel section in both
    // languages; the legend wraps instead of running past the window's edge.
    for (const L10n::Language language : { L10n::Language::en, L10n::Language::hant }) {
        SCOPED_TRACE(int(language));
        L10n::setLanguage(language);
        // The application is there only to put a section below the legend, so that the checks at
        // the end can see whether the wrapped rows push it down.
        StatsView view(summaryWith({ 0, 0, 0, 0, 0, 0, 0 }, { 9999, 8888, 7777, 6666, 5555 },
                                   { { .name = u"Alpha"_s,
                                       .bundleID = u"org.example.Alpha"_s,
                                       .count = 9999 } }),
                       {});
        const StatsView::Layout &l = view.layout();
        ASSERT_EQ(l.legend.size(), 5);
        // The limit is the inner edge of the right padding, not the window's edge. It is applied
        // to the label's rectangle because the count stands at the end of the label and would be
        // the first thing to run over.
        const qreal right = StatsView::contentWidth - StatsView::padding;
        for (qsizetype i = 0; i < l.legend.size(); ++i) {
            const StatsView::LegendEntry &entry = l.legend[i];
            EXPECT_EQ(entry.type, allItemTypes[std::size_t(i)]);
            EXPECT_GE(entry.dot.left(), StatsView::padding);
            EXPECT_LE(entry.label.rect.right(), right) << entry.label.text.toStdString();
            // The expression reproduces the input counts: 9999, 8888, 7777, 6666, 5555. Digits are
            // grouped by the system locale, not by the interface language, so the expected text
            // has to be formatted in the same way.
            EXPECT_TRUE(entry.label.text.endsWith(QLocale::system().toString(9999 - 1111 * i)));
            EXPECT_GT(entry.dot.top(), l.typeBar.bottom());
            // Entries of one row do not overlap; a later row lies wholly below the earlier.
            if (i > 0) {
                const StatsView::LegendEntry &before = l.legend[i - 1];
                if (entry.label.rect.top() == before.label.rect.top())
                    EXPECT_GT(entry.dot.left(), before.label.rect.right());
                else
                    EXPECT_GE(entry.label.rect.top(), before.label.rect.bottom());
            }
        }
        // Proves that the legend really wrapped. If all five entries fitted in one row, the checks
        // above would pass without ever testing a second one.
        EXPECT_GT(l.legend.last().label.rect.top(), l.legend.first().label.rect.top());
        // What follows starts below the last row.
        ASSERT_TRUE(l.appsHeading.has_value());
        EXPECT_GT(l.appsHeading->rect.top(), l.legend.last().label.rect.bottom());
        EXPECT_GE(view.height(), l.legend.last().label.rect.bottom() + StatsView::padding);
    }
}

TEST_F(StatsWindowFixture, ApplicationRowsShowIconsOrTheSymbolAndNamesAsPlainText)
{
    const QString longName = u"An Application With A Very Long Name That Cannot Fit In A Row"_s;
    // The pixmap's pixels are never filled in; the test asks only whether a row received an icon,
    // not what it looks like.
    QIcon kateIcon(QPixmap(64, 64));
    const StatsView::IconLookup icons
        = [&](const std::optional<QString> &id) -> std::optional<QIcon> {
        // An empty optional compares unequal to the string, so an application without an
        // identifier takes the same way out as one whose identifier is unknown.
        if (id == u"kate"_s)
            return kateIcon;
        return std::nullopt;
    };
    // Each row covers one case: a found icon with a count large enough for digit grouping, a
    // missing identifier with a name too long for the row, and an unknown identifier with a name
    // that looks like markup.
    StatsView view(summaryWith({ 0, 0, 0, 0, 0, 0, 3 }, { 3, 0, 0, 0, 0 },
                               { { .name = u"Kate"_s, .bundleID = u"kate"_s, .count = 1200 },
                                 { .name = longName, .bundleID = std::nullopt, .count = 2 },
                                 { .name = u"<b>Bold</b>"_s, .bundleID = u"gone"_s, .count = 1 } }),
                   icons);
    const StatsView::Layout &l = view.layout();
    ASSERT_TRUE(l.appsHeading.has_value());
    EXPECT_EQ(l.appsHeading->text, u"Top Source Apps"_s);
    ASSERT_EQ(l.apps.size(), 3);
    EXPECT_TRUE(l.apps[0].appIcon.has_value());
    EXPECT_FALSE(l.apps[1].appIcon.has_value());
    EXPECT_FALSE(l.apps[2].appIcon.has_value());
    EXPECT_EQ(l.apps[0].count.text, QLocale::system().toString(1200));
    // The tags must survive as ordinary characters. Had the name been read as rich text, they
    // would be gone from what the user sees.
    EXPECT_EQ(l.apps[2].name.text, u"<b>Bold</b>"_s);
    EXPECT_TRUE(l.apps[1].name.text.endsWith(u'…'));
    EXPECT_LT(l.apps[1].name.text.size(), longName.size());
    for (const StatsView::AppRow &row : l.apps) {
        EXPECT_EQ(row.icon.size(), QSizeF(18, 18));
        // The name gives way to the count: it is shortened until at least 8 pixels remain between
        // them, while the counts stay aligned at the right padding, 340 - 24 = 316.
        EXPECT_LE(row.name.rect.right(), row.count.rect.left() - 8);
        EXPECT_EQ(row.count.rect.right(), 340 - 24);
        EXPECT_LE(row.name.rect.height(), 20); // one line
    }
    // Painting the symbol and the icons must not fail; the symbol's area is not blank.
    const QImage image = painted(view);
    const QRect symbol = l.apps[1].icon.toRect();
    bool inked = false;
    for (int y = symbol.top(); y <= symbol.bottom(); ++y)
        for (int x = symbol.left(); x <= symbol.right(); ++x)
            inked = inked || image.pixelColor(x, y) != QColor(Qt::white);
    EXPECT_TRUE(inked);
}

// Makes items one second apart, newest first, with the creation time in seconds since the epoch.
// All of them fall on the day of the given time only while the count stays below the seconds since
// midnight; from noon that leaves room for 43,200. Without an application, the identifier and name
// stay unset.
QList<ClipboardItem> copiesFromToday(int count, const QDateTime &now, const QString &app = {})
{
    QList<ClipboardItem> items;
    for (int i = 0; i < count; ++i) {
        ClipboardItem item;
        item.createdAt = double(now.toMSecsSinceEpoch()) / 1000.0 - i;
        if (!app.isEmpty()) {
            item.setAppBundleID(app);
            item.setAppName(app);
        }
        items.append(item);
    }
    return items;
}

// The available geometry leaves out space reserved by panels, so this can differ from the centre
// of the whole screen.
QPoint availableCentre()
{
    return QGuiApplication::primaryScreen()->availableGeometry().center();
}

TEST_F(StatsWindowFixture, ShowReusesOneWindowWithFreshFiguresCentredAgain)
{
    // A fixed noon keeps the items on one day whenever the test runs; with the real clock, a run
    // just after midnight would count some of them as yesterday's. The clock function holds its
    // own copy of the time.
    const QDateTime now(QDate(2024, 5, 15), QTime(12, 0));
    StatsWindowController controller({ .icons = {}, .now = [now] { return now; } });
    // Only these three name an application, so the first showing has the application section and
    // the later one without it must be shorter.
    QList<ClipboardItem> items = copiesFromToday(3, now, u"kate"_s);
    controller.show(items);
    QWidget *window = controller.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), u"Stats"_s);
    EXPECT_EQ(window->width(), 340);
    const int heightWithApps = window->height();
    EXPECT_EQ(controller.view()->layout().todayCount.text, u"3"_s);

    // A copy made while the window is open changes nothing until it is shown again.
    const StatsView *first = controller.view();
    items.append(copiesFromToday(2, now));
    QCoreApplication::processEvents();
    EXPECT_EQ(controller.view(), first);
    EXPECT_EQ(controller.view()->layout().todayCount.text, u"3"_s);

    // Moved off centre on purpose; otherwise a window that merely stayed where it was would pass
    // the centring check below.
    window->move(3, 5);
    controller.show(copiesFromToday(5, now));
    EXPECT_EQ(controller.window(), window);
    // The view is asked for again after each showing, since only the window is required to remain
    // the same object.
    EXPECT_EQ(controller.view()->layout().todayCount.text, u"5"_s);
    EXPECT_LT(window->height(), heightWithApps);
    // The window is exactly the view plus the title strip, so it has to follow when new figures
    // change the view's height.
    EXPECT_EQ(window->size(), controller.view()->size() + QSize(0, CloseOnlyWindow::stripHeight));
    // Placement may need the event loop, so the position is polled. The 2 pixels of slack cover
    // the rounding of centres when a size is odd.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return (window->geometry().center() - availableCentre()).manhattanLength() <= 2; },
        2000))
        << window->geometry().x() << "," << window->geometry().y();

    // Closed, then shown again after a language change: the same window, Chinese figures under
    // the title of the first showing.
    window->close();
    EXPECT_FALSE(window->isVisible());
    L10n::setLanguage(L10n::Language::hant);
    // The list now holds the first three copies and the two added later, which is why the count is
    // 5 again.
    controller.show(items);
    EXPECT_EQ(controller.window(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), u"Stats"_s);
    EXPECT_EQ(controller.view()->layout().todayCount.text, u"5"_s);
    EXPECT_EQ(controller.view()->layout().typeHeading.text, u"類型分布"_s);
    EXPECT_EQ(controller.view()->layout().todayCaption.text, u"今日複製"_s);
    EXPECT_EQ(window->width(), 340);
}

TEST(AboutViewVersion, VersionAndBuild)
{
    // The two parts fall back independently: a missing version becomes 1.0 and a missing build
    // becomes dev, so one can be absent without affecting the other.
    const struct
    {
        const char *name;
        QString version;
        QString build;
        QString expected;
    } cases[] = {
        { "both", u"0.1.0"_s, u"42"_s, u"0.1.0 (build 42)"_s },
        { "no version", QString(), u"42"_s, u"1.0 (build 42)"_s },
        { "no build number", u"0.1.0"_s, QString(), u"0.1.0 (build dev)"_s },
        { "neither", QString(), QString(), u"1.0 (build dev)"_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AboutView::versionString(c.version, c.build), c.expected);
    }
}

TEST_F(StatsWindowFixture, AboutViewIs340WideInEveryLanguageWithItsTexts)
{
    const struct
    {
        L10n::Language language;
        QString name;
        QString firstTaglineLine;
    } cases[] = {
        { L10n::Language::en, u"Mopsel"_s, u"Clipboard manager for Linux"_s },
        { L10n::Language::hant, u"Mopsel 摩貝"_s, u"Linux 剪貼簿管理"_s },
        { L10n::Language::hans, u"Mopsel 摩贝"_s, u"Linux 剪贴板管理"_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(L10n::toStorageString(c.language).toString().toStdString());
        L10n::setLanguage(c.language);
        // Built after the language is set, because the texts are fixed when the view is made.
        AboutView view({});
        const AboutView::Layout &l = view.layout();
        EXPECT_EQ(view.width(), 340);
        EXPECT_EQ(l.name.text, c.name);
        EXPECT_EQ(l.tagline.text.split(u'\n').first(), c.firstTaglineLine);
        // Counts explicit line breaks in the text. A line wrapped to fit the column adds no break,
        // so the number is 2 in every language.
        EXPECT_EQ(l.tagline.text.split(u'\n').size(), 2);
        EXPECT_TRUE(l.version.text.endsWith(AboutView::versionString()));
        EXPECT_EQ(l.notice.text, u"© The Mopsel developers · GNU GPL v3 or later"_s);
        EXPECT_TRUE(l.hasIllustration);
        EXPECT_EQ(l.illustration.size(), QSizeF(150, 150));
        EXPECT_EQ(l.divider.width(), 188);
        // Every text stays inside the 268-pixel column; the English tagline's long line wraps.
        for (const PaintedText *text : { &l.name, &l.version, &l.tagline, &l.credit, &l.notice }) {
            // The column is what 36 pixels on either side leave of the window: 340 - 2 × 36 = 268.
            // Checking the left edge as well catches a text that is narrow enough but misplaced.
            EXPECT_LE(text->rect.width(), 268) << text->text.toStdString();
            EXPECT_GE(text->rect.left(), 36);
        }
    }
}

TEST_F(StatsWindowFixture, AboutViewWithoutIllustrationDrawsTheSymbolInTheSameFrame)
{
    // A name that matches no picture forces the fallback. The frame keeps its size, so the texts
    // below do not depend on whether the picture was found.
    AboutView view({ .imageName = u"NoSuchPicture"_s });
    EXPECT_FALSE(view.layout().hasIllustration);
    EXPECT_EQ(view.layout().illustration.size(), QSizeF(150, 150));
    const QImage image = painted(view);
    const QRect frame = view.layout().illustration.toRect();
    bool inked = false;
    // Reads every second pixel both ways, 75 × 75 instead of 150 × 150, as a single differing
    // pixel is enough.
    for (int y = frame.top(); y <= frame.bottom(); y += 2)
        for (int x = frame.left(); x <= frame.right(); x += 2)
            inked = inked || image.pixelColor(x, y) != QColor(Qt::white);
    EXPECT_TRUE(inked);
}

TEST_F(StatsWindowFixture, AboutLinkOpensExactlyTheBuildAddressAndOnlyHttp)
{
    // Collects the addresses instead of handing them to the desktop, so no browser starts and the
    // exact address, query included, can be compared.
    QList<QUrl> opened;
    const auto open = [&](const QUrl &url) { opened.append(url); };
    AboutView withLink({ .websiteURL = u"https://mopsel.example/about?x=1"_s, .openURL = open });
    ASSERT_NE(withLink.link(), nullptr);
    ASSERT_TRUE(withLink.layout().link.has_value());
    EXPECT_EQ(withLink.link()->text(), u"Official Website"_s);
    withLink.show();
    // Saves a picture only when the variable names a folder; the test's result does not depend on
    // it.
    if (const QString shots = qEnvironmentVariable("MOPSEL_SCREENSHOT_DIR"); !shots.isEmpty())
        withLink.grab().save(shots + u"/about-with-link.png"_s);
    QTest::mouseClick(withLink.link(), Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QUrl(u"https://mopsel.example/about?x=1"_s));

    // Covers an empty address, three schemes other than HTTP and a bare host name, which parses as
    // a relative address without a scheme.
    for (const QString &address : { QString(), u"ftp://mopsel.example/"_s,
                                    u"javascript:alert(1)"_s, u"file:///etc/passwd"_s,
                                    u"mopsel.example"_s }) {
        SCOPED_TRACE(address.toStdString());
        AboutView view({ .websiteURL = address, .openURL = open });
        // A refused address leaves neither a button nor a reserved gap, hence the smaller height.
        EXPECT_EQ(view.link(), nullptr);
        EXPECT_FALSE(view.layout().link.has_value());
        EXPECT_LT(view.height(), withLink.height());
    }
}

TEST_F(StatsWindowFixture, AboutWindowIsReusedAndKeepsItsTextsAfterALanguageChange)
{
    AboutWindowController controller;
    controller.show();
    QWidget *window = controller.window();
    ASSERT_NE(window, nullptr);
    // This pointer may be kept across showings: the about window retains its view, and with it the
    // texts of the first language. A rebuilt view would read "Mopsel 摩貝" after the switch.
    const AboutView *view = controller.view();
    EXPECT_EQ(window->windowTitle(), u"About Mopsel"_s);
    EXPECT_EQ(window->size(), view->size() + QSize(0, CloseOnlyWindow::stripHeight));
    window->close();
    L10n::setLanguage(L10n::Language::hant);
    // Moved while closed, so the next showing has to centre the window itself and cannot rely on
    // its last position.
    window->move(7, 9);
    controller.show();
    EXPECT_EQ(controller.window(), window);
    EXPECT_EQ(controller.view(), view);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), u"About Mopsel"_s);
    EXPECT_EQ(view->layout().name.text, u"Mopsel"_s);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return (window->geometry().center() - availableCentre()).manhattanLength() <= 2; },
        2000));
}

// Both small windows are only read and closed. A window manager may draw its minimise and
// maximise buttons whatever a window asks for, so the windows come without its frame and carry
// their own strip with the title and a close button; Escape closes them too.
TEST_F(StatsWindowFixture, AboutAndStatisticsCarryOnlyACloseButtonAndCloseOnEscape)
{
    const QDateTime now(QDate(2024, 5, 15), QTime(12, 0));
    StatsWindowController stats({ .icons = {}, .now = [now] { return now; } });
    AboutWindowController about;
    // Each entry shows its window and returns it, which lets two unrelated controllers share one
    // loop. The functions refer to the controllers above, so those must outlive the table.
    const struct
    {
        const char *name;
        std::function<QWidget *()> show;
    } windows[] = {
        { "stats",
          [&] {
              stats.show(copiesFromToday(1, now));
              return stats.window();
          } },
        { "about",
          [&] {
              about.show();
              return about.window();
          } },
    };
    for (const auto &entry : windows) {
        SCOPED_TRACE(entry.name);
        // Each window is shown twice, closed first with Escape and then with its button, so the
        // second pass also checks that a window closed by key comes back complete.
        for (const bool byEscape : { true, false }) {
            QWidget *window = entry.show();
            ASSERT_NE(window, nullptr);
            const Qt::WindowFlags flags = window->windowFlags();
            EXPECT_EQ(window->windowType(), Qt::Window);
            EXPECT_TRUE(flags & Qt::FramelessWindowHint);
            // Equal minimum and maximum sizes mean that the window cannot be resized.
            EXPECT_EQ(window->minimumSize(), window->maximumSize());
            // Only direct children are counted, so a button inside the content view would not be
            // mistaken for one belonging to the strip.
            const QList<QAbstractButton *> buttons
                = window->findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly);
            ASSERT_EQ(buttons.size(), 1);
            EXPECT_EQ(buttons.first()->objectName(), u"closeButton"_s);
            // QRect's bottom is the last row inside the rectangle, so strictly less than the
            // strip's height means the button lies wholly within the strip.
            EXPECT_LT(buttons.first()->geometry().bottom(), CloseOnlyWindow::stripHeight);
            ASSERT_TRUE(QTest::qWaitForWindowActive(window));
            if (byEscape)
                QTest::keyClick(window, Qt::Key_Escape);
            else
                buttons.first()->click();
            EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 2000));
        }
    }
}

} // namespace
} // namespace mopsel
