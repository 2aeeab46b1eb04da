// SPDX-License-Identifier: GPL-3.0-or-later
// The built program on the X server with openbox, its image editor driven as a user drives it:
// a picture copied with xclip, the panel opened with Ctrl+Alt+V, Ctrl+E on the image card, then
// real pointer drags and clicks on the markup bar, the toolbar and the canvas, typed text (also
// Chinese typed through Fcitx5's Pinyin when it is installed), Delete, Ctrl+Z, Escape layer by
// layer and the close question. The saved file's pixels and the database tell what the editor
// did. Where the toolbar's controls lie is measured on a toolbar of the same width made here,
// with the program's style, fonts and language; the markup tools' places the program logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>

#include <signal.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLayout>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "Core/Content/MusicMetadataService.h"
#include "Core/Localization/L10n.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Storage/Storage.h"
#include "Core/Store/ClipboardStore.h"
#include "UI/OverlayWindow/Editor/EditorPopover.h"
#include "UI/OverlayWindow/Editor/FilterPopover.h"
#include "UI/OverlayWindow/Editor/ImageEditState.h"
#include "UI/OverlayWindow/Editor/ImageEditToolbar.h"
#include "UI/OverlayWindow/Editor/ResizePopover.h"
#include "editor/ToolbarMirror.h"
#include "services/ServiceTestImages.h"
#include "support/DesktopTools.h"
#include "support/FakePasteboard.h"
#include "support/NoWorkspace.h"
#include "support/ProgramRun.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

using test::runTool;

constexpr QSize pictureSize { 800, 500 };
// The client area's rows above the canvas: the toolbar strip, a divider, the markup bar, a
// divider.
constexpr int canvasTop = 50 + 1 + 40 + 1;

// The editor's title in the language the run asks for with MOPSEL_TEST_LANGUAGE.
QString editImageTitle()
{
    return qgetenv("MOPSEL_TEST_LANGUAGE").startsWith("zh") ? u"編輯圖片"_s : u"Edit Image"_s;
}

// Red annotations (the first palette colour) over a white picture.
bool isRed(const QColor &c)
{
    return c.red() > 170 && c.green() < 110 && c.blue() < 110;
}

class ImageEditorRun : public test::ProgramRun
{
protected:
    ImageEditorRun()
    {
        m_options.tools = { u"xdotool"_s, u"xclip"_s, u"sqlite3"_s, u"xwininfo"_s };
        m_options.receiver = false;
        m_options.release = { u"mouseup"_s, u"1"_s };
    }

    void SetUp() override
    {
        ProgramRun::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        L10n::setLanguage(qgetenv("MOPSEL_TEST_LANGUAGE") == "zh-Hant" ? L10n::Language::hant
                                                                       : L10n::Language::en);
        m_env = environment();
    }

    QString languageSetting() const override
    {
        return QString::fromLatin1(qgetenv("MOPSEL_TEST_LANGUAGE"));
    }

    QList<QProcess *> extraProcesses() override { return { &m_copier }; }

    void launch() { ProgramRun::launch(m_env); }

    void stop()
    {
        m_program.terminate();
        // The quit waits for a text recognition of the copied picture still running, which a
        // loaded machine can stretch far beyond its usual second.
        ASSERT_TRUE(m_program.waitForFinished(120000));
    }

