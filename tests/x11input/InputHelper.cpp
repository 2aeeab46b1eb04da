// SPDX-License-Identifier: GPL-3.0-or-later
// A second program for the keyboard tests.
//
//   mopsel_input_helper receive [--slow MS] [--terminal] [--input-method] [--page] [--digest]
//       Shows a small window and reports every paste it receives as "pasted:TEXT", read from the
//       clipboard when the paste key arrives (MS later with --slow, as a busy program would);
//       with --digest as "pasted-digest:BYTES SHA256" of the text's UTF-8, for texts of many
//       lines and megabytes.
//       With --terminal it pastes on Ctrl+Shift+V, as terminal emulators do, and reports a plain
//       Ctrl+V as "control-v"; Ctrl+Alt+V pastes nothing and is reported as "control-alt-v".
//       Prints "ready" once its window is active.
//       With --page the window is a page of large black text on white that covers the screen
//       but for a band at the bottom, for a window laid over it to hide; the lines "blank" and
//       "text" on standard input turn the text off and on, each answered with "painted:blank"
//       or "painted:text" once the X server holds the new picture.
//       Plain typed characters are reported as "typed:TEXT". With --input-method the window
//       takes text from the input method, as a text editor does, and reports what it commits
//       as "typed:TEXT" too.
//   mopsel_input_helper holdkeyboard
//       Grabs the whole keyboard, as a password prompt does, and prints "ready", or "refused".
//   mopsel_input_helper grab KEYSYM MODIFIERS
//       Holds a global hot key (hexadecimal keysym, X modifier mask) and prints "ready", or
//       "refused STATUS".
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include <xcb/xcb.h>

#include <QClipboard>
#include <QCryptographicHash>
#include <QFont>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>

#include "Platform/X11/Input/X11GlobalHotkeys.h"

