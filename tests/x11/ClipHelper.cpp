// SPDX-License-Identifier: GPL-3.0-or-later
// A second program for the clipboard tests: shows a window (so that it is the active
// application), then owns the clipboard with several formats at once, as real programs do.
//
//   mopsel_clip_helper [--grab] [--no-window] [--clear] [TYPE=FILE]... [--text TEXT]
//
// Prints "ready" when it owns the clipboard (or holds the keyboard, with --grab) and exits when
// another program takes the clipboard over. With --clear it empties the clipboard on purpose
// when a line "clear" comes on its standard input, and prints "cleared".
#include <cstdio>

#include <unistd.h>

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QRasterWindow>
#include <QSocketNotifier>
#include <QTimer>

int main(int argc, char **argv)
{
    QGuiApplication::setApplicationName(QStringLiteral("MopselClipHelper"));
    QGuiApplication app(argc, argv);

    bool grab = false;
    bool clear = false;
    bool window = true;
    auto mime = std::make_unique<QMimeData>();
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (arg == QLatin1String("--grab")) {
            grab = true;
        } else if (arg == QLatin1String("--clear")) {
            clear = true;
        } else if (arg == QLatin1String("--no-window")) {
            window = false;
        } else if (arg == QLatin1String("--text") && i + 1 < args.size()) {
            mime->setText(args[++i]);
        } else {
            const qsizetype equals = arg.indexOf(u'=');
            QFile file(arg.mid(equals + 1));
            if (equals <= 0 || !file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "bad argument\n");
                return 2;
            }
            mime->setData(arg.left(equals), file.readAll());
        }
    }

    QRasterWindow view;
    if (window) {
        view.resize(240, 120);
        view.setTitle(QStringLiteral("Clip helper"));
        view.show();
    }

    QClipboard *clipboard = QGuiApplication::clipboard();
    int waited = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        // Copy only once the window is active, as a user would.
        if (window && !view.isActive() && ++waited < 100)
            return;
        poll.stop();
        if (grab) {
            view.setKeyboardGrabEnabled(true);
        } else if (!mime->formats().isEmpty()) {
            clipboard->setMimeData(mime.release(), QClipboard::Clipboard);
            QObject::connect(clipboard, &QClipboard::changed, &app, [&](QClipboard::Mode mode) {
                if (mode == QClipboard::Clipboard && !clipboard->ownsClipboard())
                    app.quit();
            });
        }
        std::printf("ready\n");
        std::fflush(stdout);
    });
    poll.start(30);

    // The test says when: once it has seen the copy, the emptying is a change of its own.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    input.setEnabled(clear);
    QByteArray told;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[64];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            input.setEnabled(false);
            return;
        }
        told.append(buffer, qsizetype(got));
        if (!told.contains("clear\n"))
            return;
        input.setEnabled(false);
        clipboard->clear(QClipboard::Clipboard);
        // Told once the server has done it: its news to others is on its way then.
        QGuiApplication::sync();
        std::printf("cleared\n");
        std::fflush(stdout);
    });
    return app.exec();
}
