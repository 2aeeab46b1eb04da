// SPDX-License-Identifier: GPL-3.0-or-later
// The Data and Backup tabs of the settings window, reached through the window's own tabs and
// buttons, on a real store, database and backup service; file panels are played by a fake,
// alerts by real key presses and clicks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>

#include "../shell/AlertDriver.h"
#include "../store/StoreFixture.h"
#include "Core/Localization/LanguageGeneration.h"
#include "Core/Panel/BoardsModel.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SelectionModel.h"
#include "Core/Store/ImageStoreServices.h"
#include "Services/Backup/BackupService.h"
#include "Services/Sound/SoundPlayer.h"
#include "Services/Update/UpdateService.h"
#include "UI/Settings/BackupSettingsView.h"
#include "UI/Settings/SettingsWindowController.h"
#include "UI/Shared/ClearHistoryAlert.h"
#include "UI/Shared/SwitchButton.h"
#include "support/FakeWindowSystem.h"
#include "support/TestSupport.h"

using namespace Qt::StringLiterals;

namespace mopsel::test {
namespace {

// File panels whose answers the test gives in advance (none: Cancel), recording each request.
class FakeFilePanels final : public SavePanels
{
public:
    // Each request is recorded and answered before the call returns, so right after a click on a
    // page's button the chosen path has already reached the page and a test can look at what it
    // started. The two other panels below work the same way.
    void askSaveFile(const SaveFileRequest &request, Completion completion) override
    {
        saves.append(request);
        completion(next());
    }
    void askFolder(const FolderRequest &request, Completion completion) override
    {
        folders.append(request);
        completion(next());
    }
    void askOpenFile(const OpenFileRequest &request, Completion completion) override
    {
        opens.append(request);
        completion(next());
    }

    // Taken from the front, one for each request whatever its kind, and used up by it. A test sets
    // the list again before every click that should find a path.
    QList<std::optional<QString>> answers;
    QList<SaveFileRequest> saves;
    QList<FolderRequest> folders;
    QList<OpenFileRequest> opens;

private:
    std::optional<QString> next() { return answers.isEmpty() ? std::nullopt : answers.takeFirst(); }
};

// Runs the sqlite3 tool as a process of its own, so a query sees what has been committed to the
// database file, not what the store holds in memory. The output is trimmed, so a single count can
// be compared with plain text such as "100". If the tool cannot be started the result is empty,
// which toInt() turns into 0.
QString sqlite(const QString &database, const QString &sql)
{
    QProcess tool;
    tool.start(u"sqlite3"_s, { database, sql });
    tool.waitForFinished(30000);
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// Builds the real store, settings and backup service around a temporary folder and drives the
// settings window through its own actions and buttons. Results are checked on three sides: the
// page's widgets, the store's models and the database file. The window is created on first use, so
// a test can write settings and add items before any page exists.
class BackupSettingsViewTest : public StoreFixture
{
protected:
    // The base and makeStore() come first, because the backup service is built from the settings
    // and the storage. The language is set for the whole process, so it is fixed here and does not
    // depend on what an earlier test left behind.
    void SetUp() override
    {
        StoreFixture::SetUp();
        L10n::setLanguage(L10n::Language::en);
        makeStore();
        m_updates = std::make_unique<UpdateService>(UpdateConfiguration {});
        m_backup = std::make_unique<BackupService>(*m_settings, *m_storage);
    }

    // The window goes first, as it was given the backup service, the store and the settings; the
    // backup service follows while the settings and storage it was built from still stand. Only
    // then may the base take those down. Tests switch the language, so English is put back for the
    // next one.
    void TearDown() override
    {
        m_window.reset();
        m_backup.reset();
        L10n::setLanguage(L10n::Language::en);
        StoreFixture::TearDown();
    }

    // Creates and shows the window at the first call and returns the same one afterwards. The
    // backup service is passed as a function that reads m_backup when asked, and sounds are not
    // played but noted by name in m_played.
    SettingsWindowController &window()
    {
        if (!m_window) {
            m_window = std::make_unique<SettingsWindowController>(SettingsServices {
                .settings = *m_settings,
                .updates = *m_updates,
                .windowSystem = m_windows,
                .store = m_store.get(),
                .dataFolder = m_storage->baseDir(),
                .backupService = [this] { return m_backup.get(); },
                .filePanels = &m_panels,
                .workspace = &m_workspace,
                .playSound = [this](const QString &name) { m_played.append(name); },
                .languageGeneration = &m_generation,
            });
            // Counts how often the window hands on a change of hotkeys. The restore tests read
            // this count to tell a finished restore, which causes one call, from a failed one,
            // which causes none.
            m_window->setOnHotkeysChanged([this] {
                ++m_relays;
                return QStringList();
            });
            m_window->show();
        }
        return *m_window;
    }

    // The page of a tab, chosen as the user does: by its toolbar button.
    QWidget *open(SettingsWindowController::Tab tab)
    {
        window().action(tab)->trigger();
        return window().currentPage();
    }
    // Both the Data and the Backup tab are shown by the same view class, so one cast serves both.
    // The reference is good for the page now on show: after a change of tab or language the window
    // can have a new page, and the test has to ask for it again.
    BackupSettingsView &page(SettingsWindowController::Tab tab)
    {
        auto *view = qobject_cast<BackupSettingsView *>(open(tab));
        EXPECT_NE(view, nullptr);
        return *view;
    }
    BackupSettingsView &dataPage() { return page(SettingsWindowController::Tab::data); }
    BackupSettingsView &backupPage() { return page(SettingsWindowController::Tab::backup); }

    // Plays a user's choice. QComboBox emits activated only for a choice made by the user, not for
    // setCurrentIndex(), so the signal is sent by hand after the index is set. The option is
    // looked up by its stored value and not by its text, which changes with the language.
    static void pick(QComboBox *box, qint64 value)
    {
        const int index = box->findData(value);
        ASSERT_GE(index, 0);
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
    }

    static QStringList optionTexts(const QComboBox *box)
    {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i)
            texts.append(box->itemText(i));
        return texts;
    }

    // Counts rows in the database file, pinned ones included. Items that live on only in a
    // category have in_history=0 and are left out, so this can be smaller than the number of items
    // in the store's list.
    int historyCount() const
    {
        return sqlite(m_storage->databasePath(), u"SELECT count(*) FROM items WHERE in_history=1"_s)
            .toInt();
    }

    // `count` text items, oldest first; the store's list is newest first.
    QList<ClipboardItem> addTexts(int count, const QString &prefix = u"item"_s)
    {
        // The result holds copies made when the items were added: index 0 is the oldest, and later
        // pins or categories do not show in them. Tests therefore use the id to fetch the current
        // item with liveItem() before they act on it.
        QList<ClipboardItem> items;
        for (int i = 0; i < count; ++i)
            items.append(addUser(CapturedContent::text(prefix + u' ' + QString::number(i))));
        return items;
    }

    // Clicks the page's export button with the path prepared as the panel's answer, then runs the
    // event loop until the service is idle again, for at most a minute. It waits for the end, not
    // for success; a caller that needs a good archive checks the page's status itself.
    QString exportArchive(BackupSettingsView &page, const QString &name)
    {
        const QString path = m_dir.filePath(name);
        m_panels.answers = { path };
        QTest::mouseClick(page.exportButton(), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !m_backup->operationInFlight(); }, 60000));
        return path;
    }

