// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "Core/Content/MusicMetadataService.h"
#include "Core/Monitor/ClipboardMonitor.h"
#include "Core/Settings/AppSettings.h"
#include "Platform/X11/Input/X11SecureInput.h"
#include "Platform/X11/X11Pasteboard.h"
#include "Platform/X11/X11WindowSystem.h"
#include "support/DesktopTools.h"
#include "support/TestSupport.h"

namespace mopsel {
namespace {

using namespace std::chrono_literals;
using test::xclipRead;

const AppIdentity HelperApp { QStringLiteral("org.example.ClipHelper"),
                              QStringLiteral("Clip Helper") };

struct Capture
{
    CapturedContent content;
    std::optional<AppIdentity> app;
};

// Another program on the display: owns the clipboard (and a window) until it is stopped.
class Helper
{
public:
    explicit Helper(const QStringList &arguments)
    {
        m_process.setProgram(QStringLiteral(MOPSEL_CLIP_HELPER));
        m_process.setArguments(arguments);
        m_process.start();
        m_ready = m_process.waitForStarted(5000)
            && QTest::qWaitFor([&] { return m_process.readAllStandardOutput().contains("ready"); },
                               10000);
    }
    ~Helper() { stop(); }
    Helper(const Helper &) = delete;
    Helper &operator=(const Helper &) = delete;

    bool isReady() const { return m_ready; }
    bool waitForOutput(const QByteArray &word)
    {
        return QTest::qWaitFor([&] { return m_process.readAllStandardOutput().contains(word); },
                               10000);
    }
    qint64 pid() const { return m_process.processId(); }
    void tell(const QByteArray &line) { m_process.write(line + '\n'); }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

private:
    QProcess m_process;
    bool m_ready = false;
};

// Another client, on a connection of its own, that takes the clipboard at the moment the test
// chooses, with a time stamp newer than any event this process has handled, and answers no
// request: a write this process makes right after is refused by the server.
class ClipboardRacer
{
public:
    ClipboardRacer()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        m_window = xcb_generate_id(m_connection);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const uint32_t mask[] = { XCB_EVENT_MASK_PROPERTY_CHANGE };
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          mask);
        m_clipboard = atom("CLIPBOARD");
        m_stamp = atom("MOPSEL_TEST_STAMP");
    }
    ~ClipboardRacer() { xcb_disconnect(m_connection); }
    ClipboardRacer(const ClipboardRacer &) = delete;
    ClipboardRacer &operator=(const ClipboardRacer &) = delete;

    // Takes the clipboard with a server time later than the moment of the call, and returns it.
    xcb_timestamp_t takeClipboard()
    {
        const xcb_timestamp_t later = serverTimeAfter(serverTime());
        takeClipboardAt(later);
        return later;
    }

    // Takes the clipboard as a program does with the time of the key press that asked for the
    // copy, which may be older than the server's clock.
    void takeClipboardAt(xcb_timestamp_t time)
    {
        xcb_set_selection_owner(m_connection, m_window, m_clipboard, time);
        sync();
    }

    // The server's clock once it has passed `time`.
    xcb_timestamp_t serverTimeAfter(xcb_timestamp_t time)
    {
        xcb_timestamp_t now = serverTime();
        while (int32_t(now - time) <= 0)
            now = serverTime();
        return now;
    }

    // Goes away as a program that exits does: its window with it.
    void leave()
    {
        xcb_destroy_window(m_connection, m_window);
        sync();
    }

    bool ownsClipboard()
    {
        std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> reply(
            xcb_get_selection_owner_reply(
                m_connection, xcb_get_selection_owner(m_connection, m_clipboard), nullptr),
            &std::free);
        return reply && reply->owner == m_window;
    }

private:
    xcb_atom_t atom(const char *name)
    {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(
                m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name),
                nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // The server's clock, read from the notice of a property change on the racer's window.
    xcb_timestamp_t serverTime()
    {
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, m_stamp,
                            XCB_ATOM_STRING, 8, 0, nullptr);
        xcb_flush(m_connection);
        while (xcb_generic_event_t *event = xcb_wait_for_event(m_connection)) {
            std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event, &std::free);
            if ((event->response_type & ~0x80) != XCB_PROPERTY_NOTIFY)
                continue;
            const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
            if (notify->window == m_window && notify->atom == m_stamp)
                return notify->time;
        }
        return XCB_CURRENT_TIME;
    }

    void sync()
    {
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection),
                                            nullptr));
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_window = 0;
    xcb_atom_t m_clipboard = 0;
    xcb_atom_t m_stamp = 0;
};