    // A white picture on the clipboard, taken into the history.
    void copyPicture()
    {
        QImage picture(pictureSize, QImage::Format_RGB32);
        picture.fill(Qt::white);
        copyPicture(picture);
    }
    void copyPicture(const QImage &picture)
    {
        m_pictureSize = picture.size();
        const QString file = path(u"picture.png"_s);
        ASSERT_TRUE(picture.save(file));
        m_copier.start(u"xclip"_s, { u"-quiet"_s, u"-selection"_s, u"clipboard"_s, u"-t"_s,
                                     u"image/png"_s, u"-i"_s, file });
        ASSERT_TRUE(m_copier.waitForStarted(5000));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return sql(u"SELECT type FROM items;"_s).contains(u"image"_s); }, 20000));
        m_copier.terminate();
        m_copier.waitForFinished(3000);
    }

    // Keys and pointer steps reach the program in the order they are sent, so a step waits only
    // where the next one needs its outcome: the editor's state line, a window of the program.
    void keys(const QStringList &names)
    {
        xdotool(QStringList { u"key"_s, u"--delay"_s, u"80"_s } + names);
    }
    void type(const QString &text) { xdotool({ u"type"_s, u"--delay"_s, u"80"_s, text }); }

    // How far the program's log has come: a later wait looks only at what follows.
    qsizetype mark() { return log().size(); }

    // The editor's last state line ("image editor state: images=1 image=800x500 …"), when it
    // was written after `after` bytes of the log.
    QString editorState(qsizetype after = 0)
    {
        const QByteArray &text = log();
        const qsizetype at = text.lastIndexOf("image editor state: ");
        if (at < 0 || at < after)
            return {};
        const qsizetype end = text.indexOf('\n', at);
        return QString::fromUtf8(text.mid(at, end < 0 ? -1 : end - at)) + u' ';
    }
    // A number of the editor's state ("images"), -1 before the first state line.
    int editorNumber(const QString &field)
    {
        const QString state = editorState();
        const qsizetype at = state.indexOf(u' ' + field + u'=');
        return at < 0 ? -1 : state.mid(at + field.size() + 2).section(u' ', 0, 0).toInt();
    }
    // Waits until the editor's state, written after `after`, holds every field ("tool=arrow").
    ::testing::AssertionResult editorBecomes(const QStringList &fields, qsizetype after = 0,
                                             int timeoutMs = 20000)
    {
        const auto holds = [&] {
            const QString state = editorState(after);
            return !state.isEmpty()
                && std::all_of(fields.begin(), fields.end(),
                               [&](const QString &f) { return state.contains(u' ' + f + u' '); });
        };
        if (QTest::qWaitFor(holds, timeoutMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "waited for " << fields.join(u' ').toStdString()
                                             << "; the editor's last state: "
                                             << editorState().toStdString();
    }

    // Waits until the editor shows an image newer than its `before`th and is idle again.
    ::testing::AssertionResult newImageAfter(int before, QStringList fields = {},
                                             int timeoutMs = 20000)
    {
        fields << u"busy=0"_s;
        (void)QTest::qWaitFor([&] { return editorNumber(u"images"_s) > before; }, timeoutMs);
        return editorBecomes(fields, 0, timeoutMs);
    }

    // The program's windows on the screen (the editor's popovers and menus among them).
    QStringList programWindows() const
    {
        return runTool(u"xdotool"_s, { u"search"_s, u"--onlyvisible"_s, u"--pid"_s,
                                       QString::number(m_program.processId()) })
            .split(u'\n', Qt::SkipEmptyParts);
    }
    // Waits for a window of the program that was not among `before`, and answers it.
    QString waitForNewWindow(const QStringList &before, int timeoutMs = 15000)
    {
        QString found;
        (void)QTest::qWaitFor(
            [&] {
                for (const QString &window : programWindows()) {
                    if (!before.contains(window))
                        found = window;
                }
                return !found.isEmpty();
            },
            timeoutMs);
        return found;
    }
    // Waits until `window` is off the screen.
    bool waitForWindowGone(const QString &window, int timeoutMs = 15000)
    {
        return QTest::qWaitFor([&] { return !programWindows().contains(window); }, timeoutMs);
    }
    // Waits for a new window of the program that holds the keyboard (a question), and answers it.
    QString waitForNewActiveWindow(const QStringList &before, int timeoutMs = 15000)
    {
        QString found;
        (void)QTest::qWaitFor(
            [&] {
                const QString active = activeWindow();
                if (!before.contains(active) && programWindows().contains(active))
                    found = active;
                return !found.isEmpty();
            },
            timeoutMs);
        return found;
    }

    // Ctrl+E on the card under the cursor: the editor window, found by its title.
    void openEditor(const QString &title)
    {
        m_editorTitle = title;
        const qsizetype before = mark();
        keys({ u"ctrl+e"_s });
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                m_editor = runTool(u"xdotool"_s, { u"search"_s, u"--name"_s, u"^" + title + u"$" })
                               .section(u'\n', 0, 0);
                return !m_editor.isEmpty();
            },
            10000))
            << m_log.constData();
        // The picture loaded and the window holding the keyboard.
        ASSERT_TRUE(editorBecomes({ u"busy=0"_s, u"images=1"_s }, before));
        ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindow() == m_editor; }, 10000))
            << "the editor did not take the keyboard";
        // Moved or sized before its placement settles, it would be put back.
        ASSERT_TRUE(waitForPlacementSettled(title, before)) << m_log.constData();
        m_frame = test::frameOf(m_editor);
        ASSERT_GT(m_frame.width, 600);
        fit(m_pictureSize);
    }

    // The image of that size fitted into the canvas, as the editor fits it.
    void fit(QSize image)
    {
        m_frame = test::frameOf(m_editor);
        const double canvasWidth = m_frame.width;
        const double canvasHeight = m_frame.height - canvasTop;
        const double scale
            = std::min({ canvasWidth / image.width(), canvasHeight / image.height(), 1.0 });
        m_fitted = QRectF((canvasWidth - scale * image.width()) / 2,
                          canvasTop + (canvasHeight - scale * image.height()) / 2,
                          scale * image.width(), scale * image.height());
    }

    // The least width the window asks of the window manager (its WM_NORMAL_HINTS), or 0.
    static int minimumWidthOf(const QString &window)
    {
        const QString hints = runTool(u"xprop"_s, { u"-id"_s, window, u"WM_NORMAL_HINTS"_s });
        static const QRegularExpression minimum(u"minimum size: (\\d+) by"_s);
        const QRegularExpressionMatch match = minimum.match(hints);
        return match.hasMatch() ? match.captured(1).toInt() : 0;
    }

    // Resizes the editor window (its client area) and waits until the window manager did.
    void resizeEditor(int width, int height)
    {
        xdotool({ u"windowmove"_s, u"--sync"_s, m_editor, u"100"_s, u"60"_s });
        xdotool({ u"windowsize"_s, u"--sync"_s, m_editor, QString::number(width),
                  QString::number(height) });
        // The window manager keeps the editor at least as wide as its whole toolbar.
        width = std::max(width, minimumWidthOf(m_editor));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return test::geometryOf(m_editor).width() == width; }, 10000))
            << test::geometryOf(m_editor).width();
        m_frame = test::frameOf(m_editor);
    }

    // A control of the toolbar on the screen, where the mirror finds it at the window's width.
    QPoint onToolbar(ImageEditToolbar::Control control, bool cropMode = false)
    {
        const std::optional<QPoint> centre = m_mirror->centre(control, m_frame.width, cropMode);
        EXPECT_TRUE(centre) << int(control);
        return QPoint(m_frame.x, m_frame.y) + centre.value_or(QPoint());
    }

    // A point of the picture (fractions) on the screen.
    QPoint onImage(QPointF n) const
    {
        return QPoint(m_frame.x + int(m_fitted.left() + n.x() * m_fitted.width()),
                      m_frame.y + int(m_fitted.top() + n.y() * m_fitted.height()));
    }
    // The markup bar's button of a tool ("pen", "arrow", "rect", "text"), where the program
    // reports it in the editor's window.
    QPoint toolButton(const QString &tool)
    {
        const QRegularExpression line(u"markup tool "_s + tool
                                      + u" at (\\d+),(\\d+) in its window"_s);
        QRegularExpressionMatch found;
        const bool reported = QTest::qWaitFor(
            [&] {
                found = line.match(QString::fromUtf8(log()));
                return found.hasMatch();
            },
            10000);
        EXPECT_TRUE(reported) << "no place for the tool " << tool.toStdString();
        return { m_frame.x + found.captured(1).toInt(), m_frame.y + found.captured(2).toInt() };
    }

    // xdotool's synchronous move waits for a motion: left out when the pointer is there already.
    void moveTo(QPoint p)
    {
        const QString location = runTool(u"xdotool"_s, { u"getmouselocation"_s });
        if (location.startsWith(u"x:%1 y:%2 "_s.arg(p.x()).arg(p.y())))
            return;
        xdotool({ u"mousemove"_s, u"--sync"_s, QString::number(p.x()), QString::number(p.y()) });
    }
    void clickAt(QPoint p)
    {
        moveTo(p);
        xdotool({ u"click"_s, u"1"_s });
    }
    // The toolbar's Save, then the editor window gone: the edit has reached the store.
    void saveAndWaitForTheEditorToClose()
    {
        clickAt(onToolbar(ImageEditToolbar::Control::save));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return runTool(u"xdotool"_s,
                               { u"search"_s, u"--name"_s, u"^"_s + m_editorTitle + u"$"_s })
                    .isEmpty();
            },
            15000))
            << m_log.constData();
    }
    void dragFrom(QPoint from, QPoint to)
    {
        moveTo(from);
        xdotool({ u"mousedown"_s, u"1"_s });
        for (int step = 1; step <= 6; ++step)
            moveTo(from + (to - from) * step / 6);
        xdotool({ u"mouseup"_s, u"1"_s });
    }

    // Counts red pixels of the saved picture in a box of fractions.
    static int redIn(const QImage &image, QRectF box)
    {
        int count = 0;
        const QRect pixels(int(box.left() * image.width()), int(box.top() * image.height()),
                           int(box.width() * image.width()), int(box.height() * image.height()));
        for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
            for (int x = pixels.left(); x <= pixels.right(); ++x) {
                if (isRed(image.pixelColor(x, y)))
                    ++count;
            }
        }
        return count;
    }

    // The program's environment, with the input method's once it runs.
    QProcessEnvironment m_env;
    QProcess m_copier;
    QString m_editor;
    QString m_editorTitle;
    test::WindowFrame m_frame;
    QRectF m_fitted;
    QSize m_pictureSize = pictureSize;
    std::unique_ptr<test::ToolbarMirror> m_mirror;
};