    std::unique_ptr<UpdateService> m_updates;
    std::unique_ptr<BackupService> m_backup;
    FakeWindowSystem m_windows;
    LanguageGeneration m_generation;
    FakeFilePanels m_panels;
    // Names of the sounds asked for, in order; tests clear the list before the step they measure.
    QStringList m_played;
    int m_relays = 0;
    // Declared last because members are destroyed in reverse order: the window then goes before
    // the panels, window system and services it was given, even without the reset in TearDown().
    std::unique_ptr<SettingsWindowController> m_window;
};

// 2000 items and 14 days are among none of the options, so both pickers must show index -1 and not
// fall back to the nearest choice. The language is set before the page is opened and the General
// tab is chosen at the end of each round, so the second round reads a page opened in Chinese.
TEST_F(BackupSettingsViewTest, RetentionPickersShowTheirOptionsAndMarkNoneForOtherValues)
{
    m_settings->setMaxHistoryItems(2000);
    m_settings->setRetentionDays(14);
    addTexts(5);
    for (const auto &[language, maxTexts, keepTexts] :
         { std::tuple { L10n::Language::en,
                        QStringList { u"100 items"_s, u"500 items"_s, u"1,000 items"_s,
                                      u"5,000 items"_s },
                        QStringList { u"Forever"_s, u"1 day"_s, u"1 week"_s, u"1 month"_s,
                                      u"1 year"_s } },
           std::tuple { L10n::Language::hant,
                        QStringList { u"100 筆"_s, u"500 筆"_s, u"1,000 筆"_s, u"5,000 筆"_s },
                        QStringList { u"不限"_s, u"1 天"_s, u"1 週"_s, u"1 個月"_s, u"1 年"_s } } }) {
        L10n::setLanguage(language);
        BackupSettingsView &page = dataPage();
        EXPECT_EQ(optionTexts(page.maxItemsPicker()), maxTexts);
        EXPECT_EQ(optionTexts(page.keepForPicker()), keepTexts);
        EXPECT_EQ(page.maxItemsPicker()->currentIndex(), -1);
        EXPECT_EQ(page.keepForPicker()->currentIndex(), -1);
        open(SettingsWindowController::Tab::general);
    }
    // Opening the page wrote and removed nothing.
    EXPECT_EQ(m_settings->maxHistoryItems(), 2000);
    EXPECT_EQ(m_settings->retentionDays(), 14);
    EXPECT_EQ(historyCount(), 5);
}

