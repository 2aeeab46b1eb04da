// SPDX-License-Identifier: GPL-3.0-or-later
// A second program for the keyboard tests.
//
//   mopsel_input_helper receive [--slow MS] [--terminal] [--input-method]
//       Shows a small window and reports every paste it receives as "pasted:TEXT", read from the
//       clipboard when the paste key arrives (MS later with --slow, as a busy program would).
//       With --terminal it pastes on Ctrl+Shift+V, as terminal emulators do, and reports a plain
//       Ctrl+V as "control-v"; Ctrl+Alt+V pastes nothing and is reported as "control-alt-v".
//       Prints "ready" once its window is active.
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

#include <xcb/xcb.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QTimer>

#include "Platform/X11/Input/X11GlobalHotkeys.h"

namespace {

void say(const QByteArray &line)
{
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

class Receiver final : public QRasterWindow
{
public:
    Receiver(int slowMs, bool terminal, bool inputMethod)
        : m_slowMs(slowMs)
        , m_terminal(terminal)
        , m_inputMethod(inputMethod)
    {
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
        QPainter(this).fillRect(QRect(QPoint(), size()), isActive() ? Qt::darkGreen : Qt::gray);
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
        QTimer::singleShot(m_slowMs, this,
                           [] { say("pasted:" + QGuiApplication::clipboard()->text().toUtf8()); });
    }

private:
    int m_slowMs;
    bool m_terminal;
    bool m_inputMethod;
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
        std::fprintf(stderr, "usage: receive [--slow MS] [--terminal] [--input-method]"
                             " | grab KEYSYM MODIFIERS\n");
        return 2;
    }
    const qsizetype slowAt = args.indexOf(QStringLiteral("--slow"));
    const int slowMs = slowAt > 0 ? args.value(slowAt + 1).toInt() : 0;
    Receiver window(slowMs, args.contains(QStringLiteral("--terminal")),
                    args.contains(QStringLiteral("--input-method")));
    window.setTitle(QStringLiteral("Paste receiver"));
    window.resize(200, 120);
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
