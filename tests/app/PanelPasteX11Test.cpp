// SPDX-License-Identifier: GPL-3.0-or-later
// The built program on the X server with openbox, driven as a user drives it: copies made with
// xclip, Ctrl+Alt+V pressed and released key by key with xdotool while the receiving window of
// the keyboard tests' helper is active, then arrows, Return, Shift, the quick-paste digits,
// typed letters and Space for the preview. What the receiver is given, and what it is not, tells
// what the panel did.
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <optional>

#include <sys/types.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRect>
#include <QRegularExpression>
#include <QTest>

#include "support/DesktopTools.h"
#include "support/ProgramRun.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

using test::runTool;

class PanelPasteRun : public test::ProgramRun
{
protected:
    void expectPasted(const QStringList &texts)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return pasted().size() >= texts.size(); }, 10000))
            << "pasted: " << pasted().join(u", "_s).toStdString()
            << "\ntyped: " << typed().toStdString() << "\nprogram log:\n"
            << log().constData();
        EXPECT_EQ(pasted(), texts) << log().constData();
    }
};

TEST_F(PanelPasteRun, ArrowsReturnShiftAndDigitsPasteIntoTheReceiver)
{
    launch();
    for (const QString &text : { u"alpha one"_s, u"bravo two"_s, u"charlie three"_s,
                                 u"delta four"_s })
        copy(text);
    // Shown newest first: delta, charlie, bravo, alpha.

    // Right moves to the second card; Return pastes it.
    openPanel();
    keys({ u"Right"_s, u"Return"_s });
    expectPasted({ u"charlie three"_s });
    EXPECT_TRUE(waitForLog("panel hidden", 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return history().value(0) == u"charlie three"; }, 5000));

    // Three cards with Shift+Right, in order; the last is then on top of the history.
    openPanel();
    keys({ u"shift+Right"_s, u"shift+Right"_s, u"Return"_s });
    expectPasted({ u"charlie three"_s, u"charlie three"_s, u"delta four"_s, u"bravo two"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return history().value(0) == u"bravo two"; }, 5000))
        << history().join(u", "_s).toStdString();

    // Ctrl+3: the third shown card (bravo, delta, charlie, alpha).
    openPanel();
    keys({ u"ctrl+3"_s });
    expectPasted({ u"charlie three"_s, u"charlie three"_s, u"delta four"_s, u"bravo two"_s,
                   u"charlie three"_s });
    // None of the keys reached the receiver as typing.
    EXPECT_EQ(typed(), QString());
}

// A card found by a search and pasted is the current card when the panel next shows: the paste
// moved it to the top, and the showing (no copy came meanwhile) selects it again rather than the
// card that was current before the search.
TEST_F(PanelPasteRun, ACardPastedFromASearchIsSelectedAtTheNextShowing)
{
    launch();
    for (const QString &text : { u"alpha one"_s, u"bravo two"_s, u"charlie three"_s })
        copy(text);
    openPanel();
    typeText(u"alpha"_s);
    ASSERT_TRUE(waitForLog("search shows 1 card(s)", 10000)) << m_log.constData();
    // Return leaves the search field, the next pastes the card found.
    keys({ u"Return"_s, u"Return"_s });
    expectPasted({ u"alpha one"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return history().value(0) == u"alpha one"; }, 5000))
        << history().join(u", "_s).toStdString();
    openPanel();
    keys({ u"Return"_s });
    expectPasted({ u"alpha one"_s, u"alpha one"_s });
}

// The panel's own keyboard grab must not pass for secure input, or every copy made while the
// panel is open would be skipped.
TEST_F(PanelPasteRun, ACopyMadeWhileThePanelHoldsTheKeyboardIsKept)
{
    launch();
    copy(u"before the panel"_s);
    openPanel();
    const qsizetype hidden = m_log.count("panel hidden");
    copy(u"copied while the panel is open"_s);
    EXPECT_EQ(log().count("panel hidden"), hidden) << "the panel closed before the copy";
    // The open panel shows the new card first.
    keys({ u"ctrl+1"_s });
    expectPasted({ u"copied while the panel is open"_s });
}