// Traces one pruning by count. Of 300 items, 3 are pinned and 297 are not; a limit of 100 takes
// the 197 oldest unpinned ones out of the history. Five of those are filed and live on in their
// category, so 192 disappear altogether.
TEST_F(BackupSettingsViewTest, LoweringTheLimitPrunesAtOnceKeepingPinnedAndFiledItems)
{
    // 0 is the "Forever" option, so no item can go because of its age and what is removed below is
    // due to the limit alone.
    m_settings->setRetentionDays(0);
    const QList<ClipboardItem> items = addTexts(300);
    const std::optional<Category> work = store().boards().createCategory(u"Work"_s);
    ASSERT_TRUE(work);
    // Among the 200 oldest: five filed, three pinned (pinned do not count towards the limit).
    for (int i = 0; i < 5; ++i)
        store().boards().categorize(*liveItem(items.at(i).id), work->id);
    for (int i = 10; i < 13; ++i)
        store().boards().togglePin(*liveItem(items.at(i).id));

    BackupSettingsView &page = dataPage();
    // The test has written no limit, so this is the value the settings start with. It lies well
    // above 300, which means nothing was pruned before the pick.
    EXPECT_EQ(page.maxItemsPicker()->currentText(), u"5,000 items"_s);
    pick(page.maxItemsPicker(), 100);

    EXPECT_EQ(m_settings->maxHistoryItems(), 100);
    const QString db = m_storage->databasePath();
    // Read from the file straight after the pick, without waiting, so the pruning has to be
    // finished and committed by the time the picker's signal returns.
    EXPECT_EQ(sqlite(db, u"SELECT count(*) FROM items WHERE in_history=1 AND pinned=0"_s), u"100");
    EXPECT_EQ(sqlite(db, u"SELECT count(*) FROM items WHERE pinned=1"_s), u"3");
    EXPECT_EQ(sqlite(db, u"SELECT count(*) FROM items WHERE in_history=0 AND category_id=%1"_s.arg(
                             work->id.value)),
              u"5");
    // The newest 100 unpinned items are the ones kept.
    EXPECT_TRUE(liveItem(items.last().id));
    // The edge of the limit: indexes 200 to 299 are the newest hundred, so 200 is the oldest item
    // kept and 199 the newest one removed. No pinned or filed item lies near this edge.
    EXPECT_TRUE(liveItem(items.at(200).id));
    EXPECT_FALSE(liveItem(items.at(199).id));
    // The model's list also holds items that are only filed, so it has 108 entries while 103 are
    // in the history.
    EXPECT_EQ(store().history().items().size(), 100 + 3 + 5);

    // The marked option again runs nothing; a switch of language rebuilds the page and prunes
    // nothing either.
    const std::optional<double> lastRun = store().history().lastRetentionAt();
    // lastRetentionAt() is the time of the last pruning run; if it is unchanged, no run took
    // place. Comparing item counts would not show this, since a second run at the same limit
    // removes nothing.
    pick(page.maxItemsPicker(), 100);
    EXPECT_EQ(store().history().lastRetentionAt(), lastRun);
    m_settings->setMaxHistoryItems(100);
    L10n::setLanguage(L10n::Language::hant);
    EXPECT_NE(window().currentPage(), &page);
    EXPECT_EQ(store().history().lastRetentionAt(), lastRun);
}

TEST_F(BackupSettingsViewTest, KeepForRunsTheAgePassOnlyForADayOrMoreAndEachPickAtOnce)
{
    // With six items this limit is never reached, so any item that goes is removed by the age
    // pass.
    m_settings->setMaxHistoryItems(5000);
    const QList<ClipboardItem> items = addTexts(6);
    // Moves two items 172,800 seconds into the past by writing to the database file directly. The
    // store is not told about it, so its own list still has the old times.
    const auto makeOld = [&](ItemId a, ItemId b) {
        const double twoDaysAgo = double(QDateTime::currentSecsSinceEpoch()) - 2 * 86400.0;
        sqlite(m_storage->databasePath(),
               u"UPDATE items SET created_at=%1 WHERE id IN (%2,%3)"_s.arg(twoDaysAgo)
                   .arg(a.value)
                   .arg(b.value));
    };
    makeOld(items.at(0).id, items.at(1).id);

    BackupSettingsView &page = dataPage();
    pick(page.keepForPicker(), 1);
    EXPECT_EQ(m_settings->retentionDays(), 1);
    // Two of the six items are two days old and the limit is one day, so four remain. The second
    // pick must leave this number alone, although by then two more items have been made old.
    EXPECT_EQ(historyCount(), 4);
    const std::optional<double> first = store().history().lastRetentionAt();
    ASSERT_TRUE(first);

    // "Forever": a run within the minute's throttle, with the count pass only.
    makeOld(items.at(2).id, items.at(3).id);
    // The next run is stamped later than the first once the history's clock has moved on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return store().history().now() > *first; }, 5000));
    pick(page.keepForPicker(), 0);
    EXPECT_EQ(m_settings->retentionDays(), 0);
    EXPECT_EQ(historyCount(), 4);
    ASSERT_TRUE(store().history().lastRetentionAt());
    // A strictly later time proves that the second pick caused a run of its own. The unchanged
    // count alone could not tell a run without the age pass from no run at all.
    EXPECT_GT(*store().history().lastRetentionAt(), *first);
}

TEST_F(BackupSettingsViewTest, DataFolderIsShownWholeCopiedWholeAndRevealed)
{
    BackupSettingsView &page = dataPage();
    const QString baseDir = m_storage->baseDir();
    ASSERT_TRUE(QDir::isAbsolutePath(baseDir));
    QLabel *label = page.dataFolderLabel();
    EXPECT_EQ(label->toolTip(), baseDir);
    EXPECT_FALSE(label->text().startsWith(u'~'));

    // Too narrow for the path: one line with the middle elided, and a copy still gives it whole.
    label->resize(80, label->height());
    EXPECT_TRUE(label->text().contains(u'…'));
    EXPECT_TRUE(label->text().startsWith(baseDir.left(2)));
    // Emptied first, so that text left from an earlier copy cannot pass for the path. The label
    // shows a shortened text at this width, so copying what is visible would fail the comparison
    // below.
    QApplication::clipboard()->clear();
    label->setFocus();
    QTest::keyClick(label, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), baseDir);

    QTest::mouseClick(page.revealButton(), Qt::LeftButton);
    ASSERT_EQ(m_workspace.revealed.size(), 1);
    EXPECT_EQ(m_workspace.revealed.at(0), QList<QUrl> { QUrl::fromLocalFile(baseDir) });
}