class X11ClipboardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MOPSEL_REQUIRE_X11();
        ASSERT_TRUE(dir.isValid());
        const QString apps = dir.filePath(QStringLiteral("applications"));
        QDir().mkpath(apps);
        QFile entry(apps + QStringLiteral("/org.example.ClipHelper.desktop"));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Clip "
                    "Helper\nStartupWMClass=MopselClipHelper\n");
        entry.close();

        settings = std::make_unique<AppSettings>(std::make_unique<QSettings>(
            dir.filePath(QStringLiteral("Mopsel.conf")), QSettings::IniFormat));
        pasteboard = std::make_unique<X11Pasteboard>();
        windows = std::make_unique<X11WindowSystem>(QStringList { apps });
        monitor = std::make_unique<ClipboardMonitor>(*pasteboard, *windows, secureInput, *settings,
                                                     pending);
        monitor->setOnCapture(
            [this](const CapturedContent &content, const std::optional<AppIdentity> &app) {
                captures.append({ content, app });
                return true;
            });
        monitor->start(20ms);
    }

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Waits until a change after `before` has been handled by the monitor (captured or not).
    // The news the X server has sent this process so far is handled, a poll of the monitor
    // runs, and the reading it may start ends: what a change could still set off has had its
    // chance.
    void pollNow()
    {
        QGuiApplication::sync();
        monitor->tick();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !monitor->isReading(); }, 10000));
        QCoreApplication::processEvents();
    }

    bool waitHandled(qint64 before)
    {
        return QTest::qWaitFor(
            [&] {
                const qint64 now = pasteboard->changeCount();
                return now != before && monitor->lastChangeCount() == now
                    && !monitor->isReading() && !monitor->retryChangeCount();
            },
            10000);
    }

    std::optional<Capture> copyWithHelper(const QStringList &arguments)
    {
        const qint64 before = pasteboard->changeCount();
        const qsizetype seen = captures.size();
        helpers.push_back(std::make_unique<Helper>(arguments));
        EXPECT_TRUE(helpers.back()->isReady());
        const bool handled = waitHandled(before);
        EXPECT_TRUE(handled) << "the change was not handled in time";
        if (!handled || captures.size() == seen)
            return std::nullopt;
        return captures.last();
    }

    QTemporaryDir dir;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<X11Pasteboard> pasteboard;
    std::unique_ptr<X11WindowSystem> windows;
    X11SecureInput secureInput;
    MusicMetadataService::PendingTracks pending;
    std::unique_ptr<ClipboardMonitor> monitor;
    QList<Capture> captures;
    std::vector<std::unique_ptr<Helper>> helpers;
};

TEST_F(X11ClipboardTest, PlainTextFromXclipWithTheActiveApplication)
{
    // The helper's window is the active one; xclip copies as if typed there.
    Helper active(QStringList {});
    ASSERT_TRUE(active.isReady());
    const qint64 before = pasteboard->changeCount();
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                { QStringLiteral("-i"), QStringLiteral("-quiet"), QStringLiteral("-selection"),
                  QStringLiteral("clipboard") });
    ASSERT_TRUE(xclip.waitForStarted());
    xclip.write("copied from xclip\n");
    xclip.closeWriteChannel();
    ASSERT_TRUE(waitHandled(before));
    ASSERT_EQ(captures.size(), 1);
    EXPECT_EQ(captures[0].content, CapturedContent::text(QStringLiteral("copied from xclip\n")));
    EXPECT_EQ(captures[0].app, HelperApp);
    xclip.kill();
    xclip.waitForFinished();
}