// The press that hides the panel ends its grab, so the release goes to the receiver: the next
// press, however soon, must not be taken for the keyboard's auto-repeat.
TEST_F(PanelPasteRun, TheHotKeyHidesThePanelAndAtOnceShowsItAgain)
{
    launch();
    copy(u"shown again"_s);
    openPanel();
    const qsizetype hidden = m_log.count("panel hidden");
    const qsizetype shown = m_log.count("panel shown");
    pressHotKey();
    ASSERT_TRUE(waitForLog("panel hidden", 5000));
    EXPECT_EQ(m_log.count("panel hidden"), hidden + 1);
    // The program learns that the key is up from two readings of the key map in a row; a press
    // before those is a key still held. Pressed again as soon as it has (well under a person's
    // double press).
    // The keyboard's repeat lifts the key for an instant too: the key is up when the program's
    // last word on it is a release.
    const auto hotKeyUp = [&] {
        static const QRegularExpression said(
            u"hot key \\d+ (pressed|released|repeated by the keyboard)"_s);
        QRegularExpressionMatch last;
        for (auto it = said.globalMatch(QString::fromUtf8(log())); it.hasNext();)
            last = it.next();
        return last.hasMatch() && last.captured(1) == u"released"_s;
    };
    ASSERT_TRUE(QTest::qWaitFor(hotKeyUp, 5000)) << m_log.constData();
    pressHotKey();
    ASSERT_TRUE(waitForLogCount("panel shown", shown + 1, 5000)) << m_log.constData();
}

TEST_F(PanelPasteRun, ThePanelOpensOnTheMonitorUnderThePointer)
{
    const test::SplitScreen screen;
    if (!screen.isSplit())
        GTEST_SKIP() << "no RandR monitors: one screen only";
    launch();
    copy(u"on either monitor"_s);
    const int half = screen.width() / 2;
    for (const bool right : { true, false }) {
        xdotool({ u"mousemove"_s, QString::number(right ? half + half / 2 : half / 2),
                  QString::number(screen.height() / 2) });
        openPanel();
        const QString panel = runTool(u"xdotool"_s, { u"search"_s, u"--onlyvisible"_s,
                                                     u"--name"_s, u"^Mopsel$"_s });
        ASSERT_FALSE(panel.isEmpty());
        const test::WindowFrame frame = test::frameOf(panel.section(u'\n', 0, 0));
        ASSERT_GT(frame.width, 0);
        if (right) {
            EXPECT_GE(frame.x, half);
            EXPECT_LE(frame.x + frame.width, screen.width());
        } else {
            EXPECT_GE(frame.x, 0);
            EXPECT_LE(frame.x + frame.width, half);
        }
        // The hot key again hides it.
        const qsizetype hidden = m_log.count("panel hidden");
        pressHotKey();
        ASSERT_TRUE(waitForLogCount("panel hidden", hidden + 1, 5000));
    }
}

TEST_F(PanelPasteRun, TypedLettersSearchAndCtrlBackspaceEditsTheQueryNotTheCards)
{
    launch();
    for (const QString &text : { u"alpha one"_s, u"bravo two"_s, u"charlie three"_s })
        copy(text);
    openPanel();
    // Typing starts a search at once; the keys stay with the panel.
    typeText(u"alp"_s);
    ASSERT_TRUE(waitForLog("search shows", 10000, log().size())) << m_log.constData();
    screenshot(u"panel-typed-search"_s);
    // Ctrl+Backspace deletes the word typed, not the selected card; then a new query.
    keys({ u"ctrl+BackSpace"_s });
    typeText(u"brav"_s);
    ASSERT_TRUE(waitForLog("search shows", 10000, log().size())) << m_log.constData();
    // Return leaves the field; the next Return pastes the card the query found.
    keys({ u"Return"_s, u"Return"_s });
    expectPasted({ u"bravo two"_s });
    EXPECT_EQ(history().size(), 3);
    EXPECT_EQ(typed(), QString());
}