namespace {

void say(const QByteArray &line)
{
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

// Waits until the X server has handled every request sent so far.
void roundTrip()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (xcb_connection_t *c = x11 ? x11->connection() : nullptr)
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// The height of the band below the page.
constexpr int pageBottomBand = 48;

class Receiver final : public QRasterWindow
{
public:
    Receiver(int slowMs, bool terminal, bool inputMethod, bool digest)
        : m_slowMs(slowMs)
        , m_terminal(terminal)
        , m_inputMethod(inputMethod)
        , m_digest(digest)
    {
    }

    // The screen but for a band at the bottom, where a tray's icons stay in reach (a window
    // manager takes an undecorated window that covers the whole screen for a full-screen one,
    // and stacks it above every other), showing text until told otherwise on standard input.
    void becomePage()
    {
        m_page = true;
        setFlag(Qt::FramelessWindowHint);
        setGeometry(screen()->availableGeometry().adjusted(0, 0, 0, -pageBottomBand));
        m_commands = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        QObject::connect(m_commands, &QSocketNotifier::activated, this, [this] { readCommands(); });
    }

protected:
    bool event(QEvent *event) override
    {
        if (m_inputMethod && event->type() == QEvent::InputMethodQuery) {
            auto *query = static_cast<QInputMethodQueryEvent *>(event);
            query->setValue(Qt::ImEnabled, true);
            query->accept();
            return true;
        }
        if (m_inputMethod && event->type() == QEvent::InputMethod) {
            const QString commit = static_cast<QInputMethodEvent *>(event)->commitString();
            if (!commit.isEmpty())
                say("typed:" + commit.toUtf8());
            return true;
        }
        return QRasterWindow::event(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (!m_page) {
            painter.fillRect(QRect(QPoint(), size()), isActive() ? Qt::darkGreen : Qt::gray);
            return;
        }
        painter.fillRect(QRect(QPoint(), size()), Qt::white);
        if (m_text) {
            QFont font = painter.font();
            font.setPixelSize(64);
            font.setBold(true);
            painter.setFont(font);
            painter.setPen(Qt::black);
            for (int y = 70; y < height(); y += 80)
                painter.drawText(10, y,
                                 QStringLiteral("Behind the panel 剪貼簿 WMWMWM Behind the panel"));
        }
        if (!m_answer.isEmpty()) {
            // Said once the picture has left for the server, after this event.
            QTimer::singleShot(0, this, [this, answer = m_answer] {
                roundTrip();
                say("painted:" + answer);
            });
            m_answer.clear();
        }
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        if (!(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
            && !event->text().isEmpty()) {
            say("typed:" + event->text().toUtf8());
            return;
        }
        if (event->key() != Qt::Key_V || !(event->modifiers() & Qt::ControlModifier))
            return;
        // Ctrl+Alt+V is another command in most programs.
        if (event->modifiers() & Qt::AltModifier) {
            say("control-alt-v");
            return;
        }
        const bool shift = event->modifiers() & Qt::ShiftModifier;
        if (shift != m_terminal) {
            say(shift ? "control-shift-v" : "control-v");
            return;
        }
        QTimer::singleShot(m_slowMs, this, [digest = m_digest] {
            const QByteArray text = QGuiApplication::clipboard()->text().toUtf8();
            if (!digest) {
                say("pasted:" + text);
                return;
            }
            say("pasted-digest:" + QByteArray::number(text.size()) + ' '
                + QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
        });
    }

private:
    void readCommands()
    {
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            m_commands->setEnabled(false);
            return;
        }
        m_input.append(buffer, got);
        for (qsizetype end = m_input.indexOf('\n'); end >= 0; end = m_input.indexOf('\n')) {
            const QByteArray command = m_input.left(end).trimmed();
            m_input.remove(0, end + 1);
            if (command == "blank" || command == "text") {
                m_text = command == "text";
                m_answer = command;
                update();
            }
        }
    }

    int m_slowMs;
    bool m_terminal;
    bool m_inputMethod;
    bool m_digest;
    bool m_page = false;
    bool m_text = true;
    QSocketNotifier *m_commands = nullptr;
    QByteArray m_input;
    QByteArray m_answer;
};

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == u"grab") {
        bool ok = false;
        const quint32 keysym = args.value(1).toUInt(&ok, 16);
        const quint32 modifiers = args.value(2).toUInt(nullptr, 16);
        mopsel::X11GlobalHotkeys hotkeys;
        const int status = hotkeys.registerHotkey(1, { keysym, modifiers });
        say(status == 0 ? QByteArray("ready") : "refused " + QByteArray::number(status));
        return app.exec();
    }
    if (args.value(0) == u"holdkeyboard") {
        auto *x11 = app.nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t *c = x11 ? x11->connection() : nullptr;
        if (!c) {
            say("refused");
            return 1;
        }
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_grab_keyboard_reply_t *reply = xcb_grab_keyboard_reply(
            c,
            xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                              XCB_GRAB_MODE_ASYNC),
            nullptr);
        const bool held = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(reply);
        say(held ? "ready" : "refused");
        return app.exec();
    }
    if (args.value(0) != u"receive") {
        std::fprintf(stderr,
                     "usage: receive [--slow MS] [--terminal] [--input-method] [--page] [--digest]"
                     " | grab KEYSYM MODIFIERS\n");
        return 2;
    }
    const qsizetype slowAt = args.indexOf(QStringLiteral("--slow"));
    const int slowMs = slowAt > 0 ? args.value(slowAt + 1).toInt() : 0;
    Receiver window(slowMs, args.contains(QStringLiteral("--terminal")),
                    args.contains(QStringLiteral("--input-method")),
                    args.contains(QStringLiteral("--digest")));
    window.setTitle(QStringLiteral("Paste receiver"));
    window.resize(200, 120);
    if (args.contains(QStringLiteral("--page")))
        window.becomePage();
    window.show();
    window.requestActivate();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (window.isActive()) {
            poll.stop();
            say("ready");
        }
    });
    poll.start(20);
    return app.exec();
}