TEST_F(BackupSettingsViewTest, ClearAlertCountsHistoryItemsAndClearsFromEitherPage)
{
    // 12 unpinned items in the history (one of them also filed), 3 pinned, 4 only in a category.
    const QList<ClipboardItem> history = addTexts(12);
    const QList<ClipboardItem> pinned = addTexts(3, u"pinned"_s);
    const QList<ClipboardItem> filedOnly = addTexts(4, u"filed"_s);
    const std::optional<Category> work = store().boards().createCategory(u"Work"_s);
    ASSERT_TRUE(work);
    for (const ClipboardItem &item : pinned)
        store().boards().togglePin(*liveItem(item.id));
    store().boards().categorize(*liveItem(history.at(0).id), work->id);
    for (const ClipboardItem &item : filedOnly)
        store().boards().categorize(*liveItem(item.id), work->id);
    // Takes the four filed items out of the history only; as they have a category they stay in the
    // store with inHistory false. The items are fetched anew because the copies in filedOnly date
    // from before they were filed.
    store().history().deleteItems(
        [&] {
            QList<ClipboardItem> live;
            for (const ClipboardItem &item : filedOnly)
                live.append(*liveItem(item.id));
            return live;
        }(),
        HistoryModel::DeleteScope::history);
    for (const ClipboardItem &item : filedOnly)
        ASSERT_FALSE(liveItem(item.id)->inHistory);

    for (const auto &[language, expected] :
         { std::pair { L10n::Language::en,
                       u"This removes 12 history items and can't be undone. Pinned and "
                       u"categorized items are kept."_s },
           std::pair { L10n::Language::hant,
                       u"會清除 12 筆歷史紀錄，無法復原。已釘選的項目與已歸檔到分類的項目會保留。"_s } }) {
        L10n::setLanguage(language);
        BackupSettingsView &page = dataPage();
        // The alert is opened and answered within the click, so the driver must exist before it.
        // The button is found by its text, which is why the label is taken in the current
        // language.
        AlertDriver driver({ AlertAnswer::click(L10n::text({ .en = u"Cancel", .zh = u"取消" })) });
        QTest::mouseClick(page.clearHistoryButton(), Qt::LeftButton);
        ASSERT_EQ(driver.seen.size(), 1);
        EXPECT_EQ(driver.seen.at(0).informative, expected);
        EXPECT_FALSE(page.showClearConfirm());
    }
    L10n::setLanguage(L10n::Language::en);
    // Cancelling twice has removed nothing: 12 unpinned and 3 pinned items are in the history, and
    // the 4 that are only filed are not counted. The alert says 12 because pinned items are kept
    // and so are not part of what it would remove.
    EXPECT_EQ(historyCount(), 15);

    // Raised from the Backup page by its flag alone; "Clear" empties selection and preview.
    store().selection().setSelectedIDs({ history.at(3).id });
    store().ui().setPreviewItem(liveItem(history.at(0).id));
    BackupSettingsView &page = backupPage();
    AlertDriver driver({ AlertAnswer::press(Qt::Key_Return) });
    page.setShowClearConfirm(true);
    ASSERT_EQ(driver.seen.size(), 1);
    EXPECT_EQ(driver.seen.at(0).message, u"Clear clipboard history?"_s);
    EXPECT_EQ(driver.seen.at(0).buttons, (QStringList { u"Clear"_s, u"Cancel"_s }));
    // The three pinned items are what is left of 15. The one item that was both in the history and
    // filed leaves the history but stays in its category, as the next lines check.
    EXPECT_EQ(historyCount(), 3);
    const std::optional<ClipboardItem> filed = liveItem(history.at(0).id);
    ASSERT_TRUE(filed);
    EXPECT_FALSE(filed->inHistory);
    EXPECT_EQ(filed->categoryID, work->id);
    EXPECT_TRUE(store().selection().selectedIDs().isEmpty());
    EXPECT_FALSE(store().ui().previewItem());

    // Nothing left to clear: the alert still asks, with 0.
    AlertDriver again({ AlertAnswer::press(Qt::Key_Return) });
    page.setShowClearConfirm(true);
    ASSERT_EQ(again.seen.size(), 1);
    EXPECT_TRUE(again.seen.at(0).informative.startsWith(u"This removes 0 history items"_s));
}

// The pickers write "1,000" with a separator, the alert does not. The spaces around 6000 in the
// search rule out a grouped "6,000". The items are made in memory only, since the count is taken
// from the list passed in.
TEST_F(BackupSettingsViewTest, ClearAlertWritesLargeCountsWithoutGrouping)
{
    QList<ClipboardItem> many;
    many.fill(ClipboardItem {}, 6000);
    for (ClipboardItem &item : many)
        item.inHistory = true;
    EXPECT_EQ(ClearHistoryAlert::clearableCount(many), 6000);
    EXPECT_TRUE(ClearHistoryAlert::informativeText(6000).contains(u" 6000 "_s));
}

