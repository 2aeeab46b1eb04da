// SPDX-License-Identifier: GPL-3.0-or-later
// The empty states on a real store: which situation shows for which search and view, the
// messages in the three languages with the query shown as typed, the symbol without artwork,
// the breathing, and Clear Search in the panel's root view.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "Core/Localization/L10n.h"
#include "Core/Panel/BoardsModel.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "UI/Panel/Decorations/BrandImage.h"
#include "UI/Panel/Decorations/EmptyStateView.h"
#include "UI/Panel/Decorations/WaveInText.h"
#include "UI/Panel/Window/PanelRootView.h"
#include "panelwindow/PanelFixture.h"

namespace mopsel {
namespace {

using Situation = EmptyStateView::Situation;

// Puts a real panel root view on the fixture's store and checks which empty state it shows and
// how. Each test sets up cards, boards, language or image loader first, then drives the query and
// view mode through the store's search model and reads the visible state back. The root view is
// made on first use and kept for the rest of the test, so a loader meant to catch its first reads
// has to be installed before that. Language and image loader are global, which is why every test
// starts in English and ends with both put back.
class EmptyStateTest : public test::PanelFixture
{
protected:
    void SetUp() override
    {
        PanelFixture::SetUp();
        L10n::setLanguage(L10n::Language::en);
    }
    void TearDown() override
    {
        // The view was built on the fixture's session, settings and motion, so it has to go before
        // the base class takes its own down.
        m_view.reset();
        // A test's loader may capture locals of the test body, which are gone by now. It is
        // replaced after the view, the last thing here that could ask for a picture.
        BrandImage::setLoader({});
        L10n::setLanguage(L10n::Language::en);
        PanelFixture::TearDown();
    }

    // Calling this is what makes and shows the view, so the first call marks the point from which
    // store changes reach a live window. A window that never gets exposed is recorded as a
    // failure, but the test goes on.
    PanelRootView &view()
    {
        if (!m_view) {
            m_view = std::make_unique<PanelRootView>(session(), *m_settings, m_motion.get());
            m_view->resize(990, 640);
            m_view->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
        }
        return *m_view;
    }

    // The empty state the root view shows now, none when it shows cards.
    EmptyStateView *shownEmptyState()
    {
        // The search covers all descendants, and a widget counts as visible only when its
        // ancestors are too. Going through view() makes sure the window is up, so a null result
        // means that no empty state shows.
        const auto states = view().findChildren<EmptyStateView *>();
        for (EmptyStateView *state : states) {
            if (state->isVisible())
                return state;
        }
        return nullptr;
    }

    // Applies a query as if the debounce had already run out. The input goes first, as typing
    // would set it; the pending debounce is then cancelled so that it cannot write later, and the
    // applied text is set directly.
    void search(const QString &query)
    {
        m_store->search().setSearchInput(query);
        m_store->search().cancelSearchDebounce();
        m_store->search().setSearchText(query);
    }

