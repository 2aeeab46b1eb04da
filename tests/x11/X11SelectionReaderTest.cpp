// SPDX-License-Identifier: GPL-3.0-or-later
// The clipboard reader against owners that behave badly: one that never answers, one that goes
// away half-way through an incremental transfer, one that announces more than the reader takes,
// one that another copy overtakes; and one that hands over a large text in increments.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <poll.h>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QTest>

#include "Platform/X11/X11Logging.h"
#include "Platform/X11/X11SelectionReader.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

namespace mopsel {
namespace {

using x11::X11SelectionReader;

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection,
                              xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name),
                              nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Another client that owns the clipboard through a connection of its own, on a thread of its
// own, offering one text as UTF8_STRING and answering as its script says.
class ScriptedOwner
{
public:
    enum class Script {
        // Sends the text in increments of 256 KiB.
        incremental,
        // Never answers a request for the text.
        silent,
        // Announces an incremental transfer, sends two increments and disconnects.
        vanishesHalfway,
        // Announces an incremental transfer of the given size and waits.
        announcesOnly,
    };

    ScriptedOwner(Script script, QByteArray text, quint32 announced = 0)
        : m_script(script)
        , m_text(std::move(text))
        , m_announced(announced ? announced : quint32(m_text.size()))
    {
        m_connection = xcb_connect(nullptr, nullptr);
        m_window = xcb_generate_id(m_connection);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        m_clipboard = atom(m_connection, "CLIPBOARD");
        m_targets = atom(m_connection, "TARGETS");
        m_utf8 = atom(m_connection, "UTF8_STRING");
        m_incr = atom(m_connection, "INCR");
        xcb_set_selection_owner(m_connection, m_window, m_clipboard, XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection),
                                            nullptr));
        m_thread = std::thread([this] { serve(); });
    }

    ~ScriptedOwner()
    {
        m_stop = true;
        m_thread.join();
        if (m_connection)
            xcb_disconnect(m_connection);
    }

    int incrementsTaken() const { return m_incrementsTaken; }
    // How often a reader asked for the text.
    int textRequests() const { return m_textRequests; }

private:
    void serve()
    {
        while (!m_stop && m_connection) {
            pollfd fd { xcb_get_file_descriptor(m_connection), POLLIN, 0 };
            ::poll(&fd, 1, 20);
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                handle(event);
                std::free(event);
                if (!m_connection)
                    return;
            }
        }
    }

    void handle(const xcb_generic_event_t *event)
    {
        const int type = event->response_type & ~0x80;
        if (type == XCB_SELECTION_REQUEST) {
            const auto *request = reinterpret_cast<const xcb_selection_request_event_t *>(event);
            if (request->target == m_targets) {
                const xcb_atom_t offered[] = { m_targets, m_utf8 };
                xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request->requestor,
                                    request->property, XCB_ATOM_ATOM, 32, 2, offered);
                notify(*request, request->property);
            } else if (request->target == m_utf8) {
                ++m_textRequests;
                if (m_script != Script::silent) {
                    m_requestor = request->requestor;
                    m_property = request->property;
                    const uint32_t mask[] = { XCB_EVENT_MASK_PROPERTY_CHANGE };
                    xcb_change_window_attributes(m_connection, m_requestor, XCB_CW_EVENT_MASK,
                                                 mask);
                    const uint32_t size[] = { m_announced };
                    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_requestor,
                                        m_property, m_incr, 32, 1, size);
                    notify(*request, request->property);
                }
            } else {
                notify(*request, XCB_ATOM_NONE);
            }
            xcb_flush(m_connection);
            return;
        }
        if (type != XCB_PROPERTY_NOTIFY)
            return;
        const auto *change = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        if (change->window != m_requestor || change->atom != m_property
            || change->state != XCB_PROPERTY_DELETE)
            return;
        // The reader took the previous piece: the next one.
        ++m_incrementsTaken;
        if (m_script == Script::vanishesHalfway && m_incrementsTaken > 2) {
            xcb_disconnect(m_connection);
            m_connection = nullptr;
            return;
        }
        constexpr qsizetype piece = 256 * 1024;
        const QByteArray next = m_text.mid(m_sent, piece);
        m_sent += next.size();
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_requestor, m_property, m_utf8,
                            8, uint32_t(next.size()), next.constData());
        xcb_flush(m_connection);
    }

    void notify(const xcb_selection_request_event_t &request, xcb_atom_t property)
    {
        xcb_selection_notify_event_t answer {};
        answer.response_type = XCB_SELECTION_NOTIFY;
        answer.time = request.time;
        answer.requestor = request.requestor;
        answer.selection = request.selection;
        answer.target = request.target;
        answer.property = property;
        xcb_send_event(m_connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&answer));
    }

    Script m_script;
    QByteArray m_text;
    quint32 m_announced;
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_window = 0;
    xcb_atom_t m_clipboard = 0, m_targets = 0, m_utf8 = 0, m_incr = 0;
    xcb_window_t m_requestor = 0;
    xcb_atom_t m_property = 0;
    qsizetype m_sent = 0;
    std::atomic<int> m_incrementsTaken = 0;
    std::atomic<int> m_textRequests = 0;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