TEST_F(ImageEditorRun, MarkupDrawnTypedDeletedAndUndoneIsSavedIntoThePicture)
{
    const bool pinyin = pinyinAvailable() && startPinyin(m_env);
    launch();
    copyPicture();
    const QString attachment = sql(u"SELECT content FROM items WHERE type = 'image';"_s);
    openPanel();
    openEditor(editImageTitle());

    // The arrow, dragged across the upper left.
    clickAt(toolButton(u"arrow"_s));
    ASSERT_TRUE(editorBecomes({ u"tool=arrow"_s }));
    dragFrom(onImage({ 0.1, 0.1 }), onImage({ 0.4, 0.3 }));
    ASSERT_TRUE(editorBecomes({ u"annotations=1"_s }));
    // A rectangle in the lower right, selected and deleted again.
    clickAt(toolButton(u"rect"_s));
    ASSERT_TRUE(editorBecomes({ u"tool=rect"_s }));
    dragFrom(onImage({ 0.7, 0.7 }), onImage({ 0.9, 0.9 }));
    ASSERT_TRUE(editorBecomes({ u"annotations=2"_s }));
    clickAt(onImage({ 0.7, 0.8 }));
    ASSERT_TRUE(editorBecomes({ u"selected=1"_s }));
    screenshot(u"image-editor-selection"_s);
    keys({ u"Delete"_s });
    ASSERT_TRUE(editorBecomes({ u"annotations=1"_s, u"selected=0"_s }));

    // A text typed and committed with Return.
    clickAt(toolButton(u"text"_s));
    ASSERT_TRUE(editorBecomes({ u"tool=text"_s }));
    clickAt(onImage({ 0.1, 0.6 }));
    ASSERT_TRUE(editorBecomes({ u"text=1"_s }));
    type(u"Hi"_s);
    ASSERT_TRUE(editorBecomes({ u"textLength=2"_s }));
    keys({ u"Return"_s });
    ASSERT_TRUE(editorBecomes({ u"annotations=2"_s, u"text=0"_s }));

    if (pinyin) {
        // Another entry, typed in Pinyin: Escape during the composition cancels only the
        // composition, then Space picks 你好 and Return commits it.
        clickAt(onImage({ 0.5, 0.1 }));
        ASSERT_TRUE(editorBecomes({ u"text=1"_s }));
        // Ctrl+Space reaches Fcitx only through the editor window's input context once the
        // input module has set it up for the text field; the state of Fcitx answers for any
        // context of the program before that (the panel's, or the window's before the field).
        ASSERT_TRUE(waitForFcitxFocusOnTextFieldOf(u"mopsel"_s))
            << "no input context for the text field:\n"
            << fcitxInputContexts().value_or(u"(no answer)"_s).toStdString();
        keys({ u"ctrl+space"_s });
        ASSERT_TRUE(QTest::qWaitFor([&] { return pinyinState() == u"2"_s; }, 10000))
            << "Fcitx5 did not turn Pinyin on: " << pinyinState().toStdString() << "\n"
            << fcitxInputContexts().value_or(u"(no answer)"_s).toStdString();
        type(u"nihao"_s);
        screenshot(u"image-editor-pinyin-preedit"_s);
        keys({ u"Escape"_s });
        type(u"nihao"_s);
        keys({ u"space"_s });
        ASSERT_TRUE(editorBecomes({ u"text=1"_s, u"textLength=2"_s }));
        keys({ u"Return"_s });
        ASSERT_TRUE(editorBecomes({ u"annotations=3"_s, u"text=0"_s }));
    }
    screenshot(u"image-editor-annotations"_s);
    const QString kept = u"annotations="_s + (pinyin ? u"3"_s : u"2"_s);

    // A pen stroke across the middle, undone with Ctrl+Z.
    clickAt(toolButton(u"pen"_s));
    ASSERT_TRUE(editorBecomes({ u"tool=pen"_s }));
    dragFrom(onImage({ 0.3, 0.5 }), onImage({ 0.6, 0.5 }));
    ASSERT_TRUE(editorBecomes({ u"annotations="_s + (pinyin ? u"4"_s : u"3"_s) }));
    keys({ u"ctrl+z"_s });
    ASSERT_TRUE(editorBecomes({ kept }));

    // Escape clears the pen, the next one asks; Return answers "Save & Close".
    keys({ u"Escape"_s });
    ASSERT_TRUE(editorBecomes({ u"tool=none"_s }));
    const QStringList windows = programWindows();
    keys({ u"Escape"_s });
    ASSERT_FALSE(waitForNewActiveWindow(windows).isEmpty()) << "no close question";
    screenshot(u"image-editor-close-question"_s);
    keys({ u"Return"_s });

    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return runTool(u"xdotool"_s,
                           { u"search"_s, u"--name"_s, u'^' + editImageTitle() + u'$' })
                .isEmpty();
        },
        15000))
        << m_log.constData();
    // The panel stepped aside for the editor and comes back after it.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return !runTool(u"xdotool"_s,
                            { u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Mopsel$"_s })
                        .isEmpty();
        },
        5000))
        << "the panel after Save & Close";
    screenshot(u"image-editor-panel-after-save"_s);

    const QImage saved(attachment);
    ASSERT_EQ(saved.size(), pictureSize);
    // The copied picture is opaque, and so is what the editor wrote back.
    EXPECT_FALSE(saved.hasAlphaChannel());
    EXPECT_GT(redIn(saved, { 0.1, 0.1, 0.3, 0.2 }), 200) << "the arrow";
    EXPECT_GT(redIn(saved, { 0.1, 0.6, 0.15, 0.12 }), 50) << "the typed text";
    EXPECT_EQ(redIn(saved, { 0.68, 0.68, 0.24, 0.24 }), 0) << "the deleted rectangle";
    EXPECT_EQ(redIn(saved, { 0.3, 0.48, 0.3, 0.04 }), 0) << "the undone stroke";
    if (pinyin)
        EXPECT_GT(redIn(saved, { 0.5, 0.1, 0.15, 0.12 }), 50) << "the Chinese text";
    else
        std::cout << "[ SKIPPED  ] Pinyin part: needs fcitx5 and dbus-daemon\n";
}