    std::unique_ptr<PanelRootView> m_view;
};

TEST_F(EmptyStateTest, TheSituationFollowsTheSearchThenTheViewModeAndTheTypeFilterPlaysNoPart)
{
    // The one card is a text: it fills the plain history row, while the image filter finds nothing
    // and leaves the history empty.
    copy(QStringLiteral("some text"));
    const std::optional<Category> work = m_store->boards().createCategory(QStringLiteral("Work"));
    ASSERT_TRUE(work);
    struct Row
    {
        const char *name;
        QString query;
        ViewMode mode;
        std::optional<ItemType> filter;
        // False means the card grid must show in place of an empty state.
        bool empty;
        // Checked for the row with cards too, because the static situation() looks at the query
        // and the mode alone and knows nothing of the cards.
        Situation situation;
        QStringView illustration;
        QStringView symbol;
        // Not compared in the row with cards, which has no message on screen.
        QString message;
    };
    // The picture follows the situation and the symbol follows the view mode. A search for zebra
    // in a category therefore expects Empty-search together with folder, while the same category
    // without a query expects Empty-organize with folder.
    const Row rows[] = {
        { "search in the history",
          QStringLiteral("zebra"),
          ViewMode::history(),
          {},
          true,
          Situation::search,
          u"Empty-search",
          u"doc.on.clipboard.fill",
          QStringLiteral("No results for \"zebra\"") },
        { "search in a category",
          QStringLiteral("zebra"),
          ViewMode::category(work->id),
          {},
          true,
          Situation::search,
          u"Empty-search",
          u"folder",
          QStringLiteral("No results for \"zebra\"") },
        { "category",
          QString(),
          ViewMode::category(work->id),
          {},
          true,
          Situation::category,
          u"Empty-organize",
          u"folder",
          QStringLiteral("This category is empty\nDrag cards onto the tab to file them") },
        { "pinboard",
          QString(),
          ViewMode::pinboard(),
          {},
          true,
          Situation::pinboard,
          u"Empty-pin",
          u"pin.fill",
          QStringLiteral("Nothing pinned yet\nRight-click a card → Pin, or drag it to the "
                         "Pinboard tab") },
        { "history with a type filter matching nothing", QString(), ViewMode::history(),
          ItemType::image, true, Situation::history, u"Empty-sleep", u"doc.on.clipboard.fill",
          QStringLiteral("All tidied up. The pup's waiting\nCopy something and the first card "
                         "shows up") },
        { "history with cards",
          QString(),
          ViewMode::history(),
          {},
          false,
          Situation::history,
          u"Empty-sleep",
          u"doc.on.clipboard.fill",
          {} },
    };
    // Made before the loop, so that one view goes through all the rows and has to follow each
    // change of the store.
    PanelRootView &root = view();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        m_store->search().setViewMode(row.mode);
        m_store->search().setTypeFilter(row.filter);
        // Runs for an empty query as well, otherwise zebra from an earlier row would stay applied.
        search(row.query);
        EXPECT_EQ(EmptyStateView::situation(row.query, row.mode), row.situation);
        EXPECT_EQ(EmptyStateView::illustrationName(row.situation), row.illustration);
        EXPECT_EQ(EmptyStateView::symbolName(row.mode), row.symbol);
        EmptyStateView *state = shownEmptyState();
        // Compares presence with the expectation in both directions, so past the null check below
        // the state is both expected and there.
        ASSERT_EQ(state != nullptr, row.empty);
        EXPECT_EQ(root.cardGrid()->isVisible(), !row.empty);
        if (!state)
            continue;
        EXPECT_EQ(state->situation(), row.situation);
        EXPECT_EQ(state->messageView()->text(), row.message);
        // Pictures are written only when the variable names a folder. The files are named after
        // the illustration, so the category search overwrites the history search's file, and the
        // filtered history row writes none.
        if (const QString folder = qEnvironmentVariable("MOPSEL_SCREENSHOT_DIR");
            !folder.isEmpty() && !row.filter) {
            // Puts the wave-in at its end, so that the grab catches the whole message.
            state->messageView()->setProgress(1);
            root.grab().save(folder + u"/empty-state-"_qs
                             + EmptyStateView::illustrationName(row.situation) + u".png"_qs);
        }
        EXPECT_EQ(state->clearButton()->isVisible(), row.situation == Situation::search);
        // With the artwork loading, the symbol is only a named fallback; the symbol column above
        // does not mean that it is drawn.
        EXPECT_FALSE(state->showsSymbol());
    }
}

// The window layout's tabs stand in a rail to the left, so "the tab above" would point at
// nothing there.
TEST_F(EmptyStateTest, AnEmptyCategoryPointsAtItsTabWhereverTheTabsStand)
{
    using Place = EmptyStateView::TabsPlace;
    L10n::setLanguage(L10n::Language::en);
    // The two places differ by one word, "above". The root view in the table test shows the
    // wording for tabs that stand beside.
    EXPECT_EQ(EmptyStateView::message(Situation::category, {}, Place::above),
              QStringLiteral("This category is empty\nDrag cards onto the tab above to file them"));
    EXPECT_EQ(EmptyStateView::message(Situation::category, {}, Place::beside),
              QStringLiteral("This category is empty\nDrag cards onto the tab to file them"));
    L10n::setLanguage(L10n::Language::hant);
    EXPECT_EQ(EmptyStateView::message(Situation::category, {}, Place::above),
              QStringLiteral("這個分類還是空的\n把卡片拖到上面的分類 tab 收進來"));
    EXPECT_EQ(EmptyStateView::message(Situation::category, {}, Place::beside),
              QStringLiteral("這個分類還是空的\n把卡片拖到分類 tab 收進來"));
}

TEST_F(EmptyStateTest, MessagesInEachLanguageShowTheQueryAsTyped)
{
    // The query is chosen to be damaged by any processing: the tags and the ampersand by markup
    // handling, 這裡 by conversion to Simplified (这里), and 后 by conversion to Traditional (後).
    const QString query = QStringLiteral("<b>這裡 & 后面</b>");
    struct Row
    {
        L10n::Language language;
        QString search;
        QString history;
    };
    const Row rows[] = {
        { L10n::Language::en, QStringLiteral("No results for \"<b>這裡 & 后面</b>\""),
          QStringLiteral("All tidied up. The pup's waiting\nCopy something and the first card "
                         "shows up") },
        { L10n::Language::hant, QStringLiteral("沒有符合「<b>這裡 & 后面</b>」的結果"),
          QStringLiteral("都收好了，摩貝狗在等你\n複製點什麼，第一張卡就會出現") },
        // The template is converted (with Mainland quotation marks); the query keeps its
        // Traditional characters.
        { L10n::Language::hans, QStringLiteral("没有符合“<b>這裡 & 后面</b>”的结果"),
          QStringLiteral("都收好了，摩贝狗在等你\n复制点什么，第一张卡就会出现") },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(int(row.language));
        L10n::setLanguage(row.language);
        EXPECT_EQ(EmptyStateView::message(Situation::search, query), row.search);
        EXPECT_EQ(EmptyStateView::message(Situation::history, {}), row.history);
    }

    // Each new query costs the Simplified cache nothing.
    L10n::setLanguage(L10n::Language::hans);
    // Whatever the template still needs converted happens in this call, so the count is read only
    // after it. The two further queries must leave the count alone, which holds only if the query
    // stays out of the converted text.
    EmptyStateView::message(Situation::search, QStringLiteral("一"));
    const qint64 derivations = L10n::derivationCount();
    EmptyStateView::message(Situation::search, QStringLiteral("二"));
    EmptyStateView::message(Situation::search, QStringLiteral("三"));
    EXPECT_EQ(L10n::derivationCount(), derivations);

    // Shown as plain text: the markup's characters are glyphs.
    L10n::setLanguage(L10n::Language::en);
    view();
    search(QStringLiteral("<b>&"));
    EmptyStateView *state = shownEmptyState();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->messageView()->text(), QStringLiteral("No results for \"<b>&\""));
    // Spaces count as glyphs: 15 for the words up to the opening quotation mark, 4 for the query
    // and 2 for the quotation marks make 21. Read as markup, the tag's three characters would be
    // missing.
    EXPECT_EQ(state->messageView()->glyphCount(), 21);
}