TEST_F(BackupSettingsViewTest, BackupPageEnablesItsRowsByTheAutoBackupSetting)
{
    for (const bool enabled : { false, true }) {
        SCOPED_TRACE(enabled);
        m_settings->setAutoBackupEnabled(enabled);
        BackupSettingsView &page = backupPage();
        EXPECT_TRUE(page.autoBackupSwitch()->isEnabled());
        EXPECT_EQ(page.autoBackupSwitch()->isChecked(), enabled);
        EXPECT_EQ(page.folderRow()->isEnabled(), enabled);
        EXPECT_EQ(page.chooseFolderButton()->isEnabled(), enabled);
        EXPECT_EQ(page.keepPicker()->isEnabled(), enabled);
        EXPECT_TRUE(page.exportButton()->isEnabled());
        EXPECT_TRUE(page.restoreButton()->isEnabled());
        EXPECT_EQ(page.plaintextWarnings().size(), 2);
        // isVisibleTo() asks whether the row would show if the page did, so the answer depends on
        // the row's own state and not on whether the window is on screen.
        EXPECT_FALSE(page.statusLine()->isVisibleTo(&page));
        // The switch on the page turns it over at once.
        QTest::mouseClick(page.autoBackupSwitch(), Qt::LeftButton);
        EXPECT_EQ(m_settings->autoBackupEnabled(), !enabled);
        EXPECT_EQ(page.keepPicker()->isEnabled(), !enabled);
        open(SettingsWindowController::Tab::general);
    }
}

// The page is told of work it did not start: export and restore are locked as soon as the service
// is busy and freed once it reports the end. The folder and the number of backups to keep stay
// open to change meanwhile.
TEST_F(BackupSettingsViewTest, AnAutomaticBackupDisablesExportAndRestoreWhileItRuns)
{
    addTexts(3);
    m_settings->setAutoBackupEnabled(true);
    m_settings->setAutoBackupFolder(m_dir.filePath(u"auto"_s));
    BackupSettingsView &page = backupPage();
    bool done = false;
    // No earlier automatic backup is on record here, so one is due and starts within this call;
    // the callback comes later, from the event loop that qWaitFor() runs.
    m_backup->autoBackupIfDue([&done] { done = true; });
    EXPECT_TRUE(m_backup->operationInFlight());
    EXPECT_FALSE(page.exportButton()->isEnabled());
    EXPECT_FALSE(page.restoreButton()->isEnabled());
    EXPECT_TRUE(page.keepPicker()->isEnabled());
    EXPECT_TRUE(page.chooseFolderButton()->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 60000));
    EXPECT_TRUE(page.exportButton()->isEnabled());
    EXPECT_TRUE(page.restoreButton()->isEnabled());
}

TEST_F(BackupSettingsViewTest, FolderRowShowsTheFolderAsStoredOrTheDefaultAndStoresAPick)
{
    m_settings->setAutoBackupEnabled(true);
    BackupSettingsView &page = backupPage();
    const QString fallback = m_storage->baseDir() + u"/backups"_s;
    // The setting has not been written yet, so the row shows the "backups" folder inside the data
    // folder.
    EXPECT_EQ(page.autoBackupFolderDisplay(), fallback);
    EXPECT_EQ(page.folderLabel()->toolTip(), fallback);

    m_settings->setAutoBackupFolder(u"~/Backups"_s);
    // The stored text appears as it is, with the tilde not replaced by the home folder, and the
    // page already open follows the setting.
    EXPECT_EQ(page.folderLabel()->toolTip(), u"~/Backups"_s);

    // The panel opens on the nearest existing folder; the pick is stored absolute, without the
    // trailing slash.
    const QString chosen = m_dir.filePath(u"chosen"_s);
    ASSERT_TRUE(QDir().mkpath(chosen));
    m_panels.answers = { chosen + u'/' };
    QTest::mouseClick(page.chooseFolderButton(), Qt::LeftButton);
    ASSERT_EQ(m_panels.folders.size(), 1);
    // The stored ~/Backups is expected not to exist, so the nearest existing folder is the home
    // folder itself.
    EXPECT_EQ(m_panels.folders.at(0).directory, QDir::homePath());
    EXPECT_EQ(m_settings->autoBackupFolder(), chosen);
    EXPECT_EQ(page.folderLabel()->toolTip(), chosen);

    // Cancel changes nothing.
    QTest::mouseClick(page.chooseFolderButton(), Qt::LeftButton);
    EXPECT_EQ(m_settings->autoBackupFolder(), chosen);
}

TEST_F(BackupSettingsViewTest, KeepPickerStoresItsOptionsAndMarksNoneForOtherValues)
{
    m_settings->setAutoBackupEnabled(true);
    // 9 is not among the options 3, 7, 14 and 30. The picker marks none, and opening the page must
    // not replace the 9 with one of them.
    m_settings->setAutoBackupKeep(9);
    BackupSettingsView &page = backupPage();
    EXPECT_EQ(optionTexts(page.keepPicker()),
              (QStringList { u"3 backups"_s, u"7 backups"_s, u"14 backups"_s, u"30 backups"_s }));
    EXPECT_EQ(page.keepPicker()->currentIndex(), -1);
    EXPECT_EQ(m_settings->autoBackupKeep(), 9);
    pick(page.keepPicker(), 14);
    EXPECT_EQ(m_settings->autoBackupKeep(), 14);
    // Looks at the raw key as well, since the name and the number type in the settings file have
    // to stay readable for later starts.
    EXPECT_EQ(m_settings->store().value(u"autoBackupKeep"_s).toLongLong(), 14);
}