// The panel's window: the largest window of the program on the screen.
QString programWindow(qint64 pid)
{
    QString best;
    QRect bestFrame;
    const QStringList ids
        = runTool(u"xdotool"_s,
                 { u"search"_s, u"--onlyvisible"_s, u"--pid"_s, QString::number(pid) })
              .split(u'\n', Qt::SkipEmptyParts);
    for (const QString &id : ids) {
        const QRect frame = test::geometryOf(id);
        if (frame.width() * frame.height() > bestFrame.width() * bestFrame.height()) {
            bestFrame = frame;
            best = id;
        }
    }
    return best;
}

// Twenty categories in the rail, its menu and a card's menu opened by right clicks and worked
// with keys, a Traditional Chinese card pasted as Simplified Chinese; screenshots of each.
TEST_F(PanelPasteRun, TabRailAndMenusOpenedByRightClicksPasteSimplifiedChinese)
{
    launch();
    m_program.terminate();
    ASSERT_TRUE(m_program.waitForFinished(20000));
    QStringList values;
    static const char *const colors[] = { "#F08E8E", "#68E7CD", "#DD90CC", "#B0DF8C",
                                          "#ADA0F5", "#EFC96C", "#68B5F5", "#FFBCA1" };
    for (int i = 0; i < 20; ++i)
        values.append(
            u"('Category %1','%2',%3)"_s.arg(i + 1).arg(QLatin1String(colors[i % 8])).arg(i));
    sql(u"INSERT INTO categories (name, color, sort_order) VALUES "_s + values.join(u',') + u';');
    launch();
    copy(u"plain card"_s);
    copy(u"漢語詞典"_s);

    // Where the program says `what` lies in the panel's window, from its log after `after`.
    const auto placeOf = [&](const QString &what, qsizetype after) {
        const QRegularExpression line(QRegularExpression::escape(what)
                                      + u" at (-?\\d+),(-?\\d+) in its window\n"_s);
        QRegularExpressionMatch place;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return (place = line.match(QString::fromUtf8(log().mid(after)))).hasMatch(); },
            10000))
            << "no place of " << what.toStdString() << "\n"
            << m_log.constData();
        return QPoint(place.captured(1).toInt(), place.captured(2).toInt());
    };
    // A right click there, once the menu it opens is drawn.
    const auto rightClick = [&](const QString &window, QPoint at, const QByteArray &menu) {
        const qsizetype before = log().size();
        xdotool({ u"mousemove"_s, u"--window"_s, window, QString::number(at.x()),
                  QString::number(at.y()), u"click"_s, u"3"_s });
        ASSERT_TRUE(waitForLog("menu " + menu + " drawn", 10000, before)) << m_log.constData();
    };

    qsizetype opened = log().size();
    openPanel();
    const QString panel = programWindow(m_program.processId());
    ASSERT_GT(test::geometryOf(panel).width(), 600);
    screenshot(u"panel-rail-20-categories"_s);

    // The category menu of the first category tab; Escape closes it and the panel has the keys.
    const QPoint firstTab = placeOf(u"category tab 1"_s, opened);
    ASSERT_FALSE(HasFailure());
    rightClick(panel, firstTab, "categoryMenu");
    screenshot(u"panel-category-menu"_s);
    const qsizetype closing = log().size();
    keys({ u"Escape"_s });
    ASSERT_TRUE(waitForLog("menu categoryMenu closed", 10000, closing)) << m_log.constData();
    keys({ u"Return"_s });
    expectPasted({ u"漢語詞典"_s });

    // The card's menu: Paste, Paste as Traditional Chinese, Paste as Simplified Chinese.
    opened = log().size();
    openPanel();
    const QPoint firstCard = placeOf(u"first card"_s, opened);
    ASSERT_FALSE(HasFailure());
    rightClick(programWindow(m_program.processId()), firstCard, "cardMenu");
    screenshot(u"panel-card-menu"_s);
    keys({ u"Down"_s, u"Down"_s, u"Down"_s, u"Return"_s });
    expectPasted({ u"漢語詞典"_s, u"汉语词典"_s });
    // A later paste of the same card is not converted.
    openPanel();
    keys({ u"Return"_s });
    expectPasted({ u"漢語詞典"_s, u"汉语词典"_s, u"漢語詞典"_s });

    // During a search the rail is dimmed and no tab is active.
    openPanel();
    typeText(u"card"_s);
    ASSERT_TRUE(waitForLog("search shows", 10000, log().size())) << m_log.constData();
    screenshot(u"panel-rail-search"_s);
    EXPECT_EQ(typed(), QString());
}