// Text typed and then dropped with Escape is gone: closing the window has nothing to ask about,
// and the stored picture stays as it was. Were the text still held, the question would come, and
// its Return ("Save & Close") would write the text into the picture.
TEST_F(ImageEditorRun, TextDroppedWithEscapeLeavesTheStoredPictureAsItWas)
{
    launch();
    copyPicture();
    const QString attachment = sql(u"SELECT content FROM items WHERE type = 'image';"_s);
    QFile file(attachment);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray original = file.readAll();
    file.close();
    openPanel();
    openEditor(editImageTitle());

    clickAt(toolButton(u"text"_s));
    ASSERT_TRUE(editorBecomes({ u"tool=text"_s }));
    clickAt(onImage({ 0.2, 0.4 }));
    ASSERT_TRUE(editorBecomes({ u"text=1"_s }));
    type(u"Gone"_s);
    ASSERT_TRUE(editorBecomes({ u"textLength=4"_s }));
    screenshot(u"image-editor-text-before-escape"_s);
    // Escape drops the text; then the window's close (openbox closes it on Alt+F4).
    keys({ u"Escape"_s });
    ASSERT_TRUE(editorBecomes({ u"text=0"_s, u"annotations=0"_s }));
    keys({ u"alt+F4"_s });

    // Either the editor goes, or the close question (an alert titled "Mopsel"; the panel comes
    // back only after the editor) stands in its way.
    const auto editorOpen = [&] {
        return !runTool(u"xdotool"_s, { u"search"_s, u"--name"_s, u'^' + editImageTitle() + u'$' })
                    .isEmpty();
    };
    const auto questionShown = [&] {
        return !runTool(u"xdotool"_s,
                        { u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Mopsel$"_s })
                    .isEmpty();
    };
    bool asked = false;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (!editorOpen())
                return true;
            asked = questionShown();
            return asked;
        },
        15000))
        << m_log.constData();
    EXPECT_FALSE(asked) << "the close asked about a change nobody can see";
    if (asked) {
        screenshot(u"image-editor-question-after-escape"_s);
        keys({ u"Return"_s });
        ASSERT_TRUE(QTest::qWaitFor([&] { return !editorOpen(); }, 15000)) << m_log.constData();
    }
    const auto stored = [&] {
        QFile now(attachment);
        return now.open(QIODevice::ReadOnly) ? now.readAll() : QByteArray();
    };
    // After Save & Close the store writes the picture on its writer; wait for that to show it.
    if (asked)
        (void)QTest::qWaitFor([&] { return stored() != original; }, 10000);
    EXPECT_EQ(stored(), original) << "the stored picture changed";
    EXPECT_EQ(sql(u"SELECT content FROM items WHERE type = 'image';"_s), attachment);
}

