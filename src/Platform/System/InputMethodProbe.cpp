// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/System/InputMethodProbe.h"

#include <sys/stat.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QVariantMap>

namespace mopsel::InputMethodProbe {

namespace {

// Finds out over D-Bus whether the current input source composes text. Fcitx5 is asked first on
// the session bus; if it gives no answer, the IBus address is taken from the environment or its
// file and IBus is asked on a private connection. Each question returns nothing when it could not
// be answered, which is different from an empty name. The name that comes back is then sorted into
// plain layout or composing engine.
const QString ibusConnectionName = QStringLiteral("mopsel-ibus");

std::optional<QString> fcitxInputMethod(std::chrono::milliseconds timeout)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    const QString service = QStringLiteral("org.fcitx.Fcitx5");
    // An installed but stopped Fcitx5 is started by the bus for any call to its name: asked only
    // when it runs, and never in a way that would start it.
    const QDBusConnectionInterface *names = bus.interface();
    // A failed query yields false here, so it is treated like a service that is not running.
    if (!names || !names->isServiceRegistered(service).value())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, QStringLiteral("/controller"), QStringLiteral("org.fcitx.Fcitx.Controller1"),
        QStringLiteral("CurrentInputMethod"));
    call.setAutoStartService(false);
    const QDBusMessage reply = bus.call(call, QDBus::Block, int(timeout.count()));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().constFirst().toString();
}

QString machineId()
{
    // The first file that opens decides. The trailing newline has to go, since the id becomes part
    // of a file name.
    for (const QString &path :
         { QStringLiteral("/etc/machine-id"), QStringLiteral("/var/lib/dbus/machine-id") }) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            return QString::fromLatin1(file.readAll()).trimmed();
    }
    return {};
}

QString ibusAddress()
{
    // An address in the environment is used as it is, and the file is then not looked at.
    const QString fromEnvironment = qEnvironmentVariable("IBUS_ADDRESS");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty())
        configHome = QDir::homePath() + u"/.config";
    QFile file(ibusAddressFile(configHome, machineId(), qEnvironmentVariable("DISPLAY")));
    // Only a regular file: opening a FIFO in its place would block.
    struct stat status = {};
    if (::stat(QFile::encodeName(file.fileName()).constData(), &status) != 0
        || !S_ISREG(status.st_mode) || !file.open(QIODevice::ReadOnly))
        return {};
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // Other lines are skipped. Only the 13 characters of the prefix are cut off, so equals
        // signs within the address remain: "IBUS_ADDRESS=unix:path=/x" gives "unix:path=/x".
        if (line.startsWith(u"IBUS_ADDRESS="))
            return line.mid(int(qstrlen("IBUS_ADDRESS=")));
    }
    return {};
}

std::optional<QString> ibusEngine(std::chrono::milliseconds timeout)
{
    const QString address = ibusAddress();
    if (address.isEmpty())
        return std::nullopt;
    QDBusConnection bus = QDBusConnection::connectToBus(address, ibusConnectionName);
    if (!bus.isConnected()) {
        // Qt keeps connections by name and hands back the existing one for a known name. A dead
        // connection must be dropped, or later calls would get it again instead of connecting
        // anew. A working one is kept and reused.
        QDBusConnection::disconnectFromBus(ibusConnectionName);
        return std::nullopt;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.IBus"), QStringLiteral("/org/freedesktop/IBus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.freedesktop.IBus") << QStringLiteral("GlobalEngine");
    call.setAutoStartService(false);
    const QDBusMessage reply = bus.call(call, QDBus::Block, int(timeout.count()));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    // An IBusEngineDesc: a structure of its type name, its attachments and the engine's name
    // first, wrapped in the property's variant.
    QVariant value = reply.arguments().constFirst();
    // Unwraps as many variant layers as there are, because the reply's own variant may hold
    // another.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    // Qt leaves a structure of no registered type as a QDBusArgument, so another type here means
    // the reply is not the expected description.
    if (value.userType() != qMetaTypeId<QDBusArgument>())
        return std::nullopt;
    const auto description = value.value<QDBusArgument>();
    QString typeName;
    QVariantMap attachments;
    QString name;
    description.beginStructure();
    // The fields must be read in the order they were sent; the two before the name are read just
    // to get past them. Whatever follows the name is ignored.
    description >> typeName >> attachments >> name;
    return name;
}

} // namespace

// "keyboard-us" and "xkb:us::eng" are layouts, "pinyin" is not.
bool isLayoutName(const QString &name)
{
    return name.isEmpty() || name.startsWith(u"keyboard-") || name.startsWith(u"xkb:");
}

QString ibusAddressFile(const QString &configHome, const QString &machineId,
                        const QString &display)
{
    // ":99.0" → host "unix", number "99"; "host:1" → host "host", number "1".
    const qsizetype colon = display.lastIndexOf(u':');
    // A colon at position 0 means no host was given, as in ":0". The last colon is the one that
    // counts, since a host may contain colons itself.
    QString host = colon > 0 ? display.left(colon) : QString();
    if (host.isEmpty())
        host = QStringLiteral("unix");
    QString number = colon >= 0 ? display.mid(colon + 1) : display;
    // Drops the screen, so ":0.0" and ":0" lead to the same file. With configHome "/c" and machine
    // id "abc" both give "/c/ibus/bus/abc-unix-0".
    number = number.section(u'.', 0, 0);
    return configHome + u"/ibus/bus/" + machineId + u'-' + host + u'-' + number;
}

// An answer from Fcitx5 settles the matter even when it names a plain layout; IBus is asked only
// when there was none. The calls block the calling thread and each gets the whole time-out, so
// with 150 ms the two together may wait about 300 ms.
bool isComposingEngineActive(std::chrono::milliseconds timeout)
{
    if (const std::optional<QString> method = fcitxInputMethod(timeout))
        return !isLayoutName(*method);
    if (const std::optional<QString> engine = ibusEngine(timeout))
        return !isLayoutName(*engine);
    return false;
}

} // namespace mopsel::InputMethodProbe