TEST_F(BackupSettingsViewTest, LastAutoBackupAndFailureWarningFollowTheirKeys)
{
    // Built in local time and formatted back in local time, so the expected 3:07 PM holds in any
    // time zone.
    const QDateTime moment(QDate(2025, 1, 5), QTime(15, 7));
    const double seconds = double(moment.toSecsSinceEpoch());
    struct Case
    {
        const char *name;
        L10n::Language language;
        QString last;
        QString failure3;
    };
    const Case cases[] = {
        { "en", L10n::Language::en, u"Jan 5, 3:07 PM"_s,
          u"Auto backup has failed 3 times in a row. Check that the backup folder still exists, "
          u"any external drive is connected, and there's enough disk space."_s },
        { "zh-Hant", L10n::Language::hant, u"1月5日 下午3:07"_s,
          u"自動備份已連續失敗 3 次 —— 檢查備份資料夾還在不在、外接碟有沒有插上、磁碟空間夠不夠。"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        L10n::setLanguage(c.language);
        // The locale data can put a narrow no-break space before "PM"; it is turned into an
        // ordinary one so the comparison does not depend on that.
        EXPECT_EQ(BackupSettingsView::lastAutoBackupText(seconds).replace(u'\u202f', u' '),
                  c.last);
        EXPECT_EQ(BackupSettingsView::autoBackupFailureText(3), c.failure3);
    }
    L10n::setLanguage(L10n::Language::hans);
    // The Simplified text has no expected string of its own: it must equal the Traditional one put
    // through L10n::simplified().
    EXPECT_EQ(BackupSettingsView::autoBackupFailureText(3),
              L10n::simplified(cases[1].failure3));
    L10n::setLanguage(L10n::Language::en);
    EXPECT_TRUE(BackupSettingsView::autoBackupFailureText(1).startsWith(
        u"Auto backup has failed 1 times in a row. Check that the "_s));
    EXPECT_TRUE(BackupSettingsView::autoBackupFailureText(0).isEmpty());

    // On the page: rows absent for a missing, zero or negative value, present otherwise.
    QSettings &stored = m_settings->store();
    for (const auto &[last, failures, showsLast, showsWarning] :
         { std::tuple { QVariant(), QVariant(), false, false },
           std::tuple { QVariant(0.0), QVariant(0), false, false },
           std::tuple { QVariant(-5.0), QVariant(1), false, true },
           std::tuple { QVariant(seconds), QVariant(3), true, true } }) {
        // An invalid QVariant stands for a key that is missing, which is different from a stored
        // 0. The two rows are judged separately: with -5.0 and 1 the time is hidden while the
        // warning shows.
        if (last.isValid()) {
            stored.setValue(u"lastAutoBackupAt"_s, last);
            stored.setValue(u"autoBackupConsecutiveFailures"_s, failures);
        } else {
            stored.remove(u"lastAutoBackupAt"_s);
            stored.remove(u"autoBackupConsecutiveFailures"_s);
        }
        BackupSettingsView &page = backupPage();
        EXPECT_EQ(page.lastAutoBackupRow()->isVisibleTo(&page), showsLast);
        EXPECT_EQ(page.failureWarning()->isVisibleTo(&page), showsWarning);
        if (showsLast) {
            EXPECT_EQ(page.lastAutoBackupText()->text().replace(u'\u202f', u' '),
                      u"Jan 5, 3:07 PM"_s);
        }
        open(SettingsWindowController::Tab::general);
    }
}

TEST_F(BackupSettingsViewTest, ExportReportsItsFileAndSizeAndPlaysTheSoundOnlyWhenOn)
{
    addTexts(4);
    BackupSettingsView &page = backupPage();

    // Cancel: nothing happens.
    QTest::mouseClick(page.exportButton(), Qt::LeftButton);
    ASSERT_EQ(m_panels.saves.size(), 1);
    EXPECT_TRUE(m_panels.saves.at(0).fileName.startsWith(u"Mopsel-"_s));
    EXPECT_TRUE(m_panels.saves.at(0).fileName.endsWith(u".mopselbackup"_s));
    EXPECT_EQ(m_panels.saves.at(0).nameFilters,
              QStringList { u"Mopsel backup (*.mopselbackup)"_s });
    EXPECT_FALSE(page.isWorking());
    EXPECT_FALSE(page.statusMessage());

    for (const bool sound : { true, false }) {
        SCOPED_TRACE(sound);
        m_settings->setSoundEffects(sound);
        m_played.clear();
        // Any name is kept as typed.
        const QString path = m_dir.filePath(sound ? u"a.zip"_s : u"b"_s);
        m_panels.answers = { path };
        QTest::mouseClick(page.exportButton(), Qt::LeftButton);
        // The panel has already answered and the export has begun, but its end is delivered
        // through the event loop, so the page is still busy at this point.
        EXPECT_TRUE(page.isWorking());
        EXPECT_FALSE(page.exportButton()->isEnabled());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page.isWorking(); }, 60000));
        ASSERT_TRUE(QFileInfo::exists(path));
        // The expected size is worked out from the finished file, with one decimal and units of
        // 1000 bytes: 1500 bytes would read 1.5 kB in an English locale. It uses the default
        // locale, as the page's text must too.
        const QString size
            = QLocale().formattedDataSize(QFileInfo(path).size(), 1, QLocale::DataSizeSIFormat);
        EXPECT_EQ(page.statusMessage(),
                  u"Exported: "_s + QFileInfo(path).fileName() + u" ("_s + size + u')');
        EXPECT_FALSE(page.statusIsError());
        EXPECT_TRUE(page.statusLine()->isVisibleTo(&page));
        EXPECT_EQ(page.statusText()->palette().color(QPalette::WindowText).green() > 100, true);
        EXPECT_EQ(m_played, sound ? QStringList { u"mopsel-save"_s } : QStringList());
        EXPECT_TRUE(page.exportButton()->isEnabled());
    }

    // A destination that cannot be written: red, and silent.
    m_settings->setSoundEffects(true);
    m_played.clear();
    m_panels.answers = { m_dir.filePath(u"missing/folder/c.mopselbackup"_s) };
    QTest::mouseClick(page.exportButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.isWorking(); }, 60000));
    ASSERT_TRUE(page.statusMessage());
    EXPECT_TRUE(page.statusMessage()->startsWith(u"Export failed: "_s));
    EXPECT_TRUE(page.statusIsError());
    EXPECT_GT(page.statusText()->palette().color(QPalette::WindowText).red(), 200);
    EXPECT_TRUE(m_played.isEmpty());
}