// Fcitx5 with Pinyin on a private session bus: the panel holds the keyboard by its grab, and the
// input method still composes in the search field.
TEST_F(PanelPasteRun, PinyinComposesChineseInTheSearchFieldUnderTheGrab)
{
    launchWithPinyin();
    if (IsSkipped() || HasFatalFailure())
        return;

    copy(u"hello world"_s);
    copy(u"你好世界"_s);
    copy(u"another card"_s);
    openPanel();
    // Ctrl+F gives the field, and with it the input method, the keys: the field's input context
    // comes over the bus, and Ctrl+Space before it would miss Fcitx. The key itself gives the
    // context Fcitx's focus as the input module forwards it.
    keys({ u"ctrl+f"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return fcitxHasInputContextOf(u"mopsel"_s); }, 10000))
        << "no input context for the search field:\n"
        << fcitxInputContexts().value_or(u"(no answer)"_s).toStdString();
    // A new input context starts on the layout; Ctrl+Space, Fcitx's trigger, turns Pinyin on.
    keys({ u"ctrl+space"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return fcitxInputMethod() == u"pinyin"; }, 10000))
        << fcitxInputMethod().value_or(u"(no answer)"_s).toStdString() << "\n"
        << m_log.constData();
    xdotool({ u"type"_s, u"--delay"_s, u"80"_s, u"nihao"_s });
    screenshot(u"panel-pinyin"_s);
    // Space takes the first candidate, 你好, and the search finds its card; Return leaves the
    // field and the next pastes.
    const qsizetype searches = log().count("search shows 1 card(s)");
    keys({ u"space"_s });
    ASSERT_TRUE(waitForLogCount("search shows 1 card(s)", searches + 1, 10000))
        << m_log.constData();
    keys({ u"Return"_s, u"Return"_s });
    expectPasted({ u"你好世界"_s });
    EXPECT_EQ(typed(), QString());
}

// Pinyin turned on in the search field stays on there for the next showing, while the program in
// front takes its own text on the plain layout. At that fresh showing the first letter only
// opens the search field, as with any input method composing, and the letters after it compose
// in the field: nothing goes raw into the query.
TEST_F(PanelPasteRun, PinyinComposesFromTheFirstLettersOfAFreshShowing)
{
    if (!pinyinAvailable())
        GTEST_SKIP() << "needs fcitx5 and dbus-daemon";
    QProcessEnvironment env = environment();
    ASSERT_TRUE(startPinyin(env));
    // The program in front is an input-method client of its own, on the layout.
    m_receiver.setProcessEnvironment(env);
    startReceiver({ u"--input-method"_s });
    if (HasFatalFailure())
        return;
    launch(env);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fcitxInputMethod() == u"keyboard-us"; }, 10000));
    // Found by 你好, not by what a raw first letter makes of the query.
    copy(u"你好世界"_s);
    copy(u"another card"_s);

    // A letter opens the search on the layout; Ctrl+Space, Fcitx's trigger, turns Pinyin on in
    // the field.
    openPanel();
    keys({ u"x"_s });
    ASSERT_TRUE(waitForLog("input method asked: a plain layout", 10000)) << m_log.constData();
    // The field's input context comes over the bus, which may be after the program has asked;
    // Ctrl+Space before it would reach no input context. The key itself gives the context
    // Fcitx's focus as the input module forwards it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fcitxHasInputContextOf(u"mopsel"_s); }, 10000))
        << "no input context of the program:\n"
        << fcitxInputContexts().value_or(u"(no answer)"_s).toStdString() << "\n"
        << m_log.constData();
    keys({ u"ctrl+space"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return fcitxInputMethod() == u"pinyin"; }, 10000))
        << fcitxInputMethod().value_or(u"(no answer)"_s).toStdString() << "\n"
        << m_log.constData();
    // Escape empties the search, the next hides the panel; the program in front has the
    // keyboard, on its layout, when the panel shows again.
    const qsizetype hidden = log().count("panel hidden");
    keys({ u"Escape"_s, u"Escape"_s });
    ASSERT_TRUE(waitForLogCount("panel hidden", hidden + 1, 10000)) << m_log.constData();
    openPanel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fcitxInputMethod() == u"keyboard-us"; }, 10000))
        << fcitxInputMethod().value_or(u"no answer"_s).toStdString();

    const qsizetype composing = log().count("input method asked: composing");
    keys({ u"n"_s });
    ASSERT_TRUE(waitForLogCount("input method asked: composing", composing + 1, 10000))
        << m_log.constData();
    // Space takes the first candidate, 你好; the search finds the one card.
    const qsizetype searches = log().count("search shows 1 card(s)");
    xdotool({ u"type"_s, u"nihao"_s });
    keys({ u"space"_s });
    ASSERT_TRUE(waitForLogCount("search shows 1 card(s)", searches + 1, 10000))
        << m_log.constData();
    screenshot(u"panel-pinyin-fresh-showing"_s);
    // Return leaves the field, the next pastes the card found.
    keys({ u"Return"_s, u"Return"_s });
    expectPasted({ u"你好世界"_s });
    EXPECT_EQ(typed(), QString());
}