TEST_F(X11ClipboardTest, CopyIsReadWhenTheServerAnnouncesItNotAtTheNextPoll)
{
    monitor->start(std::chrono::hours(1));
    const qint64 before = pasteboard->changeCount();
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                { QStringLiteral("-i"), QStringLiteral("-quiet"), QStringLiteral("-selection"),
                  QStringLiteral("clipboard") });
    ASSERT_TRUE(xclip.waitForStarted());
    xclip.write("announced by the server");
    xclip.closeWriteChannel();
    ASSERT_TRUE(waitHandled(before));
    ASSERT_NO_FATAL_FAILURE(pollNow());
    ASSERT_EQ(captures.size(), 1);
    EXPECT_EQ(captures[0].content, CapturedContent::text(QStringLiteral("announced by the server")));
    xclip.kill();
    xclip.waitForFinished();
}

TEST_F(X11ClipboardTest, ActiveWindowIdentityAndProcess)
{
    Helper helper(QStringList {});
    ASSERT_TRUE(helper.isReady());
    const auto window = windows->activeWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->app, HelperApp);
    EXPECT_EQ(window->pid, helper.pid());
    EXPECT_NE(window->windowId, 0u);

    // Without a matching desktop entry the window class is the identity.
    X11WindowSystem bare(QStringList { dir.filePath(QStringLiteral("none")) });
    EXPECT_EQ(
        bare.frontmostApp(),
        (AppIdentity { QStringLiteral("MopselClipHelper"), QStringLiteral("MopselClipHelper") }));
}

TEST_F(X11ClipboardTest, PasswordManagerHintIsSkipped)
{
    const QString hint = writeFile(QStringLiteral("hint"), "secret");
    EXPECT_FALSE(copyWithHelper({ QStringLiteral("--text"), QStringLiteral("hunter2"),
                                  QStringLiteral("x-kde-passwordManagerHint=") + hint }));
    const auto next = copyWithHelper({ QStringLiteral("--text"), QStringLiteral("public") });
    ASSERT_TRUE(next);
    EXPECT_EQ(next->content, CapturedContent::text(QStringLiteral("public")));
}

TEST_F(X11ClipboardTest, PngIsCapturedAsItIs)
{
    QImage image(64, 48, QImage::Format_ARGB32);
    image.fill(QColor(200, 40, 90));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const auto got = copyWithHelper(
        { QStringLiteral("image/png=") + writeFile(QStringLiteral("a.png"), png) });
    ASSERT_TRUE(got);
    EXPECT_EQ(got->content, CapturedContent::image(png));
    EXPECT_EQ(got->app, HelperApp);
}

TEST_F(X11ClipboardTest, FileListIsCapturedAsFileURLs)
{
    const QString a = writeFile(QStringLiteral("one.txt"), "1");
    const QString b = writeFile(QStringLiteral("two.txt"), "2");
    const QByteArray list
        = QUrl::fromLocalFile(b).toEncoded() + "\r\n" + QUrl::fromLocalFile(a).toEncoded() + "\r\n";
    const auto got = copyWithHelper(
        { QStringLiteral("text/uri-list=") + writeFile(QStringLiteral("list"), list),
          QStringLiteral("--text"), QStringLiteral("two.txt one.txt") });
    ASSERT_TRUE(got);
    EXPECT_EQ(got->content,
              CapturedContent::fileURLs({ QUrl::fromLocalFile(b), QUrl::fromLocalFile(a) }));
}

TEST_F(X11ClipboardTest, HtmlWithUnformattedRtfBecomesRtfFromTheHtml)
{
    const QByteArray rtf = "{\\rtf1\\ansi Hello world}";
    const auto got
        = copyWithHelper({ QStringLiteral("text/rtf=") + writeFile(QStringLiteral("a.rtf"), rtf),
                           QStringLiteral("text/html=")
                               + writeFile(QStringLiteral("a.html"), "<p><b>Hello</b> world</p>"),
                           QStringLiteral("--text"), QStringLiteral("Hello world") });
    ASSERT_TRUE(got);
    const auto *captured = got->content.asRtf();
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->plain, QStringLiteral("Hello world"));
    EXPECT_NE(captured->data, rtf);
    EXPECT_TRUE(ClipboardMonitor::rtfHasFormatting(captured->data));
    EXPECT_EQ(got->app, HelperApp);
}