// The archive holds five items and one category. Each round adds three items, making eight, and
// the restore brings the number back to five in the store's list as well as in the file. It runs
// once with capture going and once with it paused, because the restore pauses the store itself and
// has to give back whichever state it found.
TEST_F(BackupSettingsViewTest, RestoreReloadsRegistersHotkeysAndGivesThePauseBack)
{
    addTexts(5);
    ASSERT_TRUE(store().boards().createCategory(u"Work"_s));
    BackupSettingsView &page = backupPage();
    const QString archive = exportArchive(page, u"full.mopselbackup"_s);
    ASSERT_FALSE(page.statusIsError()) << page.statusMessage()->toStdString();

    for (const bool paused : { false, true }) {
        SCOPED_TRACE(paused);
        addTexts(3, u"later"_s);
        store().setPaused(paused);
        // Both records are emptied so that they hold only what this round's restore causes, not
        // the export above or the round before.
        m_relays = 0;
        m_played.clear();
        m_panels.answers = { archive };
        AlertDriver driver({ AlertAnswer::press(Qt::Key_Return) });
        QTest::mouseClick(page.restoreButton(), Qt::LeftButton);
        ASSERT_EQ(driver.seen.size(), 1);
        EXPECT_EQ(driver.seen.at(0).message, u"Restore from this backup?"_s);
        EXPECT_EQ(driver.seen.at(0).buttons, (QStringList { u"Restore"_s, u"Cancel"_s }));
        // The store is paused as soon as the restore has begun, also in the round where it was not
        // paused before; nothing new may be recorded while the database is being replaced.
        EXPECT_TRUE(store().isPaused());
        EXPECT_TRUE(page.isWorking());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page.isWorking(); }, 60000));
        EXPECT_EQ(page.statusMessage(), u"Restored: 5 items, 1 categories."_s);
        EXPECT_EQ(store().history().items().size(), 5);
        EXPECT_EQ(historyCount(), 5);
        EXPECT_EQ(m_relays, 1);
        EXPECT_EQ(m_played, QStringList { u"mopsel-save"_s });
        EXPECT_EQ(store().isPaused(), paused);
    }
    ASSERT_EQ(m_panels.opens.size(), 2);
    // "All files" stands first, and a file dialog starts with its first filter, so an archive that
    // was exported under another name can be seen at once.
    EXPECT_EQ(m_panels.opens.at(0).nameFilters,
              (QStringList { u"All files (*)"_s, u"Mopsel backup (*.mopselbackup)"_s }));
}

TEST_F(BackupSettingsViewTest, DamagedBackupFailsReloadsAndLeavesHotkeysAndSoundAlone)
{
    addTexts(4);
    const QString folder = m_dir.filePath(u"bad"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile db(folder + u"/mopsel.sqlite3"_s);
    ASSERT_TRUE(db.open(QIODevice::WriteOnly));
    // 8192 bytes of "x" lack the header every SQLite file begins with, so the archive itself opens
    // well and the fault is found only in the database inside it.
    db.write(QByteArray(8192, 'x'));
    db.close();
    const QString archive = m_dir.filePath(u"bad.mopselbackup"_s);
    QProcess zip;
    // The -j option drops the folder part, so the database lies at the top of the archive under
    // its own name.
    zip.start(u"zip"_s, { u"-q"_s, u"-j"_s, archive, db.fileName() });
    ASSERT_TRUE(zip.waitForFinished(30000));

    BackupSettingsView &page = backupPage();
    m_panels.answers = { archive };
    AlertDriver driver({ AlertAnswer::press(Qt::Key_Return) });
    QSignalSpy reloads(&store(), &ClipboardStore::reloaded);
    QTest::mouseClick(page.restoreButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.isWorking(); }, 60000));
    ASSERT_TRUE(page.statusMessage());
    EXPECT_TRUE(page.statusMessage()->startsWith(
        u"Restore failed: The database inside the backup is damaged"_s))
        << page.statusMessage()->toStdString();
    EXPECT_TRUE(page.statusIsError());
    // The store reloads once although the restore failed, so it shows the four items that are
    // still in the database, and capture goes on as before.
    EXPECT_EQ(reloads.count(), 1);
    EXPECT_EQ(m_relays, 0);
    EXPECT_TRUE(m_played.isEmpty());
    EXPECT_EQ(historyCount(), 4);
    EXPECT_FALSE(store().isPaused());
}

