// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard map carried out on the real panel models and store, with Qt key events through the
// panel controller's key monitor, and pasting from the panel through the paste service on fakes:
// order, quick paste bounds, copy-only and no keystrokes, a new showing, the emoji path, the
// typing hand-off.
#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "Core/Model/CategoryPrompt.h"
#include "Core/Panel/EditFlow.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Panel/SelectionModel.h"
#include "UI/Panel/Keyboard/PanelKeyboard.h"
#include "UI/Panel/Window/PanelRootView.h"
#include "panelwindow/PanelFixture.h"
#include "support/TestSupport.h"

namespace mopsel {
namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

class PanelKeyboardTest : public test::PanelFixture
{
protected:
    void SetUp() override
    {
        PanelFixture::SetUp();
        animationsOff();
        m_settings->setSoundEffects(true);
        const auto record = [this](const QString &name) { m_sounds.append(name); };
        m_store->setSoundPlayer(record);
        m_paste->setSoundPlayer(record);
        m_paste->setPasteboardWriter([this](const ClipboardItem &item, bool plainText,
                                            const PasteService::TextTransform &,
                                            const PasteService::WriteDone &done) {
            m_store->writeToPasteboard(item,
                                       { .plainText = plainText,
                                         .bump = true,
                                         .transform = {},
                                         .finished = [done](ClipboardStore::WriteStatus s) {
                                             done(s == ClipboardStore::WriteStatus::full);
                                         } });
        });
        // The target reads each item as soon as the keystroke arrives.
        m_poster->onPost = [this] {
            m_pasted.append(m_pasteboard.string().value_or(QString()));
            m_clock.schedule(10ms, m_paste.get(), [this] { m_paste->clipboardContentRead(); });
        };
        PanelController::Options opts = options();
        opts.keyHandler = [this](QKeyEvent &event) { return m_keys->handleKey(event); };
        makeController(std::move(opts));
        PanelKeyboard::Hooks hooks;
        hooks.arrangeColumns = [this] { return m_arrangeColumns; };
        hooks.isInputMethodActive = [this] {
            ++m_imeQuestions;
            const QWidget *field = controller().rootView()->searchField();
            m_askedInTheField = m_askedInTheField && QApplication::focusWidget() == field;
            return m_imeActive;
        };
        hooks.askConvertToImage = [this](const ClipboardItem &) {
            ++m_conversionQuestions;
            return m_convertAnswer;
        };
        m_keys = std::make_unique<PanelKeyboard>(*m_controller, *m_store, *m_settings,
                                                 std::move(hooks));
    }

    void TearDown() override
    {
        m_keys.reset();
        PanelFixture::TearDown();
    }

    // Cards "one" (top) .. in the order given, the newest first.
    void cards(const QStringList &texts)
    {
        for (auto it = texts.crbegin(); it != texts.crend(); ++it)
            copy(*it);
        m_store->search().invalidateFiltered();
        m_sounds.clear(); // the capture sounds
    }

    void showPanel()
    {
        controller().show();
        m_store->selection().selectFirst();
        QApplication::processEvents();
    }

    // Sends a key press to the widget with the focus, else the panel window, through Qt.
    void press(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
               const QString &text = {}, quint32 scanCode = 0)
    {
        QWidget *target = QApplication::focusWidget();
        if (!target)
            target = controller().window();
        // Each event at an address of its own: the controller tells a key offered again to a
        // parent by its address.
        m_events.push_back(std::make_unique<QKeyEvent>(QEvent::KeyPress, qtKey, modifiers,
                                                       scanCode, 0, 0, text));
        QApplication::sendEvent(target, m_events.back().get());
    }

    // A card's whole text, read as a paste reads it: the list holds none of a plain text's words.
    QString textOf(const std::optional<ClipboardItem> &item) const
    {
        return item ? m_store->fullItem(*item)->content.toString() : QString();
    }

    QStringList topTexts(int count)
    {
        QStringList texts;
        const QList<ClipboardItem> shown = m_store->search().filtered();
        for (int i = 0; i < count && i < shown.size(); ++i)
            texts.append(textOf(shown.at(i)));
        return texts;
    }