TEST_F(X11ClipboardTest, OwnWriteIsNotCapturedAndIsReadByOthers)
{
    int requests = 0;
    pasteboard->setOwnContentRequestedHandler([&] { ++requests; });
    PasteboardPayload payload = PasteboardPayload::plainText(QStringLiteral("written by us"));
    payload.set(QStringLiteral("text/rtf"), "{\\rtf1 {\\b written} by us}");
    const qint64 before = pasteboard->changeCount();
    pasteboard->write(payload);
    monitor->resync();
    EXPECT_EQ(pasteboard->changeCount(), before + 1);
    EXPECT_TRUE(pasteboard->isOwnContent());

    const auto targets = xclipRead(QStringLiteral("TARGETS"));
    ASSERT_TRUE(targets);
    for (const char *target : { "UTF8_STRING", "STRING", "text/plain;charset=utf-8", "text/rtf" })
        EXPECT_TRUE(targets->split('\n').contains(target)) << target;
    EXPECT_EQ(xclipRead(QStringLiteral("UTF8_STRING")), QByteArray("written by us"));
    EXPECT_EQ(xclipRead(QStringLiteral("text/plain;charset=utf-8")), QByteArray("written by us"));
    EXPECT_EQ(xclipRead(QStringLiteral("text/rtf")), QByteArray("{\\rtf1 {\\b written} by us}"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return requests >= 2; }, 5000));
    ASSERT_NO_FATAL_FAILURE(pollNow());
    EXPECT_TRUE(captures.isEmpty());
    EXPECT_EQ(pasteboard->changeCount(), before + 1);

    // Text beyond ASCII reaches the other program whole under each text target.
    pasteboard->write(PasteboardPayload::plainText(QStringLiteral("剪貼 é")));
    monitor->resync();
    for (const char *target : { "UTF8_STRING", "text/plain;charset=utf-8", "text/plain" })
        EXPECT_EQ(xclipRead(QString::fromLatin1(target)), QStringLiteral("剪貼 é").toUtf8())
            << target;
    // STRING is Latin-1: what it cannot hold becomes a question mark.
    EXPECT_EQ(xclipRead(QStringLiteral("STRING")), QByteArray("?? \xE9"));
}

TEST_F(X11ClipboardTest, NewestItemStaysAfterItsOwnerExits)
{
    const auto got
        = copyWithHelper({ QStringLiteral("--text"), QStringLiteral("outlives its owner") });
    ASSERT_TRUE(got);
    const qint64 count = pasteboard->changeCount();
    helpers.back()->stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pasteboard->isOwnContent(); }, 10000));
    EXPECT_EQ(xclipRead(QStringLiteral("UTF8_STRING")), QByteArray("outlives its owner"));
    ASSERT_NO_FATAL_FAILURE(pollNow());
    EXPECT_EQ(pasteboard->changeCount(), count); // putting it back is not a change
    EXPECT_EQ(captures.size(), 1);

    // The next copy by another program is captured as usual.
    const auto next = copyWithHelper({ QStringLiteral("--text"), QStringLiteral("after") });
    ASSERT_TRUE(next);
    EXPECT_EQ(next->content, CapturedContent::text(QStringLiteral("after")));
}

