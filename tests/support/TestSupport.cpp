// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/TestSupport.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMetaObject>
#include <QObject>
#include <QProcess>
#include <QSize>
#include <QTest>
#include <QTimer>

namespace mopsel::test {

bool isX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

EnvGuard::EnvGuard(const char *name, const QByteArray &value)
    : m_name(name)
    , m_old(qgetenv(name))
    , m_hadValue(qEnvironmentVariableIsSet(name))
{
    qputenv(name, value);
}

EnvGuard::EnvGuard(const char *name, std::nullopt_t)
    : m_name(name)
    , m_old(qgetenv(name))
    , m_hadValue(qEnvironmentVariableIsSet(name))
{
    qunsetenv(name);
}

EnvGuard::~EnvGuard()
{
    if (m_hadValue)
        qputenv(m_name, m_old);
    else
        qunsetenv(m_name);
}

bool passMarker(QObject &receiver, int timeoutMs)
{
    // Shared: a marker that comes after the wait gave up must not write to a dead frame.
    const auto reached = std::make_shared<std::atomic<bool>>(false);
    QMetaObject::invokeMethod(
        &receiver, [reached] { reached->store(true); }, Qt::QueuedConnection);
    return QTest::qWaitFor([&reached] { return reached->load(); }, timeoutMs);
}

bool passMarker()
{
    return passMarker(*QCoreApplication::instance());
}

bool passTimerMarker(std::chrono::milliseconds delay, int timeoutMs)
{
    // A precise timer, as the program's short single shots are: a coarse one may fire early.
    QObject context;
    bool fired = false;
    QTimer::singleShot(delay, Qt::PreciseTimer, &context, [&fired] { fired = true; });
    return QTest::qWaitFor([&fired] { return fired; }, timeoutMs);
}

QString testDataPath(const QString &relative)
{
    return QStringLiteral(MOPSEL_TEST_DATA_DIR "/") + relative;
}

std::optional<QString> screenshotPath(const QString &name)
{
    const QString folder = qEnvironmentVariable("MOPSEL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return std::nullopt;
    QDir().mkpath(folder);
    return QDir(folder).filePath(name + QStringLiteral(".png"));
}

int largestChannelDifference(const QImage &a, const QImage &b)
{
    // Pictures of different sizes differ by more than any channel can.
    if (a.size() != b.size())
        return 256;
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest
                = std::max({ largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q)) });
        }
    }
    return largest;
}

QByteArray gifOnScreen(QSize screen)
{
    QByteArray gif("GIF89a");
    const auto little16
        = [&gif](int value) { gif.append(char(value & 0xff)).append(char((value >> 8) & 0xff)); };
    little16(screen.width());
    little16(screen.height());
    // A palette of black and white, then one frame of 2 × 2 pixels at the screen's corner.
    gif.append("\x80\x00\x00\x00\x00\x00\xff\xff\xff", 9);
    gif.append(',');
    for (const int value : { 0, 0, 2, 2 })
        little16(value);
    gif.append('\0');
    // Its pixels black, white, black, black, LZW-coded with a clear before each (the table never
    // grows), in one block of 4 bytes.
    gif.append("\x02\x04\x04\x43\x10\x05\x00", 7);
    gif.append(';');
    return gif;
}

bool saveScreenshot(const QImage &image, const QString &name)
{
    const std::optional<QString> path = screenshotPath(name);
    return !path || image.save(*path, "PNG");
}

void grabScreenshot(const QString &name, const QString &window)
{
    const std::optional<QString> path = screenshotPath(name);
    if (!path)
        return;
    // The step before may still be painting (in this process too, whose events run between the
    // grabs): the picture is kept once two grabs in a row agree.
    QImage previous;
    for (int grab = 0; grab < 20; ++grab) {
        QTest::qWait(50);
        QProcess::execute(QStringLiteral("import"),
                          { QStringLiteral("-window"),
                            window.isEmpty() ? QStringLiteral("root") : window, *path });
        QImage current(*path);
        if (current.isNull() || current == previous)
            return;
        previous = std::move(current);
    }
}

bool onDifferentFileSystems(const QString &a, const QString &b)
{
    struct stat first = {};
    struct stat second = {};
    return ::stat(QFile::encodeName(a).constData(), &first) == 0
        && ::stat(QFile::encodeName(b).constData(), &second) == 0
        && first.st_dev != second.st_dev;
}

} // namespace mopsel::test