// SIGTERM with an unsaved change in the image editor asked "You have unsaved changes",
// whose "Keep Editing" called the quit off, and every later SIGTERM was ignored. A signal waits on
// nobody: the program ends through its shutdown steps, the change left unsaved, also when the
// program's own quit question is open as the signals come.
TEST_F(ImageEditorRun, QuitSignalsEndTheProgramAndLeaveTheEditUnsaved)
{
    struct Case
    {
        const char *name;
        bool quitQuestion;
        int signalCount;
    };
    const Case cases[] = {
        { "an unsaved change", false, 1 },
        { "the quit question open over it", true, 2 },
    };
    QString attachment;
    QByteArray original;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        launch();
        if (attachment.isEmpty()) {
            copyPicture();
            attachment = sql(u"SELECT content FROM items WHERE type = 'image';"_s);
            QFile file(attachment);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            original = file.readAll();
        }
        openPanel();
        openEditor(editImageTitle());
        clickAt(toolButton(u"rect"_s));
        ASSERT_TRUE(editorBecomes({ u"tool=rect"_s }));
        dragFrom(onImage({ 0.2, 0.2 }), onImage({ 0.5, 0.5 }));
        ASSERT_TRUE(editorBecomes({ u"annotations=1"_s }));
        if (c.quitQuestion) {
            const QStringList windows = programWindows();
            keys({ u"ctrl+q"_s });
            ASSERT_FALSE(waitForNewActiveWindow(windows).isEmpty()) << "no quit question";
            screenshot(u"image-editor-quit-question-before-signals"_s);
        }

        const qsizetype before = mark();
        for (int i = 0; i < c.signalCount; ++i)
            ::kill(pid_t(m_program.processId()), SIGTERM);
        // The quit waits for a text recognition of the picture still running, which a loaded
        // machine can stretch far beyond its usual second.
        ASSERT_TRUE(m_program.waitForFinished(120000)) << log().constData();
        log();
        EXPECT_EQ(m_program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_program.exitCode(), 0);
        for (const QByteArray &line :
             { QByteArray("quit requested by signal 15"),
               QByteArray("the open editors' unsaved image edits are left unsaved"),
               QByteArray("shutdown complete") })
            EXPECT_GE(m_log.indexOf(line, before), 0) << line.constData() << "\n"
                                                       << m_log.constData();
        QFile stored(attachment);
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        EXPECT_EQ(stored.readAll(), original) << "the stored picture changed";
    }
}

