// SPDX-License-Identifier: GPL-3.0-or-later
// Another program on the X server that owns the clipboard with exactly the targets it is given:
//   clipboard_owner [--on-go] [--vanish-when-asked] [--after-ms N] TYPE=FILE...
//                                         offers each file's bytes under its type (after
//                                         waiting N ms), prints "owned" and the monotonic clock
//                                         in ms at that moment, and serves until it is killed;
//                                         with --on-go it reads its files, prints "ready" and
//                                         waits for a line on its input before that; with
//                                         --vanish-when-asked it ends without an answer at the
//                                         first request of a reader, as a program that quits
//                                         just after copying
//   clipboard_owner --make-png W H FILE   writes a mostly white PNG of W×H pixels with a line of
//                                         large black text, and ends
// Serving goes on after another owner took the clipboard, so a reader that is still halfway
// through a large transfer can finish it.
#include <cstdio>
#include <cstdlib>

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>

#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QThread>

namespace {

qint64 monotonicMs()
{
    QElapsedTimer clock;
    clock.start();
    return clock.msecsSinceReference();
}

// Ends the process at the first request another program sends to the owner.
class VanishWhenAsked final : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType == "xcb_generic_event_t"
            && (static_cast<const xcb_generic_event_t *>(message)->response_type & ~0x80)
                == XCB_SELECTION_REQUEST)
            std::_Exit(0);
        return false;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.size() == 4 && arguments.first() == QLatin1String("--make-png")) {
        QImage image(arguments.at(1).toInt(), arguments.at(2).toInt(), QImage::Format_Grayscale8);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            QFont font;
            font.setPixelSize(360);
            painter.setFont(font);
            painter.setPen(Qt::black);
            painter.drawText(QPoint(400, 1200), QStringLiteral("HOSTILE TEST"));
        }
        return image.save(arguments.at(3), "PNG") ? 0 : 1;
    }

    QStringList offers = arguments;
    const bool onGo = !offers.isEmpty() && offers.first() == QLatin1String("--on-go");
    if (onGo)
        offers.removeFirst();
    VanishWhenAsked vanish;
    if (!offers.isEmpty() && offers.first() == QLatin1String("--vanish-when-asked")) {
        offers.removeFirst();
        app.installNativeEventFilter(&vanish);
    }
    int delayMs = 0;
    if (offers.size() > 2 && offers.first() == QLatin1String("--after-ms")) {
        delayMs = offers.at(1).toInt();
        offers = offers.mid(2);
    }
    auto *mime = new QMimeData;
    for (const QString &argument : std::as_const(offers)) {
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        QFile file(argument.mid(equals + 1));
        if (equals <= 0 || !file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot offer %s\n", qPrintable(argument));
            return 2;
        }
        mime->setData(argument.left(equals), file.readAll());
    }
    if (onGo) {
        std::printf("ready\n");
        std::fflush(stdout);
        char line[16];
        if (!std::fgets(line, sizeof line, stdin))
            return 3;
    }
    QThread::msleep(static_cast<unsigned long>(delayMs));
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
    std::printf("owned %lld\n", static_cast<long long>(monotonicMs()));
    std::fflush(stdout);
    return QGuiApplication::exec();
}