TEST_F(BackupSettingsViewTest, RestoreAlertCancelForgetsTheFile)
{
    addTexts(2);
    BackupSettingsView &page = backupPage();
    const QString archive = exportArchive(page, u"x.mopselbackup"_s);
    addTexts(2, u"later"_s);
    m_panels.answers = { archive };
    AlertDriver driver({ AlertAnswer::press(Qt::Key_Escape) });
    QTest::mouseClick(page.restoreButton(), Qt::LeftButton);
    ASSERT_EQ(driver.seen.size(), 1);
    EXPECT_FALSE(page.pendingRestoreURL());
    // Called directly to show that without a pending file it starts nothing. Had the archive been
    // kept after Escape, the history would fall from four items to the two that were exported.
    page.performRestore();
    EXPECT_FALSE(page.isWorking());
    EXPECT_FALSE(m_backup->operationInFlight());
    EXPECT_EQ(historyCount(), 4);

    // The flag alone raises the alert, from the Data page too.
    BackupSettingsView &data = dataPage();
    data.setPendingRestoreURL(archive);
    AlertDriver second({ AlertAnswer::click(u"Cancel"_s) });
    data.setShowRestoreConfirm(true);
    EXPECT_EQ(second.seen.size(), 1);
    EXPECT_FALSE(data.pendingRestoreURL());
}

TEST_F(BackupSettingsViewTest, SwitchingTabsDuringARestoreStillEndsIt)
{
    addTexts(3);
    BackupSettingsView &page = backupPage();
    const QString archive = exportArchive(page, u"y.mopselbackup"_s);
    addTexts(4, u"later"_s);
    m_panels.answers = { archive };
    AlertDriver driver({ AlertAnswer::press(Qt::Key_Return) });
    QTest::mouseClick(page.restoreButton(), Qt::LeftButton);
    ASSERT_TRUE(m_backup->operationInFlight());

    // Data page while the database may be closed: its controls wait for the restore's end.
    BackupSettingsView &data = dataPage();
    EXPECT_FALSE(data.maxItemsPicker()->isEnabled());
    EXPECT_FALSE(data.clearHistoryButton()->isEnabled());
    // A page opened after the restore began. It is not working itself, but its buttons are locked
    // because the service is busy, and they come back when the service is done, without the tab
    // being chosen again.
    BackupSettingsView &fresh = backupPage();
    EXPECT_FALSE(fresh.isWorking());
    EXPECT_FALSE(fresh.exportButton()->isEnabled());
    EXPECT_FALSE(fresh.restoreButton()->isEnabled());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_backup->operationInFlight(); }, 60000));
    // The four later items are gone and the three exported ones are back, the hotkeys were handed
    // on and the pause was lifted, all after the user left the page that began the restore. The
    // new page shows no status line, as it did not start the work.
    EXPECT_EQ(store().history().items().size(), 3);
    EXPECT_EQ(m_relays, 1);
    EXPECT_FALSE(store().isPaused());
    EXPECT_TRUE(fresh.exportButton()->isEnabled());
    EXPECT_FALSE(fresh.statusMessage());
}

// Pictures for the developer to look at, written only when MOPSEL_SCREENSHOT_DIR names a folder:
// both pages in both languages, the Backup page with the failure warning, "Last Auto Backup" and
// each status line.
TEST_F(BackupSettingsViewTest, Screenshots)
{
    const QString folder = qEnvironmentVariable("MOPSEL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "MOPSEL_SCREENSHOT_DIR not set";
    addTexts(3);
    m_settings->setAutoBackupEnabled(true);
    m_settings->store().setValue(u"lastAutoBackupAt"_s,
                                 double(QDateTime(QDate(2025, 1, 5), QTime(15, 7)).toSecsSinceEpoch()));
    m_settings->store().setValue(u"autoBackupConsecutiveFailures"_s, 3);
    // Saves a picture of the whole window, not only of the page, in the folder named by the
    // variable.
    const auto shoot = [&](const QString &name) {
        // What the change before posted (layout, repaint) is handled before the marker.
        ASSERT_TRUE(test::passMarker());
        EXPECT_TRUE(window().window()->grab().save(QDir(folder).filePath(name + u".png"_s)));
    };
    for (const L10n::Language language : { L10n::Language::en, L10n::Language::hant }) {
        L10n::setLanguage(language);
        const QString suffix = language == L10n::Language::en ? u"en"_s : u"zh"_s;
        dataPage().dataFolderLabel();
        shoot(u"settings-data-"_s + suffix);
        BackupSettingsView &page = backupPage();
        exportArchive(page, u"shot.mopselbackup"_s);
        shoot(u"settings-backup-ok-"_s + suffix);
        // The folder "missing" does not exist, so this export fails and the red status line can be
        // photographed.
        m_panels.answers = { m_dir.filePath(u"missing/x.mopselbackup"_s) };
        QTest::mouseClick(page.exportButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page.isWorking(); }, 60000));
        shoot(u"settings-backup-failed-"_s + suffix);
        open(SettingsWindowController::Tab::general);
    }
}

TEST(SoundPlayerResources, EverySoundIsBundledAsAWaveFile)
{
    for (const QString &name : SoundPlayer::soundNames()) {
        SCOPED_TRACE(name.toStdString());
        QFile file(SoundPlayer::resourcePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // A wave file starts with "RIFF", then four bytes for the size, then "WAVE". The first and
        // last four of these twelve bytes are compared and the size between them, which differs
        // for each file, is ignored.
        const QByteArray head = file.read(12);
        EXPECT_TRUE(head.startsWith("RIFF") && head.endsWith("WAVE"));
    }
    // Unknown names, and plays without an audio device, pass silently.
    SoundPlayer player;
    // There is nothing to compare after these calls; the test passes if both return without
    // bringing the program down.
    player.play(u"Glass"_s);
    player.play(u"mopsel-save"_s);
}

} // namespace
} // namespace mopsel::test