// The processes a bus started on demand (process id and command name): the bus gives them its
// address as DBUS_STARTER_ADDRESS.
QList<std::pair<qint64, QString>> startedBy(const QString &busAddress)
{
    const QByteArray marker = "DBUS_STARTER_ADDRESS=" + busAddress.toUtf8();
    QList<std::pair<qint64, QString>> found;
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        QFile environ(u"/proc/%1/environ"_s.arg(pid));
        if (!environ.open(QIODevice::ReadOnly) || !environ.readAll().split('\0').contains(marker))
            continue;
        QFile comm(u"/proc/%1/comm"_s.arg(pid));
        found.append({ pid, comm.open(QIODevice::ReadOnly)
                                ? QString::fromUtf8(comm.readAll()).trimmed()
                                : QString() });
    }
    return found;
}

// Fcitx5 is installed (the bus could start it on demand) but not running: typing into the panel
// asks about the input method without starting it.
TEST_F(PanelPasteRun, TypingIntoThePanelStartsNoInputMethod)
{
    if (!pinyinAvailable())
        GTEST_SKIP() << "needs fcitx5 and dbus-daemon";
    QProcessEnvironment env = environment();
    m_bus.start(u"dbus-daemon"_s, { u"--session"_s, u"--nofork"_s, u"--print-address=1"_s });
    ASSERT_TRUE(m_bus.waitForStarted(5000) && m_bus.waitForReadyRead(5000));
    const QString address = QString::fromUtf8(m_bus.readLine()).trimmed();
    env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, address);
    // The program's own question is the one looked at, not Qt's input module.
    env.remove(u"QT_IM_MODULE"_s);
    env.remove(u"IBUS_ADDRESS"_s);
    // A step that failed ends the test there: typed on, the letters would reach the window
    // behind and the failure would read as a question never asked.
    ASSERT_NO_FATAL_FAILURE(launch(env));
    ASSERT_NO_FATAL_FAILURE(copy(u"hello world"_s));
    ASSERT_NO_FATAL_FAILURE(openPanel());
    const qsizetype asked = log().count("input method asked");
    typeText(u"hel"_s);
    // Return leaves the search field, the next pastes the card found.
    keys({ u"Return"_s, u"Return"_s });
    expectPasted({ u"hello world"_s });
    // Whatever the bus started for the program is a failure, and is ended here by its id.
    for (const auto &[pid, command] : startedBy(address)) {
        ADD_FAILURE() << "the bus started " << command.toStdString();
        ::kill(pid_t(pid), SIGTERM);
    }
    // Asked once for the showing, at the first letter.
    EXPECT_EQ(log().count("input method asked") - asked, 1) << m_log.constData();
    EXPECT_EQ(typed(), QString());
}