struct Reading
{
    bool answered = false;
    QStringList types;
    std::optional<QString> text;
};

// What the reader logs when it sat out its timeout.
const QString timedOut = QStringLiteral("the clipboard's owner did not answer in time");

class X11SelectionReaderTest : public ::testing::Test
{
protected:
    void SetUp() override { MOPSEL_REQUIRE_X11(); }

    // Reads the types and the text as the monitor would; the answer comes back on this thread.
    void read(X11SelectionReader &reader)
    {
        reader.submit(
            [&](PasteboardReader &clipboard) {
                auto types = clipboard.types();
                auto text = clipboard.string();
                return std::function<void()>([&, types, text] {
                    result.answered = true;
                    result.types = types;
                    result.text = text;
                });
            },
            &context);
        // Handed over at once: the answer is only ever delivered through the event loop.
        EXPECT_FALSE(result.answered);
    }

    QObject context;
    Reading result;
    test::LogCapture log { lcX11Clipboard() };
};

QByteArray largeText(qsizetype size)
{
    QByteArray text;
    text.reserve(size);
    for (int line = 0; text.size() < size; ++line)
        text += "line " + QByteArray::number(line) + " of a text handed over in increments\n";
    text.truncate(size);
    return text;
}

TEST_F(X11SelectionReaderTest, IncrementalTransferArrivesWhole)
{
    const QByteArray text = largeText(20 * 1024 * 1024);
    ScriptedOwner owner(ScriptedOwner::Script::incremental, text);
    X11SelectionReader reader;
    ASSERT_TRUE(reader.isConnected());
    read(reader);
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.answered; }, 30000));
    EXPECT_EQ(result.types, QStringList { QStringLiteral("text/plain") });
    ASSERT_TRUE(result.text);
    EXPECT_EQ(result.text->size(), text.size());
    EXPECT_EQ(*result.text, QString::fromUtf8(text));
}