// Behind a list of cards the empty state is hidden: a search that finds cards decoded the
// no-results picture for nothing, on the first search of every launch.
TEST_F(EmptyStateTest, AHiddenEmptyStateReadsItsIllustrationOnlyOnceShown)
{
    QStringList read;
    // Notes each name asked for and still hands out the real picture. It is in place before the
    // view is made, so reads during construction are caught as well.
    BrandImage::setLoader([&read](QStringView name) {
        read.append(name.toString());
        return BrandImage::loadFromResources(name);
    });
    copy(QStringLiteral("some text"));
    view();
    // This query matches the card, so the situation is already a search while the empty state
    // stays behind the grid.
    search(QStringLiteral("some"));
    EXPECT_EQ(shownEmptyState(), nullptr);
    EXPECT_FALSE(read.contains(u"Empty-search"_qs)) << qPrintable(read.join(u", "));

    search(QStringLiteral("zebra"));
    EmptyStateView *state = shownEmptyState();
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(read.contains(u"Empty-search"_qs));
    EXPECT_EQ(state->messageView()->text(), QStringLiteral("No results for \"zebra\""));
    // A picture read this late must still give the label its full height, not leave it at the size
    // it had without one.
    EXPECT_EQ(state->illustration()->height(), EmptyStateView::illustrationHeight);
    EXPECT_TRUE(state->clearButton()->isVisible());
}