    std::unique_ptr<PanelKeyboard> m_keys;
    std::vector<std::unique_ptr<QKeyEvent>> m_events;
    QStringList m_sounds;
    QStringList m_pasted;
    int m_arrangeColumns = 0;
    bool m_imeActive = false;
    int m_imeQuestions = 0;
    // Every question was asked while the search field had the keyboard.
    bool m_askedInTheField = true;
    bool m_convertAnswer = false;
    int m_conversionQuestions = 0;
};

TEST_F(PanelKeyboardTest, ReturnPastesTheSelectionInOrderWithOneSoundAndTheLastOnTop)
{
    cards({ QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"),
            QStringLiteral("four") });
    showPanel();
    // Selection order, not list order: three, then one, then two.
    const QList<ClipboardItem> shown = m_store->search().filtered();
    m_store->selection().setSelectedIDs({ shown.at(2).id, shown.at(0).id, shown.at(1).id });

    press(Qt::Key_Return);
    EXPECT_FALSE(controller().isVisible());
    EXPECT_EQ(m_grab.releases, 1);
    m_clock.advance(2s);

    EXPECT_EQ(m_pasted, (QStringList { QStringLiteral("three"), QStringLiteral("one"),
                                       QStringLiteral("two") }));
    ASSERT_EQ(m_poster->posts.size(), 3U);
    EXPECT_EQ(m_poster->posts.at(0).at, PasteService::sendWindowDelay);
    EXPECT_GE(m_poster->posts.at(1).at - m_poster->posts.at(0).at, PasteService::itemDelay);
    EXPECT_EQ(m_sounds, QStringList { PasteService::pasteSound });
    m_store->search().invalidateFiltered();
    EXPECT_EQ(topTexts(1), QStringList { QStringLiteral("two") });
}

// A paste of a card whose text could not be read put an empty string on the clipboard,
// reported success and posted the paste key. The keys that paste (Return, a quick paste) now
// leave the panel open with the message and post nothing; a long text is read away
// from the interface, and the paste key follows once it is on the clipboard.
TEST_F(PanelKeyboardTest, APasteWaitsForALongTextAndRefusesOneThatCannotBeRead)
{
    const QString log = QStringLiteral("第 1 行：日誌 line of a log\n").repeated(2000);
    cards({ log, QStringLiteral("two") });
    m_store->wholeTexts().setLimits({ .offThreadBytes = 4096, .editableBytes = 1024 * 1024 });
    const struct
    {
        const char *name;
        int key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {
        { "Return", Qt::Key_Return, Qt::NoModifier },
        { "Ctrl+1", Qt::Key_1, Qt::ControlModifier },
    };
    for (const auto &key : keys) {
        SCOPED_TRACE(key.name);
        m_pasted.clear();
        m_poster->posts.clear();
        showPanel();
        m_storage->close();
        m_store->ui().showToast(QString());
        press(key.key, key.modifiers);
        EXPECT_TRUE(controller().isVisible());
        EXPECT_EQ(m_store->ui().toastMessage(),
                  QStringLiteral("The item's text could not be read: nothing was put on the "
                                 "clipboard"));
        m_clock.advance(2s);
        EXPECT_TRUE(m_poster->posts.empty());

        m_storage->reopen();
        press(key.key, key.modifiers);
        EXPECT_FALSE(controller().isVisible());
        m_clock.advance(2s);
        // The keystroke follows once the text was read and written.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_poster->posts.empty(); }, 10000));
        EXPECT_EQ(m_pasted, QStringList { log });
        EXPECT_EQ(m_poster->posts.size(), 1U);
    }
}

TEST_F(PanelKeyboardTest, NothingSelectedLeavesThePanelOpenAndShiftReturnAsksForPlainText)
{
    cards({ QStringLiteral("one") });
    showPanel();
    m_store->selection().setSelectedIDs({});
    press(Qt::Key_Return);
    EXPECT_TRUE(controller().isVisible());
    controller().paste({}, false);
    EXPECT_TRUE(controller().isVisible());

    // Shift+Return: the service is told plain text (the store's writer applies it).
    m_store->selection().selectFirst();
    bool plain = false;
    m_paste->setPasteboardWriter([&plain](const ClipboardItem &, bool plainText,
                                          const PasteService::TextTransform &,
                                          const PasteService::WriteDone &done) {
        plain = plainText;
        done(true);
    });
    press(Qt::Key_Return, Qt::ShiftModifier);
    m_clock.advance(1s);
    EXPECT_TRUE(plain);
    EXPECT_EQ(m_poster->posts.size(), 1U);
}

TEST_F(PanelKeyboardTest, QuickPasteReachesOnlyTheFirstNineShownCards)
{
    QStringList texts;
    for (int i = 1; i <= 10; ++i)
        texts.append(QStringLiteral("card %1").arg(i));
    cards(texts.mid(0, 3));
    showPanel();
    // Ctrl+4 with three cards: nothing, the panel stays.
    press(Qt::Key_4, Qt::ControlModifier, {}, 13);
    EXPECT_TRUE(controller().isVisible());
    // Ctrl+Shift+3 on the digit row (Qt reads "#"): the third card.
    press(Qt::Key_NumberSign, Qt::ControlModifier | Qt::ShiftModifier, {}, 12);
    EXPECT_FALSE(controller().isVisible());
    m_clock.advance(1s);
    EXPECT_EQ(m_pasted, QStringList { QStringLiteral("card 3") });

    cards(texts.mid(3));
    m_pasted.clear();
    showPanel();
    const QString ninth = textOf(m_store->search().filtered().at(8));
    controller().quickPaste(10, false);
    EXPECT_TRUE(controller().isVisible());
    controller().quickPaste(0, false);
    EXPECT_TRUE(controller().isVisible());
    controller().quickPaste(9, false);
    EXPECT_FALSE(controller().isVisible());
    m_clock.advance(1s);
    EXPECT_EQ(m_pasted, QStringList { ninth });
}

TEST_F(PanelKeyboardTest, CopyOnlyAndNoKeystrokesWriteOnlyTheFirstCard)
{
    cards({ QStringLiteral("one"), QStringLiteral("two") });
    struct Case
    {
        const char *name;
        bool copyOnly;
        bool canPost;
        QStringList sounds;
    };
    const Case cases[] = {
        { "copy only", true, true, { PasteService::pasteSound } },
        { "no keystrokes", false, false, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_settings->setPasteToClipboardOnly(c.copyOnly);
        m_poster->available = c.canPost;
        m_sounds.clear();
        m_pasteboard.copyText(QStringLiteral("elsewhere"));
        showPanel();
        m_store->selection().selectAll();
        const QList<ClipboardItem> selected = m_store->selection().selectedItems();
        press(Qt::Key_Return);
        m_clock.advance(2s);
        EXPECT_FALSE(controller().isVisible());
        EXPECT_TRUE(m_poster->posts.empty());
        EXPECT_EQ(m_pasteboard.string(), textOf(selected.first()));
        EXPECT_EQ(m_sounds, c.sounds);
    }
}

TEST_F(PanelKeyboardTest, ANewShowingDropsAPasteStillWaiting)
{
    cards({ QStringLiteral("one"), QStringLiteral("two") });
    showPanel();
    m_store->selection().selectAll();
    press(Qt::Key_Return);
    m_clock.advance(100ms);
    showPanel();
    m_clock.advance(2s);
    EXPECT_TRUE(m_poster->posts.empty());
}

TEST_F(PanelKeyboardTest, AnEmojiIsPastedWhileThePanelStaysOpenAndNeverBecomesACard)
{
    cards({ QStringLiteral("one") });
    showPanel();
    const qsizetype before = m_store->history().items().size();
    controller().pasteEmoji(QStringLiteral("🐶"));
    EXPECT_EQ(m_pasteboard.string(), QStringLiteral("🐶"));
    EXPECT_TRUE(m_sounds.isEmpty());
    // The keyboard goes to the target for the keystroke and comes back to the panel.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_poster->posts.empty(); }, 10000));
    EXPECT_TRUE(controller().isVisible());
    ASSERT_EQ(m_poster->posts.size(), 1U);
    EXPECT_EQ(m_sounds, QStringList { PasteService::pasteSound });
    EXPECT_EQ(controller().keyboardForm(), PanelController::KeyboardForm::none);
    controller().clipboardContentRead();
    EXPECT_EQ(controller().keyboardForm(), PanelController::KeyboardForm::grab);
    EXPECT_EQ(m_store->history().items().size(), before);

    // The target is no longer the active window: nothing is typed, the copy sound plays.
    m_sounds.clear();
    m_windows.setActiveApp(QStringLiteral("org.other"), QStringLiteral("Other"));
    m_windows.setActive(ActiveWindow { .windowId = 7, .pid = 7, .app = { QStringLiteral("o"), {} } });
    controller().pasteEmoji(QStringLiteral("🐱"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_sounds.isEmpty(); }, 10000));
    EXPECT_EQ(m_poster->posts.size(), 1U);
    EXPECT_EQ(m_sounds, QStringList { ClipboardStore::copySound });
    EXPECT_EQ(controller().keyboardForm(), PanelController::KeyboardForm::grab);

    // Copy only: the copy sound at once and no keystroke.
    m_sounds.clear();
    m_settings->setPasteToClipboardOnly(true);
    controller().pasteEmoji(QStringLiteral("🐭"));
    EXPECT_EQ(m_sounds, QStringList { ClipboardStore::copySound });
    // No keystroke follows after the paste's delay.
    ASSERT_TRUE(test::passTimerMarker(PanelController::emojiPasteDelay));
    EXPECT_EQ(m_poster->posts.size(), 1U);
    EXPECT_TRUE(controller().isVisible());
}

TEST_F(PanelKeyboardTest, EscapeClearsTheSearchThenLeavesArrangeModeThenHides)
{
    cards({ QStringLiteral("apple"), QStringLiteral("banana") });
    showPanel();
    m_store->search().setSearchInput(QStringLiteral("ban"));
    press(Qt::Key_Escape);
    EXPECT_TRUE(m_store->search().searchInput().isEmpty());
    EXPECT_TRUE(controller().isVisible());

    m_store->ui().setArrangeMode(true);
    const int ticks = m_store->selection().scrollToSelectionTick();
    press(Qt::Key_Escape);
    EXPECT_FALSE(m_store->ui().arrangeMode());
    EXPECT_EQ(m_store->selection().scrollToSelectionTick(), ticks + 1);
    EXPECT_TRUE(controller().isVisible());
    press(Qt::Key_Escape);
    EXPECT_FALSE(controller().isVisible());
}

TEST_F(PanelKeyboardTest, ArrowsSpacePreviewAndDeleteActOnTheModels)
{
    cards({ QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("a3"),
            QStringLiteral("a4"), QStringLiteral("a5") });
    showPanel();
    SelectionModel &selection = m_store->selection();
    press(Qt::Key_Down); // the window layout: a row is 3 cards
    EXPECT_EQ(textOf(selection.primarySelectedItem()), QStringLiteral("a4"));
    press(Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(selection.selectedIDs().size(), 2);
    press(Qt::Key_Home);
    EXPECT_EQ(textOf(selection.primarySelectedItem()), QStringLiteral("a1"));

    press(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    ASSERT_TRUE(m_store->ui().previewItem());
    EXPECT_EQ(textOf(m_store->ui().previewItem()), QStringLiteral("a1"));
    press(Qt::Key_Right);
    EXPECT_EQ(textOf(m_store->ui().previewItem()), QStringLiteral("a2"));
    press(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_FALSE(m_store->ui().previewItem());

    m_store->ui().setArrangeMode(true);
    m_arrangeColumns = 2;
    press(Qt::Key_Down);
    EXPECT_EQ(textOf(selection.primarySelectedItem()), QStringLiteral("a4"));
    m_store->ui().setArrangeMode(false);

    m_settings->setPanelLayoutMode(PanelLayoutMode::classic);
    press(Qt::Key_Up);
    EXPECT_EQ(textOf(selection.primarySelectedItem()), QStringLiteral("a4"));

    press(Qt::Key_Delete);
    m_store->search().invalidateFiltered();
    EXPECT_EQ(m_store->search().filtered().size(), 4);
    press(Qt::Key_Z, Qt::ControlModifier);
    m_store->search().invalidateFiltered();
    EXPECT_EQ(m_store->search().filtered().size(), 5);
}

// Issue #103: a search typed fast and followed at once by a key on the cards acted on the cards
// shown before the search (the query waited for its debounce). The key applies the query first;
// while the query's list is still being looked up, it waits for it, with the keys after it.
TEST_F(PanelKeyboardTest, KeysOnTheCardsApplyATypedQueryFirstAndWaitForItsList)
{
    cards({ u"charlie three"_s, u"bravo two"_s, u"alpha one"_s, u"bravo four"_s });
    SearchModel &search = m_store->search();
    // The texts holding `word`, newest first (a paste moves its card to the top).
    const auto holding = [this](const QString &word) {
        QStringList texts;
        for (const ClipboardItem &item : m_store->history().items()) {
            if (textOf(item).contains(word))
                texts.append(textOf(item));
        }
        return texts;
    };
    struct Case
    {
        const char *name;
        std::function<void()> keys;
        // The card the keys paste, or preview, among those the query finds (from 0).
        int found;
        bool previewed;
    };
    const Case cases[] = {
        { "Ctrl+1", [&] { press(Qt::Key_1, Qt::ControlModifier, {}, 10); }, 0, false },
        { "Ctrl+2", [&] { press(Qt::Key_2, Qt::ControlModifier, {}, 11); }, 1, false },
        { "Return", [&] { press(Qt::Key_Return); }, 0, false },
        { "Right, Return",
          [&] {
              press(Qt::Key_Right);
              press(Qt::Key_Return);
          },
          1, false },
        { "Space", [&] { press(Qt::Key_Space, Qt::NoModifier, u" "_s); }, 0, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_pasted.clear();
        showPanel();
        const QString expected = holding(u"bravo"_s).value(c.found);
        search.setSearchInput(u"bravo"_s);
        ASSERT_TRUE(search.isSearchDebouncePending());
        c.keys();
        m_clock.advance(2s);
        EXPECT_EQ(m_pasted, c.previewed ? QStringList() : QStringList { expected });
        EXPECT_EQ(textOf(m_store->ui().previewItem()), c.previewed ? expected : QString());
        m_store->ui().setPreviewItem(std::nullopt);
        controller().hide();
    }

    // While the search's texts are being built, a short query is looked up in the database on
    // another thread, and the cards shown meanwhile are those shown before it.
    m_pasted.clear();
    showPanel();
    const QString second = holding(u"vo"_s).value(1);
    search.startBuildingSearchTexts();
    search.setSearchInput(u"vo"_s);
    press(Qt::Key_Right);
    press(Qt::Key_Return);
    EXPECT_TRUE(controller().isVisible());
    EXPECT_TRUE(search.isSearchPending());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller().isVisible(); }, 10000));
    m_clock.advance(2s);
    EXPECT_EQ(m_pasted, QStringList { second });
}

// With the input method known, the search field takes the keyboard a turn after the letter that
// starts a search; a Return typed before then pasted the top card. It waits for the field, and
// leaves it.
TEST_F(PanelKeyboardTest, AReturnTypedBeforeTheSearchFieldHasTheKeyboardLeavesItOnceItHasIt)
{
    cards({ u"hello"_s, u"world"_s });
    showPanel();
    SearchModel &search = m_store->search();
    QLineEdit *field = controller().rootView()->searchField();
    // The window must be active for the field to take the focus offscreen.
    controller().window()->activateWindow();
    QApplication::processEvents();
    // The first search of the showing asks the input method, in the field; Escape ends it.
    press(Qt::Key_X, Qt::NoModifier, u"x"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return search.searchInput() == u"x"_s; }, 10000));
    press(Qt::Key_Escape);

    press(Qt::Key_W, Qt::NoModifier, u"w"_s);
    ASSERT_TRUE(m_keys->caretHandoffPending());
    press(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !controller().isVisible()
                || (!m_keys->caretHandoffPending() && !field->hasFocus()
                    && search.searchText() == u"w"_s);
        },
        10000));
    EXPECT_TRUE(controller().isVisible());
    m_clock.advance(2s);
    EXPECT_TRUE(m_pasted.isEmpty());
}

