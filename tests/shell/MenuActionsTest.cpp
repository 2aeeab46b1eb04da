// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QTest>

#include "AlertDriver.h"
#include "App/MenuActions.h"
#include "Core/Localization/L10n.h"
#include "Core/Panel/BoardsModel.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SelectionModel.h"
#include "ShellFixture.h"
#include "UI/Shared/ClearHistoryAlert.h"

namespace mopsel::test {

namespace {

// Drives the menu's commands on a store filled by the test and checks what they leave behind:
// items, toasts, revealed files and the fixture's visibility flags. Alerts are answered by an
// AlertDriver created before the command, as clearHistory() waits for its answer. Toasts are
// collected by a signal connection as they appear, so a test can check their order and not just
// the last one.
class MenuActionsTest : public ShellFixture
{
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        L10n::setLanguage(L10n::Language::en);
        m_actions = std::make_unique<MenuActions>(makeStore(), m_workspace, hooks());
        // The signal also comes when the message is taken away, so only a set message is recorded.
        QObject::connect(&store().ui(), &PanelUIState::toastMessageChanged, &store().ui(), [this] {
            if (store().ui().toastMessage())
                m_toasts.append(*store().ui().toastMessage());
        });
    }
    void TearDown() override
    {
        // The actions use the store, workspace and hooks of the fixture, so they go before the
        // base class tears down.
        m_actions.reset();
        ShellFixture::TearDown();
    }

    // 12 history items, the first 3 pinned and the next 2 filed into a category.
    void fillTwelve()
    {
        for (int i = 0; i < 12; ++i)
            m_items.append(addUser(CapturedContent::text(QStringLiteral("item %1").arg(i))));
        const std::optional<Category> work = store().boards().createCategory(u"Work"_qs);
        // A failed ASSERT here leaves only this helper, not the test that called it.
        ASSERT_TRUE(work);
        m_category = work->id;
        for (int i = 0; i < 3; ++i)
            store().boards().togglePin(m_items.at(i));
        // The item is looked up again by id, as the copy in m_items shows it as it was when added.
        for (int i = 3; i < 5; ++i)
            store().boards().categorize(*liveItem(m_items.at(i).id), m_category);
    }

    std::unique_ptr<MenuActions> m_actions;
    QList<ClipboardItem> m_items;
    CategoryId m_category {};
    QStringList m_toasts;
};

} // namespace

TEST_F(MenuActionsTest, ClearHistoryCountsTwelveItemsThreePinnedTwoFiledAsNine)
{
    fillTwelve();
    // Filed items count as clearable because they too leave the history: 12 less 3 pinned is 9, of
    // which 7 are deleted and 2 remain in their category.
    EXPECT_EQ(ClearHistoryAlert::clearableCount(store().history().items()), 9);
    // Items 7 and 8 are neither pinned nor filed, so the clear deletes them; the selection and the
    // preview must not go on pointing at them.
    store().selection().setSelectedIDs({ m_items.at(7).id });
    store().ui().setPreviewItem(liveItem(m_items.at(8).id));

    AlertDriver driver({ AlertAnswer::press(Qt::Key_Return) });
    m_actions->clearHistory();
    ASSERT_EQ(driver.seen.size(), 1);
    EXPECT_EQ(driver.seen.at(0).message, u"Clear clipboard history?"_qs);
    EXPECT_EQ(driver.seen.at(0).informative,
              u"This removes 9 history items and can't be undone. Pinned and categorized items "
              u"are kept."_qs);
    EXPECT_EQ(driver.seen.at(0).defaultButton, u"Clear"_qs);

    // The 3 pinned stay in the history, the 2 filed live on in their category only, 7 are gone.
    int inHistory = 0;
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const std::optional<ClipboardItem> item = liveItem(m_items.at(i).id);
        if (i < 3) {
            ASSERT_TRUE(item);
            EXPECT_TRUE(item->pinned && item->inHistory);
        } else if (i < 5) {
            ASSERT_TRUE(item);
            EXPECT_FALSE(item->inHistory);
            EXPECT_EQ(item->categoryID, m_category);
        } else {
            EXPECT_FALSE(item);
        }
        // Adds 1 for an item that still exists and is in the history, else 0; only the 3 pinned
        // ones should count.
        inHistory += item && item->inHistory;
    }
    EXPECT_EQ(inHistory, 3);
    EXPECT_TRUE(store().selection().selectedIDs().isEmpty());
    EXPECT_FALSE(store().ui().previewItem());
}

TEST_F(MenuActionsTest, ClearHistoryAnsweredWithEscapeOrCancelChangesNothing)
{
    fillTwelve();
    // Both rounds use the same 12 items, so the second also relies on the first having changed
    // nothing.
    for (const AlertAnswer &answer :
         { AlertAnswer::press(Qt::Key_Escape), AlertAnswer::click(u"Cancel"_qs) }) {
        AlertDriver driver({ answer });
        m_actions->clearHistory();
        EXPECT_EQ(driver.seen.size(), 1);
        EXPECT_EQ(ClearHistoryAlert::clearableCount(store().history().items()), 9);
        EXPECT_EQ(store().history().items().size(), 12);
    }
}