TEST_F(ImageEditorRun, APinnedPictureInTheHistoryAsksAndSplitsOffANewRow)
{
    launch();
    copyPicture();
    stop();
    sql(u"UPDATE items SET pinned = 1, pin_order = 1 WHERE type = 'image';"_s);
    const QString rowsBefore = sql(u"SELECT count(*) FROM items;"_s);
    launch();
    openPanel();
    openEditor(editImageTitle());

    clickAt(toolButton(u"rect"_s));
    ASSERT_TRUE(editorBecomes({ u"tool=rect"_s }));
    dragFrom(onImage({ 0.2, 0.2 }), onImage({ 0.5, 0.5 }));
    ASSERT_TRUE(editorBecomes({ u"annotations=1"_s }));
    keys({ u"Escape"_s });
    ASSERT_TRUE(editorBecomes({ u"tool=none"_s }));
    QStringList windows = programWindows();
    keys({ u"Escape"_s });
    const QString question = waitForNewActiveWindow(windows);
    ASSERT_FALSE(question.isEmpty()) << "no close question";
    windows = programWindows();
    keys({ u"Return"_s });
    // The split question: its second button, "Only Update History".
    ASSERT_FALSE(waitForNewActiveWindow(windows + QStringList { question }).isEmpty())
        << "no split question";
    screenshot(u"image-editor-split-question"_s);
    keys({ u"Tab"_s, u"space"_s });

    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return sql(u"SELECT count(*) FROM items;"_s) != rowsBefore; }, 15000))
        << m_log.constData();
    EXPECT_EQ(sql(u"SELECT count(*) FROM items;"_s).toInt(), rowsBefore.toInt() + 1);
    // The original stays pinned and leaves the history; the new row is in it.
    EXPECT_EQ(sql(u"SELECT pinned, in_history FROM items WHERE type = 'image' ORDER BY id;"_s),
              u"1|0\n0|1"_s);
}