// Space on the selected card opens the preview window on the screen under the pointer, at the
// reading size of a markdown text, while the receiver stays the paste target; Space closes it.
TEST_F(PanelPasteRun, SpaceOnTheSelectedCardOpensThePreviewWindowAndSpaceClosesIt)
{
    launch();
    copy(u"a plain card"_s);
    // Markdown opens in the preview window (a plain text would open the card's popover).
    const QString markdown = u"# Weekly plan\n\n- **Monday**: write the report\n"
                             "- Tuesday: review `main`\n- Friday: [demo](https://example.org)\n"_s;
    putOnClipboard(markdown.toUtf8());
    // history() lists lines: the newest item's first line comes first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return history().value(0) == u"# Weekly plan"; }, 10000))
        << history().join(u", "_s).toStdString();

    const QStringList screen = runTool(u"xdotool"_s, { u"getdisplaygeometry"_s }).split(u' ');
    ASSERT_EQ(screen.size(), 2);
    const int screenWidth = screen.at(0).toInt();
    const int screenHeight = screen.at(1).toInt();
    // The reading size: at most 760 wide, 85 % of the available height.
    const int expectedWidth = std::min(760, int(0.85 * screenWidth));
    const int expectedHeight = int(0.85 * screenHeight);
    const qint64 pid = m_program.processId();
    const auto programWindows = [&] {
        return runTool(u"xdotool"_s,
                      { u"search"_s, u"--onlyvisible"_s, u"--pid"_s, QString::number(pid) })
            .split(u'\n', Qt::SkipEmptyParts);
    };
    const auto isPreview = [&](const QString &window) {
        const test::WindowFrame frame = test::frameOf(window);
        return std::abs(frame.width - expectedWidth) <= 1
            && std::abs(frame.height - expectedHeight) <= 1;
    };
    const auto previewWindow = [&]() -> std::optional<QString> {
        for (const QString &window : programWindows()) {
            if (isPreview(window))
                return window;
        }
        return std::nullopt;
    };

    openPanel();
    EXPECT_FALSE(previewWindow());
    // The newest card, the markdown text, is selected when the panel opens.
    keys({ u"space"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return previewWindow().has_value(); }, 5000))
        << m_log.constData();
    const QString preview = *previewWindow();
    const test::WindowFrame frame = test::frameOf(preview);
    // Centred on the screen (the pointer's), within a pixel of rounding.
    EXPECT_LE(std::abs(frame.x + frame.width / 2 - screenWidth / 2), 1);
    EXPECT_LE(std::abs(frame.y + frame.height / 2 - screenHeight / 2), 1);
    // Above the panel: the last of the program's windows in the window manager's stacking order
    // (bottom to top), once the program has put its windows in order.
    const auto topmostOfProgram = [&]() -> QString {
        const QStringList ours = programWindows();
        const QString stacking
            = runTool(u"xprop"_s, { u"-root"_s, u"_NET_CLIENT_LIST_STACKING"_s });
        QString top;
        for (const QString &id : stacking.mid(stacking.indexOf(u'#') + 1).split(u',')) {
            bool ok = false;
            const qulonglong window = id.trimmed().toULongLong(&ok, 16);
            if (ok && ours.contains(QString::number(window)))
                top = QString::number(window);
        }
        return top;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return topmostOfProgram() == preview; }, 3000))
        << "the panel covers the preview";
    screenshot(u"panel-space-preview"_s);

    keys({ u"space"_s });
    EXPECT_TRUE(QTest::qWaitFor([&] { return !previewWindow().has_value(); }, 5000));
    // The keys went to the panel, never to the receiver; the panel is still open and pastes.
    keys({ u"Right"_s, u"Return"_s });
    expectPasted({ u"a plain card"_s });
    EXPECT_EQ(typed(), QString());
}

} // namespace
} // namespace mopsel