TEST_F(X11ClipboardTest, CopiesAreCapturedAfterWritesTheServerRefused)
{
    std::vector<std::unique_ptr<QProcess>> copiers;
    const auto copyWithXclip = [&](const QByteArray &text) {
        const qsizetype seen = captures.size();
        auto xclip = std::make_unique<QProcess>();
        xclip->start(QStringLiteral("xclip"),
                     { QStringLiteral("-i"), QStringLiteral("-quiet"),
                       QStringLiteral("-selection"), QStringLiteral("clipboard") });
        EXPECT_TRUE(xclip->waitForStarted());
        xclip->write(text);
        xclip->closeWriteChannel();
        copiers.push_back(std::move(xclip));
        return QTest::qWaitFor(
            [&] {
                return captures.size() > seen
                    && captures.last().content == CapturedContent::text(QString::fromUtf8(text));
            },
            10000);
    };

    pasteboard->write(PasteboardPayload::plainText(QStringLiteral("ours")));
    monitor->resync();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // A copy by another program: this process no longer owns the clipboard and has seen
        // the time of that copy.
        ASSERT_TRUE(copyWithXclip("copied " + QByteArray::number(round)));

        // Another program takes the clipboard just before our write reaches the server, whose
        // time stamp is older than that program's: the server refuses it (Qt logs that it
        // cannot set the selection owner) and names the other program as the owner.
        ClipboardRacer racer;
        racer.takeClipboard();
        pasteboard->write(
            PasteboardPayload::plainText(QStringLiteral("ours ") + QString::number(round)));
        monitor->resync();
        EXPECT_TRUE(racer.ownsClipboard());
        EXPECT_FALSE(pasteboard->isOwnContent());
        racer.leave();

        // The next copy by another program is captured all the same.
        ASSERT_TRUE(copyWithXclip("after " + QByteArray::number(round)))
            << "capture stopped after a refused write";
    }
    for (const auto &xclip : copiers) {
        xclip->kill();
        xclip->waitForFinished();
    }
}

TEST_F(X11ClipboardTest, PutBackNeverReplacesACopyMadeAfterTheOwnerLeft)
{
    pasteboard->write(PasteboardPayload::plainText(QStringLiteral("ours")));
    monitor->resync();
    ClipboardRacer owner;
    const xcb_timestamp_t taken = owner.takeClipboard();
    // Another program copies once the owner has left, with the time of its key press, which
    // came before the server's news of the leaving: a copy all the same, and the newest.
    ClipboardRacer copier;
    const xcb_timestamp_t keyPress = copier.serverTimeAfter(taken);
    bool copied = false;
    pasteboard->setBeforePutBackHandler([&] {
        copier.takeClipboardAt(keyPress);
        copied = true;
    });
    owner.leave();
    // The put-back is decided in the same turn of the event loop as the copy.
    ASSERT_TRUE(QTest::qWaitFor([&] { return copied; }, 10000));
    EXPECT_TRUE(copier.ownsClipboard());
    EXPECT_FALSE(pasteboard->isOwnContent());
}

TEST_F(X11ClipboardTest, ClipboardEmptiedOnPurposeStaysEmpty)
{
    // A password manager clearing the clipboard: not an owner that went away, so nothing is put
    // back.
    const qint64 before = pasteboard->changeCount();
    Helper helper(
        { QStringLiteral("--clear"), QStringLiteral("--text"), QStringLiteral("soon gone") });
    ASSERT_TRUE(helper.isReady());
    ASSERT_TRUE(waitHandled(before));
    ASSERT_EQ(captures.size(), 1);
    helper.tell("clear");
    ASSERT_TRUE(helper.waitForOutput("cleared"));
    ASSERT_NO_FATAL_FAILURE(pollNow());
    EXPECT_FALSE(pasteboard->isOwnContent());
    EXPECT_EQ(xclipRead(QStringLiteral("UTF8_STRING")), std::nullopt);
}

TEST_F(X11ClipboardTest, KeyboardGrabOfAnotherProgramIsSecureInput)
{
    EXPECT_FALSE(secureInput.isSecureInputActive());
    Helper grabber({ QStringLiteral("--grab") });
    ASSERT_TRUE(grabber.isReady());
    EXPECT_TRUE(QTest::qWaitFor([&] { return secureInput.isSecureInputActive(); }, 5000));

    // A copy made while the keyboard is held is never captured, also not after.
    const qint64 before = pasteboard->changeCount();
    Helper copier({ QStringLiteral("--no-window"), QStringLiteral("--text"),
                    QStringLiteral("typed secret") });
    ASSERT_TRUE(copier.isReady());
    ASSERT_TRUE(waitHandled(before));
    grabber.stop();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !secureInput.isSecureInputActive(); }, 10000));
    ASSERT_NO_FATAL_FAILURE(pollNow());
    EXPECT_TRUE(captures.isEmpty());
}

} // namespace
} // namespace mopsel