TEST_F(MenuActionsTest, ClearHistoryOfAnEmptyHistoryStillAsksWithZero)
{
    L10n::setLanguage(L10n::Language::hant);
    // Return confirms here too, with nothing to clear; the alert is still shown and names 0 items.
    AlertDriver driver({ AlertAnswer::press(Qt::Key_Return) });
    m_actions->clearHistory();
    ASSERT_EQ(driver.seen.size(), 1);
    EXPECT_EQ(driver.seen.at(0).message, u"清除剪貼簿歷史？"_qs);
    EXPECT_EQ(driver.seen.at(0).informative,
              u"會清除 0 筆歷史紀錄，無法復原。已釘選的項目與已歸檔到分類的項目會保留。"_qs);
    EXPECT_EQ(driver.seen.at(0).buttons.size(), 2);
    L10n::setLanguage(L10n::Language::en);
}

TEST_F(MenuActionsTest, DiagnosticsExportsDoNotOverlap)
{
    // The exporter only stores the callback it is given, so an export stays running until the test
    // calls that callback.
    QList<MenuActions::ExportFinished> running;
    m_actions->setDiagnosticsExporter(
        [&running](MenuActions::ExportFinished finished) { running.append(finished); });

    m_actions->exportDiagnostics();
    m_actions->runDiagnosticsExport(); // while the first runs: ignored
    ASSERT_EQ(running.size(), 1);
    EXPECT_TRUE(m_actions->isExportingDiagnostics());
    // A single toast: the ignored request does not announce itself either.
    EXPECT_EQ(m_toasts, QStringList { u"Exporting diagnostics…"_qs });

    // A path means success: it ends the export, shows the toast and reveals the file. The nullopt
    // that follows would otherwise add a failure toast, which the check of the last toast would
    // catch.
    running.at(0)(u"/home/u/Desktop/Mopsel-diagnostics-20261214-0800.zip"_qs);
    running.at(0)(std::nullopt); // a second report of the same export counts for nothing
    EXPECT_FALSE(m_actions->isExportingDiagnostics());
    EXPECT_EQ(m_toasts.last(), u"Diagnostics saved to Desktop"_qs);
    ASSERT_EQ(m_workspace.revealed.size(), 1);
    EXPECT_EQ(m_workspace.revealed.at(0),
              QList<QUrl> { QUrl::fromLocalFile(
                  u"/home/u/Desktop/Mopsel-diagnostics-20261214-0800.zip"_qs) });

    // Once it ended, the next request starts a new export; a failure shows its toast.
    m_actions->runDiagnosticsExport();
    ASSERT_EQ(running.size(), 2);
    running.at(1)(std::nullopt);
    EXPECT_EQ(m_toasts.last(), u"Diagnostics export failed"_qs);
    // Still the one file from the first export: a failure reveals nothing.
    EXPECT_EQ(m_workspace.revealed.size(), 1);
}

TEST_F(MenuActionsTest, ExportWithoutAnExporterFailsAtOnce)
{
    // No exporter was set, and no event loop runs before the checks, so both toasts must come
    // within the call itself.
    m_actions->runDiagnosticsExport();
    EXPECT_FALSE(m_actions->isExportingDiagnostics());
    EXPECT_EQ(m_toasts,
              (QStringList { u"Exporting diagnostics…"_qs, u"Diagnostics export failed"_qs }));
}

TEST_F(MenuActionsTest, TogglesOfPanelStackEmojiAndPause)
{
    m_actions->togglePanel();
    EXPECT_TRUE(m_panelVisible);
    m_actions->togglePanel();
    EXPECT_FALSE(m_panelVisible);

    // Showing the emoji picker opens the panel; hiding it leaves the panel open.
    m_actions->toggleEmoji();
    EXPECT_TRUE(m_emojiVisible);
    EXPECT_TRUE(m_panelVisible);
    m_actions->toggleEmoji();
    EXPECT_FALSE(m_emojiVisible);
    EXPECT_TRUE(m_panelVisible);

    m_actions->toggleStack();
    EXPECT_TRUE(m_stackActive);
    m_actions->toggleStack();
    EXPECT_FALSE(m_stackActive);

    // Pause is checked on the store itself, while the toggles above are read from the fixture's
    // flags.
    m_actions->togglePause();
    EXPECT_TRUE(store().isPaused());
    m_actions->togglePause();
    EXPECT_FALSE(store().isPaused());

    // The emoji steps left the panel open; it is marked closed so that the check shows arrange
    // mode opening it.
    m_panelVisible = false;
    m_actions->openArrangeMode();
    EXPECT_TRUE(m_panelVisible && m_arrangeMode);
}

TEST_F(MenuActionsTest, StatsGetTheWholeHistoryList)
{
    fillTwelve();
    m_actions->showStats();
    // Pinned and filed items are included, so the stats get all 12, not the 9 that a clear would
    // remove.
    EXPECT_EQ(m_statsItems, store().history().items());
    EXPECT_EQ(m_statsItems.size(), 12);
}

} // namespace mopsel::test
