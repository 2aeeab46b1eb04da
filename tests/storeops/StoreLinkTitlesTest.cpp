// SPDX-License-Identifier: GPL-3.0-or-later
// Fetched page titles of link cards and "Refresh Link Info".
#include "Core/Model/TextUtils.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "OpsFixture.h"

namespace mopsel::test {
namespace {

using StoreLinkTitles = OpsFixture;

// Walks one store through no links, one link and two links. The toast text shows how many cards
// each refresh counted, and the recorded lists show what reached the link service.
TEST_F(StoreLinkTitles, RefreshForgetsFetchesAgainAndCountsTheLinks)
{
    makeOpsStore();
    store().refreshAllLinks();
    EXPECT_EQ(toast(), QStringLiteral("No link cards to refresh"));

    const ClipboardItem link = addText(QStringLiteral("https://example.org/one"));
    addText(QStringLiteral("not a link"));
    // Drops whatever was recorded while the cards were added, so the exact comparison below sees
    // the refresh alone.
    m_recordingLinks.fetches.clear();
    store().refreshAllLinks();
    EXPECT_EQ(toast(), QStringLiteral("Refreshing 1 link…"));
    // The list was not cleared above, so this also shows that adding the cards invalidated
    // nothing.
    EXPECT_EQ(m_recordingLinks.invalidated, QStringList { link.content });
    EXPECT_EQ(m_recordingLinks.fetches, QStringList { link.content });

    // Without link previews nothing is fetched, but the links are marked and counted.
    const ClipboardItem second = addText(QStringLiteral("https://example.org/two"));
    // A typed title normally blocks a fetched one, so its replacement further down can come only
    // from the mark set by the refresh.
    store().textEdits().saveRename(second, QStringLiteral("typed by the user"));
    m_settings->setGenerateLinkPreviews(false);
    m_recordingLinks.fetches.clear();
    store().refreshAllLinks();
    EXPECT_EQ(toast(), QStringLiteral("Refreshing 2 links…"));
    EXPECT_TRUE(m_recordingLinks.fetches.isEmpty());
    // Calling the handler directly plays the part of a fetch that answers late, with no request
    // behind it.
    m_recordingLinks.onTitle(second.content, QStringLiteral("Fetched later"));
    EXPECT_EQ(liveItem(second.id)->title, QStringLiteral("Fetched later"));

    L10n::setLanguage(L10n::Language::hant);
    store().refreshAllLinks();
    // Still 2: the plain text card is in the list but is not counted in any language.
    EXPECT_EQ(toast(), QStringLiteral("正在更新 2 個連結…"));
}

TEST_F(StoreLinkTitles, FetchedTitleFillsAnEmptyTitleAndReplacesOneOnlyAfterARefresh)
{
    makeOpsStore();
    // The lines below call this handler themselves, so the test stops here if the store has not
    // installed one.
    ASSERT_TRUE(m_recordingLinks.onTitle);
    const QString address = QStringLiteral("https://example.org/page");
    const ClipboardItem link = addText(address);
    store().textEdits().saveRename(link, QStringLiteral("typed by the user"));

    m_recordingLinks.onTitle(address, QStringLiteral("Fetched"));
    // No refresh has marked the card yet, so the typed title wins.
    EXPECT_EQ(liveItem(link.id)->title, QStringLiteral("typed by the user"));

    store().refreshAllLinks();
    m_recordingLinks.onTitle(address, QStringLiteral("Fresh title"));
    EXPECT_EQ(liveItem(link.id)->title, QStringLiteral("Fresh title"));
    // The list and the database row are checked apart, since a title changed only in memory would
    // be lost on reload.
    EXPECT_EQ(storedRow(link.id)->title, QStringLiteral("Fresh title"));
    // The new title is found by search.
    store().search().setSearchText(QStringLiteral("fresh"));
    // The lower-case query finds "Fresh title", so the search text was rebuilt when the title
    // arrived.
    ASSERT_EQ(store().search().filtered().size(), 1);

    // The mark was used up.
    m_recordingLinks.onTitle(address, QStringLiteral("Later"));
    EXPECT_EQ(liveItem(link.id)->title, QStringLiteral("Fresh title"));
    // Titles of addresses no card has are dropped.
    m_recordingLinks.onTitle(QStringLiteral("https://example.org/else"), QStringLiteral("x"));
}

TEST_F(StoreLinkTitles, TitleIsCutAtOneHundredTwentyCharactersForTheFirstMatchingCardOnly)
{
    makeOpsStore();
    const QString address = QStringLiteral("https://example.org/long");
    // Without the surrounding white space this text is the same address, so the card is a second
    // candidate for the title. Added first, it stands later in the list.
    const ClipboardItem padded = addText(QStringLiteral("  ") + address + QStringLiteral("\n"));
    const ClipboardItem plain = addText(address);
    // 119 letters and emoji of several code units each.
    const QString title = QString(119, u'a') + QStringLiteral("👍🏽👍🏽");

    m_recordingLinks.onTitle(address, title);
    // The first in list order is the newest.
    const std::optional<QString> stored = liveItem(plain.id)->title;
    // Stops before the optional is dereferenced below, which would be undefined if it were empty.
    ASSERT_TRUE(stored);
    EXPECT_EQ(TextUtils::graphemeCount(*stored), 120);
    // The title has 119 + 2 = 121 visible characters but 119 + 8 = 127 UTF-16 units. Cutting at
    // 120 units would split the first emoji; counting graphemes keeps it whole and drops the
    // second.
    EXPECT_EQ(*stored, QString(119, u'a') + QStringLiteral("👍🏽"));
    EXPECT_FALSE(liveItem(padded.id)->title);
}

} // namespace
} // namespace mopsel::test