TEST_F(ImageEditorRun, ToolbarOperationsAreSavedIntoThePicture)
{
    using Control = ImageEditToolbar::Control;
    const QString language = qEnvironmentVariable("MOPSEL_TEST_LANGUAGE", u"en"_s);
    const QImage subject = test::noisyBackgroundWithDiscs(600, 400, { { 300, 200, 110 } });
    launch();
    copyPicture(subject);
    openPanel();
    openEditor(L10n::text({ .en = u"Edit Image", .zh = u"編輯圖片" }));
    m_mirror = std::make_unique<test::ToolbarMirror>(subject.size());
    ASSERT_NO_FATAL_FAILURE(resizeEditor(1300, 860));
    ASSERT_FALSE(m_mirror->isCompact(m_frame.width));
    screenshot(u"image-toolbar-full-"_s + language);

    // Dragging the title moves the window.
    const test::WindowFrame before = m_frame;
    const QPoint title = QPoint(m_frame.x, m_frame.y) + m_mirror->titleCentre(m_frame.width);
    dragFrom(title, title + QPoint(120, 80));
    // The window follows the pointer; a window that stays put fails at the bound.
    (void)QTest::qWaitFor(
        [&] {
            m_frame = test::frameOf(m_editor);
            return m_frame.x - before.x >= 114 && m_frame.y - before.y >= 74;
        },
        10000);
    EXPECT_NEAR(m_frame.x - before.x, 120, 6);
    EXPECT_NEAR(m_frame.y - before.y, 80, 6);

    // A quarter turn and a flip: 400 × 600.
    int images = editorNumber(u"images"_s);
    clickAt(onToolbar(Control::rotateRight));
    ASSERT_TRUE(newImageAfter(images, { u"image=400x600"_s }));
    images = editorNumber(u"images"_s);
    clickAt(onToolbar(Control::flip));
    ASSERT_TRUE(newImageAfter(images, { u"image=400x600"_s }));

    // Crop mode: the lower right handle dragged to the middle, then Apply Crop.
    clickAt(onToolbar(Control::crop));
    ASSERT_TRUE(editorBecomes({ u"crop=1"_s }));
    fit({ 400, 600 });
    dragFrom(onImage({ 1, 1 }), onImage({ 0.5, 0.5 }));
    screenshot(u"image-toolbar-crop-mode-"_s + language);
    clickAt(onToolbar(Control::applyCrop, true));
    ASSERT_TRUE(editorBecomes({ u"image=200x300"_s, u"crop=0"_s, u"busy=0"_s }));
    fit({ 200, 300 });
    screenshot(u"image-toolbar-cropped-"_s + language);

    // Reset reads the file again; a turn, then the cut-out.
    clickAt(onToolbar(Control::reset));
    ASSERT_TRUE(editorBecomes({ u"image=600x400"_s, u"busy=0"_s }));
    clickAt(onToolbar(Control::rotateRight));
    ASSERT_TRUE(editorBecomes({ u"image=400x600"_s, u"busy=0"_s }));
    images = editorNumber(u"images"_s);
    clickAt(onToolbar(Control::cutOut));
    screenshot(u"image-toolbar-cutting-out-"_s + language);
    ASSERT_TRUE(newImageAfter(images, {}, 60000));
    screenshot(u"image-toolbar-cut-out-result-"_s + language);

    // Narrow: the compact arrangement with its Transform menu.
    ASSERT_NO_FATAL_FAILURE(resizeEditor(860, 860));
    ASSERT_TRUE(m_mirror->isCompact(m_frame.width));
    screenshot(u"image-toolbar-compact-"_s + language);
    const QStringList windows = programWindows();
    clickAt(onToolbar(Control::transformMenu));
    const QString menu = waitForNewWindow(windows);
    ASSERT_FALSE(menu.isEmpty()) << "no Transform menu";
    screenshot(u"image-toolbar-transform-menu-"_s + language);
    // A click on the menu's own button closes it (a little aside: xdotool's synchronous move
    // waits for a motion).
    clickAt(onToolbar(Control::transformMenu) + QPoint(3, 0));
    ASSERT_TRUE(waitForWindowGone(menu)) << "the Transform menu stayed";

    ASSERT_NO_FATAL_FAILURE(saveAndWaitForTheEditorToClose());
    const QImage saved(sql(u"SELECT content FROM items WHERE type = 'image';"_s));
    ASSERT_EQ(saved.size(), QSize(400, 600));
    for (const QPoint corner : { QPoint(0, 0), QPoint(399, 0), QPoint(0, 599), QPoint(399, 599) })
        EXPECT_EQ(qAlpha(saved.pixel(corner)), 0);
    EXPECT_EQ(qAlpha(saved.pixel(200, 300)), 255);
}