TEST_F(EmptyStateTest, WithoutItsIllustrationAnEmptyCategoryShowsTheFolderSymbol)
{
    // Only the category's picture fails, with a null image; the others still load, which the
    // switch to the pinboard below relies on.
    BrandImage::setLoader([](QStringView name) {
        return name == u"Empty-organize" ? QImage() : BrandImage::loadFromResources(name);
    });
    const std::optional<Category> work = m_store->boards().createCategory(QStringLiteral("Work"));
    ASSERT_TRUE(work);
    view();
    m_store->search().setViewMode(ViewMode::category(work->id));
    EmptyStateView *state = shownEmptyState();
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->showsSymbol());
    EXPECT_EQ(state->illustration()->size(),
              QSize(EmptyStateView::symbolSize, EmptyStateView::symbolSize));
    // Motion is on here, so the stillness comes from the symbol: only the illustration breathes.
    EXPECT_FALSE(state->isBreathing());

    // The pointer is deliberately kept: the same widget serves the pinboard and has to go back
    // from symbol to picture, size included.
    m_store->search().setViewMode(ViewMode::pinboard());
    EXPECT_FALSE(state->showsSymbol());
    EXPECT_EQ(state->illustration()->height(), EmptyStateView::illustrationHeight);
}

TEST_F(EmptyStateTest, TheIllustrationBreathesOnlyWithMotion)
{
    // Nothing has been copied, so the history itself is empty and its illustration shows.
    view();
    EmptyStateView *state = shownEmptyState();
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->isBreathing());
    // The flag alone would not prove movement. The scale rests at 1, so passing 1.01 within three
    // seconds shows that the animation really runs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->breath() > 1.01; }, 3000));
    EXPECT_LE(state->breath(), EmptyStateView::breathScale);

    // Motion off: the next appearance stands still and the message shows whole at once.
    m_store->search().setViewMode(ViewMode::history());
    // The flag is only the simulated system setting; refresh() makes the motion object take it in.
    m_reduceMotion = true;
    m_motion->refresh();
    // A card hides the empty state, so that the pinboard below brings a fresh appearance under the
    // new setting. The filtered list is invalidated so that it is worked out again with the card
    // in it.
    copy(QStringLiteral("a card"));
    m_store->search().invalidateFiltered();
    EXPECT_EQ(shownEmptyState(), nullptr);
    m_store->search().setViewMode(ViewMode::pinboard());
    state = shownEmptyState();
    ASSERT_NE(state, nullptr);
    EXPECT_FALSE(state->isBreathing());
    EXPECT_DOUBLE_EQ(state->breath(), 1);
    EXPECT_FALSE(state->messageView()->isPlaying());
    EXPECT_DOUBLE_EQ(state->messageView()->progress(), 1);
}

TEST_F(EmptyStateTest, ClearSearchEmptiesBothTextsAtOnceAndCollapsesTheFocusedBar)
{
    // Ten seconds is far longer than the test takes, so texts found empty right after the click
    // were emptied by the click and not by a debounce running out.
    m_store->search().setDebounceInterval(std::chrono::milliseconds(10000));
    PanelRootView &root = view();
    // Nothing is pinned, so an empty state is left to show once the query is gone.
    m_store->search().setViewMode(ViewMode::pinboard());
    root.searchField()->setFocus();
    m_store->ui().setSearchBarExpanded(true);
    search(QStringLiteral("nothing like it"));
    EmptyStateView *state = shownEmptyState();
    ASSERT_NE(state, nullptr);
    ASSERT_EQ(state->situation(), Situation::search);
    ASSERT_TRUE(state->clearButton()->isVisible());

    // The click is delivered before this call returns, so the checks below need no waiting and
    // also prove that the clearing happens at once.
    QTest::mouseClick(state->clearButton(), Qt::LeftButton);
    EXPECT_TRUE(m_store->search().searchInput().isEmpty());
    EXPECT_TRUE(m_store->search().searchText().isEmpty());
    EXPECT_TRUE(root.searchField()->text().isEmpty());
    EXPECT_FALSE(m_store->ui().searchBarExpanded());
    // The pinboard's own empty state, without the button.
    state = shownEmptyState();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->situation(), Situation::pinboard);
    EXPECT_FALSE(state->clearButton()->isVisible());
}

} // namespace
} // namespace mopsel