// The text's UTF-8 is exactly what its decoded form encodes to: the owner's bytes when they are
// that already, re-encoded when decoding changes them.
TEST_F(X11SelectionReaderTest, TheTextsUtf8IsWhatItsDecodedFormEncodesTo)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
    };
    const Case cases[] = {
        { "ASCII", "plain text" },
        { "multi-byte", "剪貼簿 😀 é" },
        { "byte-order mark", "\xEF\xBB\xBFmarked" },
        { "bad sequences", "a\xFF b\xC0\x80 c\xED\xA0\x80" },
        { "cut-off sequence", "end \xE3\x80" },
        { "terminator counted", QByteArray("with NUL\0", 9) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedOwner owner(ScriptedOwner::Script::incremental, c.bytes);
        X11SelectionReader reader;
        ASSERT_TRUE(reader.isConnected());
        std::optional<QByteArray> utf8;
        bool answered = false;
        reader.submit(
            [&](PasteboardReader &clipboard) {
                auto text = clipboard.utf8String();
                return std::function<void()>([&, text] {
                    answered = true;
                    utf8 = text;
                });
            },
            &context);
        ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 10000));
        QByteArray expected = c.bytes;
        if (expected.endsWith('\0'))
            expected.chop(1);
        ASSERT_TRUE(utf8);
        EXPECT_EQ(*utf8, QString::fromUtf8(expected).toUtf8());
    }
}

TEST_F(X11SelectionReaderTest, OwnerThatNeverAnswersGivesNothingAfterTheTimeout)
{
    ScriptedOwner owner(ScriptedOwner::Script::silent, "never sent");
    X11SelectionReader reader;
    read(reader);
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.answered; },
                                int(X11SelectionReader::Timeout.count()) * 3));
    EXPECT_EQ(result.types, QStringList { QStringLiteral("text/plain") });
    EXPECT_EQ(result.text, std::nullopt);
    EXPECT_TRUE(log.contains(timedOut));
}

TEST_F(X11SelectionReaderTest, OwnerThatVanishesHalfwayGivesNothingAtOnce)
{
    ScriptedOwner owner(ScriptedOwner::Script::vanishesHalfway, largeText(4 * 1024 * 1024));
    X11SelectionReader reader;
    read(reader);
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.answered; },
                                int(X11SelectionReader::Timeout.count()) * 3));
    EXPECT_EQ(result.text, std::nullopt);
    EXPECT_EQ(owner.incrementsTaken(), 3);
    // The owner's going is noticed; the reader does not sit out its timeout.
    EXPECT_FALSE(log.contains(timedOut));
}

TEST_F(X11SelectionReaderTest, TransferAnnouncedAboveTheCapIsNotStarted)
{
    ScriptedOwner owner(ScriptedOwner::Script::announcesOnly, "small",
                        quint32(X11SelectionReader::MaxBytes + 1));
    X11SelectionReader reader;
    read(reader);
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.answered; },
                                int(X11SelectionReader::Timeout.count()) * 3));
    EXPECT_EQ(result.text, std::nullopt);
    EXPECT_EQ(owner.incrementsTaken(), 0);
    EXPECT_FALSE(log.contains(timedOut));
}

TEST_F(X11SelectionReaderTest, ReadingOvertakenByANewCopyIsGivenUp)
{
    auto silent = std::make_unique<ScriptedOwner>(ScriptedOwner::Script::silent, "old");
    X11SelectionReader reader;
    read(reader);
    // Another program copies while the reader waits for the first owner's text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent->textRequests() > 0; }, 10000));
    ScriptedOwner next(ScriptedOwner::Script::incremental, "new");
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.answered; },
                                int(X11SelectionReader::Timeout.count()) * 3));
    EXPECT_EQ(result.text, std::nullopt);
    EXPECT_FALSE(log.contains(timedOut));

    // The next reading finds the new copy.
    result = {};
    read(reader);
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.answered; }, 10000));
    EXPECT_EQ(result.text, QStringLiteral("new"));
}

TEST_F(X11SelectionReaderTest, AnswerOfAReaderDestroyedMidReadingIsDropped)
{
    ScriptedOwner owner(ScriptedOwner::Script::silent, "never sent");
    {
        X11SelectionReader reader;
        read(reader);
        ASSERT_TRUE(QTest::qWaitFor([&] { return owner.textRequests() > 0; }, 10000));
    }
    // The reader's thread has ended with it: an answer it sent would be delivered now.
    QCoreApplication::processEvents();
    EXPECT_FALSE(result.answered);
}

} // namespace
} // namespace mopsel