TEST_F(ImageEditorRun, TheResizePopoverHangsBelowItsControlAndResizes)
{
    using Control = ImageEditToolbar::Control;
    const QString language = qEnvironmentVariable("MOPSEL_TEST_LANGUAGE", u"en"_s);
    QImage picture(1000, 750, QImage::Format_RGB32);
    picture.fill(Qt::white);
    launch();
    copyPicture(picture);
    openPanel();
    openEditor(L10n::text({ .en = u"Edit Image", .zh = u"編輯圖片" }));
    m_mirror = std::make_unique<test::ToolbarMirror>(picture.size());
    ASSERT_NO_FATAL_FAILURE(resizeEditor(1300, 860));

    const QPoint resize = onToolbar(Control::resize);
    QStringList windows = programWindows();
    clickAt(resize);
    ASSERT_TRUE(editorBecomes({ u"resize=1"_s }));
    const QString popover = waitForNewWindow(windows);
    ASSERT_FALSE(popover.isEmpty()) << "no resize popover";
    // Below the button: the popover's top edge on the button's bottom edge.
    const QPoint anchorBottom
        = resize + QPoint(0, m_mirror->controlHeight(Control::resize, m_frame.width) / 2);
    const QPoint field
        = anchorBottom + m_mirror->inResizePopover([](ResizePopover &p) { return p.widthField(); });
    clickAt(field);
    keys({ u"ctrl+a"_s });
    type(u"800"_s);
    screenshot(u"resize-popover-"_s + language);
    clickAt(anchorBottom
            + m_mirror->inResizePopover([](ResizePopover &p) { return p.applyButton(); }));
    ASSERT_TRUE(editorBecomes({ u"image=800x600"_s, u"busy=0"_s, u"resize=0"_s }));
    ASSERT_TRUE(waitForWindowGone(popover));

    // Compact: "Resize…" from the Transform menu opens it below the menu.
    ASSERT_NO_FATAL_FAILURE(resizeEditor(860, 860));
    ASSERT_TRUE(m_mirror->isCompact(m_frame.width));
    windows = programWindows();
    clickAt(onToolbar(Control::transformMenu));
    const QString menu = waitForNewWindow(windows);
    ASSERT_FALSE(menu.isEmpty()) << "no Transform menu";
    keys({ u"Up"_s, u"Return"_s });
    ASSERT_TRUE(editorBecomes({ u"resize=1"_s }));
    const QString compactPopover = waitForNewWindow(windows + QStringList { menu });
    ASSERT_FALSE(compactPopover.isEmpty()) << "no resize popover from the menu";
    screenshot(u"resize-popover-compact-"_s + language);
    keys({ u"Escape"_s });
    ASSERT_TRUE(editorBecomes({ u"resize=0"_s }));
    ASSERT_TRUE(waitForWindowGone(compactPopover));

    ASSERT_NO_FATAL_FAILURE(saveAndWaitForTheEditorToClose());
    const QImage saved(sql(u"SELECT content FROM items WHERE type = 'image';"_s));
    EXPECT_EQ(saved.size(), QSize(800, 600));
}

TEST_F(ImageEditorRun, NoirFromTheFilterPopoverIsSavedGrey)
{
    using Control = ImageEditToolbar::Control;
    const QString language = qEnvironmentVariable("MOPSEL_TEST_LANGUAGE", u"en"_s);
    const QImage picture = test::noisyBackgroundWithDiscs(600, 400, { { 300, 200, 110 } });
    launch();
    copyPicture(picture);
    openPanel();
    openEditor(L10n::text({ .en = u"Edit Image", .zh = u"編輯圖片" }));
    m_mirror = std::make_unique<test::ToolbarMirror>(picture.size());
    ASSERT_NO_FATAL_FAILURE(resizeEditor(1300, 860));

    const QPoint filters = onToolbar(Control::filters);
    const QPoint anchorBottom
        = filters + QPoint(0, m_mirror->controlHeight(Control::filters, m_frame.width) / 2);
    const std::optional<QPoint> noir = m_mirror->inFilterPopover(2);
    ASSERT_TRUE(noir);
    QStringList windows = programWindows();
    clickAt(filters);
    const QString popover = waitForNewWindow(windows);
    ASSERT_FALSE(popover.isEmpty()) << "no filter popover";
    ASSERT_TRUE(editorBecomes({ u"filters=1"_s, u"thumbs=8"_s }));
    screenshot(u"filter-popover-"_s + language);
    const int before = editorNumber(u"images"_s);
    clickAt(anchorBottom + *noir);
    ASSERT_TRUE(newImageAfter(before, { u"filter=1"_s }));
    screenshot(u"filter-popover-noir-"_s + language);
    keys({ u"Escape"_s });
    ASSERT_TRUE(editorBecomes({ u"filters=0"_s }));
    ASSERT_TRUE(waitForWindowGone(popover));

    // Opened again, then closed by a second click on its button: closed once, not reopened.
    windows = programWindows();
    clickAt(filters);
    const QString again = waitForNewWindow(windows);
    ASSERT_FALSE(again.isEmpty()) << "no filter popover the second time";
    clickAt(filters + QPoint(3, 0));
    ASSERT_TRUE(waitForWindowGone(again));
    ASSERT_TRUE(editorBecomes({ u"filters=0"_s }));

    ASSERT_NO_FATAL_FAILURE(saveAndWaitForTheEditorToClose());
    const QImage saved(sql(u"SELECT content FROM items WHERE type = 'image';"_s));
    ASSERT_EQ(saved.size(), picture.size());
    for (const QPoint at :
         { QPoint(300, 200), QPoint(10, 10), QPoint(590, 390), QPoint(250, 150) }) {
        const QRgb pixel = saved.pixel(at);
        EXPECT_TRUE(qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel))
            << at.x() << "," << at.y();
    }
}

} // namespace
} // namespace mopsel