TEST_F(PanelKeyboardTest, CtrlCCopiesTheSelectionOrTheCursorCardWithTheCopySound)
{
    showPanel();
    press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(m_sounds.isEmpty());

    cards({ QStringLiteral("first"), QStringLiteral("second") });
    controller().hide();
    showPanel();
    m_store->selection().setSelectedIDs({});
    press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(m_pasteboard.string(), QStringLiteral("first"));
    EXPECT_EQ(m_sounds, QStringList { ClipboardStore::copySound });

    m_store->selection().selectAll();
    press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(m_pasteboard.string(), QStringLiteral("first\nsecond"));
    EXPECT_TRUE(controller().isVisible());
}

TEST_F(PanelKeyboardTest, CtrlEOpensTheEditorByCardType)
{
    QTemporaryDir files;
    const QString picture = files.filePath(QStringLiteral("pic.png"));
    QImage(4, 4, QImage::Format_ARGB32).save(picture);
    const QString document = files.filePath(QStringLiteral("notes.txt"));
    QFile(document).open(QIODevice::WriteOnly);
    const auto fileCard = [this](const QString &path) {
        return m_store
            ->add(CapturedContent::fileURLs({ QUrl::fromLocalFile(path) }),
                  AppIdentity { QStringLiteral("files"), QStringLiteral("Files") })
            .value_or(ClipboardItem());
    };
    const ClipboardItem text = copy(QStringLiteral("some text"));
    const ClipboardItem documentCard = fileCard(document);
    const ClipboardItem pictureCard = fileCard(picture);
    showPanel();
    const auto cursorOn = [this](const ClipboardItem &item) {
        m_store->search().invalidateFiltered();
        m_store->selection().setSelectedIDs({ item.id });
    };

    cursorOn(text);
    press(Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(m_store->edit().editingItem());
    EXPECT_EQ(m_store->edit().editingItem()->id, text.id);
    m_store->edit().setEditingItem(std::nullopt);

    cursorOn(documentCard);
    press(Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(m_conversionQuestions, 0);
    EXPECT_FALSE(m_store->edit().editingItem() || m_store->edit().imageEditingItem());

    // Declined: the panel takes the keyboard again.
    cursorOn(pictureCard);
    const int grabs = m_grab.grabs;
    press(Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(m_conversionQuestions, 1);
    EXPECT_EQ(m_grab.grabs, grabs + 1);
    EXPECT_FALSE(m_store->edit().imageEditingItem());
}

TEST_F(PanelKeyboardTest, ShortcutsReachTheStoreThePromptAndTheSettings)
{
    cards({ QStringLiteral("x") });
    showPanel();
    int settingsOpened = 0;
    QObject::connect(&controller().session(), &PanelSession::openSettingsRequested,
                     [&settingsOpened] { ++settingsOpened; });

    press(Qt::Key_T, Qt::ControlModifier);
    EXPECT_TRUE(m_store->isPaused());
    press(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(m_store->ui().categoryPrompt());
    EXPECT_EQ(m_store->ui().categoryPrompt()->kind(), CategoryPrompt::Kind::create);
    // The prompt has the keys now: Esc ends it.
    press(Qt::Key_Escape);
    EXPECT_FALSE(m_store->ui().categoryPrompt());
    EXPECT_TRUE(controller().isVisible());

    press(Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(m_store->edit().renamingItemID(), m_store->selection().primarySelectedItem()->id);
    press(Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(m_store->edit().renamingItemID());
    EXPECT_TRUE(controller().isVisible());

    press(Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_FALSE(controller().isVisible());
    EXPECT_EQ(settingsOpened, 1);
}

TEST_F(PanelKeyboardTest, TwoQuickLettersLandInOrderWithTheCaretAfterThem)
{
    cards({ QStringLiteral("hello"), QStringLiteral("world") });
    showPanel();
    QLineEdit *field = controller().rootView()->searchField();
    // The window must be active for the field to take the focus offscreen.
    controller().window()->activateWindow();
    QApplication::processEvents();

    // The first search of the showing gives the field the keyboard at once, to ask the input
    // method there; Escape ends it, and the next search's field takes the focus a turn later.
    // A letter typed while the input method is being asked follows the first.
    press(Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    EXPECT_TRUE(field->hasFocus());
    press(Qt::Key_Y, Qt::NoModifier, QStringLiteral("y"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m_store->search().searchInput() == QStringLiteral("xy"); }, 10000));
    EXPECT_EQ(field->text(), QStringLiteral("xy"));
    press(Qt::Key_Escape);
    EXPECT_FALSE(field->hasFocus());
    EXPECT_TRUE(m_store->search().searchInput().isEmpty());

    // The second letter arrives before the field has the focus.
    press(Qt::Key_H, Qt::NoModifier, QStringLiteral("h"));
    EXPECT_TRUE(m_keys->caretHandoffPending());
    press(Qt::Key_E, Qt::NoModifier, QStringLiteral("e"));
    EXPECT_EQ(m_store->search().searchInput(), QStringLiteral("he"));
    EXPECT_TRUE(m_store->ui().searchBarExpanded());
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 10000));
    EXPECT_FALSE(m_keys->caretHandoffPending());
    EXPECT_EQ(field->text(), QStringLiteral("he"));
    EXPECT_EQ(field->cursorPosition(), 2);
    EXPECT_FALSE(field->hasSelectedText());

    // The next letters go to the field itself.
    QTest::keyClick(field, Qt::Key_L);
    EXPECT_EQ(m_store->search().searchInput(), QStringLiteral("hel"));
    // Ctrl+Backspace edits the query, not the cards.
    QTest::keyClick(field, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_TRUE(field->text().isEmpty());
    m_store->search().invalidateFiltered();
    EXPECT_EQ(m_store->search().filtered().size(), 2);
    // Return leaves the field without pasting.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(field->hasFocus());
    EXPECT_TRUE(controller().isVisible());
}

TEST_F(PanelKeyboardTest, WithAnInputMethodTheFirstKeyOnlyFocusesTheSearch)
{
    cards({ QStringLiteral("hello") });
    showPanel();
    controller().window()->activateWindow();
    m_imeActive = true;
    const QUuid request = m_store->ui().focusRequestID();
    press(Qt::Key_N, Qt::NoModifier, QStringLiteral("n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_imeQuestions == 1; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_store->ui().focusRequestID() != request; }, 10000));
    EXPECT_TRUE(m_store->search().searchInput().isEmpty());
    EXPECT_FALSE(m_keys->caretHandoffPending());
}

TEST_F(PanelKeyboardTest, TheInputMethodIsAskedOncePerShowingAtTheFirstTypedCharacter)
{
    cards({ QStringLiteral("hello") });
    showPanel();
    // The window must be active for the field to take the focus offscreen.
    controller().window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller().window()->isActiveWindow(); }, 10000));
    // Keys that cannot start a search never ask.
    press(Qt::Key_Right);
    press(Qt::Key_Left);
    EXPECT_EQ(m_imeQuestions, 0);
    press(Qt::Key_H, Qt::NoModifier, QStringLiteral("h"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m_store->search().searchInput() == QStringLiteral("h"); }, 10000));
    for (const QString &letter : { QStringLiteral("e"), QStringLiteral("l") })
        press(Qt::Key_A + (letter.front().unicode() - u'a'), Qt::NoModifier, letter);
    EXPECT_EQ(m_imeQuestions, 1);
    EXPECT_EQ(m_store->search().searchInput(), QStringLiteral("hel"));

    // The next showing asks afresh, and its answer holds for that showing. The window is shown
    // again only once the hiding has run its course, as a user's next hot key would find it.
    controller().hide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller().window()->isVisible(); }, 10000));
    m_imeActive = true;
    showPanel();
    // Offscreen, the window keeps the platform's focus through the hiding, so the platform tells
    // no new activation and the widgets' active window stays empty: it is set here as the
    // window system would set it.
    QApplication::setActiveWindow(controller().window());
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller().window()->isActiveWindow(); }, 10000));
    const QUuid request = m_store->ui().focusRequestID();
    press(Qt::Key_N, Qt::NoModifier, QStringLiteral("n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_imeQuestions == 2; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_store->ui().focusRequestID() != request; }, 10000));
    EXPECT_TRUE(m_store->search().searchInput().isEmpty());
    // The field had the keyboard each time, so the input method spoke of it.
    EXPECT_TRUE(m_askedInTheField);
}

} // namespace
} // namespace mopsel
