// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Support/Logging.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include <sys/uio.h>
#include <syslog.h>
#include <unistd.h>

#include <systemd/sd-journal.h>

#include <QByteArray>
#include <QDir>
#include <QUrl>

#include "Core/Support/DebugFileLog.h"

Q_LOGGING_CATEGORY(lcClipboard, "mopsel.clipboard")
Q_LOGGING_CATEGORY(lcLink, "mopsel.link")
Q_LOGGING_CATEGORY(lcStorage, "mopsel.storage")
Q_LOGGING_CATEGORY(lcUi, "mopsel.ui")
Q_LOGGING_CATEGORY(lcPaste, "mopsel.paste")
Q_LOGGING_CATEGORY(lcEdit, "mopsel.edit")
Q_LOGGING_CATEGORY(lcBackup, "mopsel.backup")
Q_LOGGING_CATEGORY(lcHotkey, "mopsel.hotkey")
Q_LOGGING_CATEGORY(lcApp, "mopsel.app")

using namespace Qt::StringLiterals;

namespace mopsel::Logging {

namespace {

constexpr char journalSocket[] = "/run/systemd/journal/socket";

// Shared, so that a message on another thread that loaded it before uninstall() keeps it alive
// until that message is written, however soon its owner lets it go.
std::atomic<std::shared_ptr<DebugFileLog>> s_debugLog;
std::atomic<Sink> s_sink { Sink::StandardError };
std::atomic<bool> s_installed { false };
std::mutex s_stderrMutex;
// Set around the qCInfo call of notice(), so the handler can tell the two levels apart.
thread_local bool t_notice = false;

Level levelOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return Level::Debug;
    case QtInfoMsg:
        return t_notice ? Level::Notice : Level::Info;
    case QtWarningMsg:
        return Level::Warning;
    case QtCriticalMsg:
    case QtFatalMsg:
        return Level::Error;
    }
    return Level::Error;
}

void sendToJournal(int priority, const QByteArray &category, const QByteArray &message)
{
    const QByteArray fields[] = {
        "MESSAGE=" + message,
        "PRIORITY=" + QByteArray::number(priority),
        QByteArrayLiteral("SYSLOG_IDENTIFIER=mopsel"),
        QByteArrayLiteral("MOPSEL_SUBSYSTEM=com.kelvar.mopsel"),
        "MOPSEL_CATEGORY=" + category,
    };
    constexpr int count = static_cast<int>(std::size(fields));
    struct iovec vectors[count];
    for (int i = 0; i < count; ++i) {
        vectors[i].iov_base = const_cast<char *>(fields[i].constData());
        vectors[i].iov_len = static_cast<size_t>(fields[i].size());
    }
    sd_journal_sendv(vectors, count);
}

void sendToStandardError(Level level, const QByteArray &category, const QByteArray &message)
{
    const QByteArray line = "mopsel: [" + category + "] " + QByteArray(levelName(level).data())
        + ' ' + message + '\n';
    std::lock_guard lock(s_stderrMutex);
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
}

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &raw)
{
    const Level level = levelOf(type);
    QString message = sanitize(raw);
    QString category = categoryName(context.category);
    // The log names only the program's own categories: a message of Qt or another library is
    // the program's, and keeps its library's category in its text.
    if (!isOwnCategory(context.category)) {
        message = category + u": " + message;
        category = u"app"_s;
    }
    const std::shared_ptr<DebugFileLog> debugLog = s_debugLog.load();
    const bool debugMode = debugLog && debugLog->isEnabled();

    // The journal keeps debug and info lines only in debug mode, as the system log does.
    if (level >= Level::Notice || debugMode) {
        const QByteArray categoryBytes = category.toUtf8();
        const QByteArray messageBytes = message.toUtf8();
        if (s_sink.load() == Sink::Journal)
            sendToJournal(journalPriority(level), categoryBytes, messageBytes);
        else
            sendToStandardError(level, categoryBytes, messageBytes);
    }
    if (debugLog) {
        debugLog->append(category, QString(levelName(level)), message);
        // Qt aborts right after a fatal message: get its line onto the disk first.
        if (type == QtFatalMsg)
            debugLog->flush();
    }
}

} // namespace

QLatin1String levelName(Level level)
{
    switch (level) {
    case Level::Debug:
        return QLatin1String("DEBUG");
    case Level::Info:
        return QLatin1String("INFO");
    case Level::Notice:
        return QLatin1String("NOTICE");
    case Level::Warning:
        return QLatin1String("WARN");
    case Level::Error:
        return QLatin1String("ERROR");
    }
    return QLatin1String("ERROR");
}

int journalPriority(Level level)
{
    switch (level) {
    case Level::Debug:
        return LOG_DEBUG;
    case Level::Info:
        return LOG_INFO;
    case Level::Notice:
        return LOG_NOTICE;
    case Level::Warning:
    case Level::Error:
        return LOG_ERR;
    }
    return LOG_ERR;
}

QString sanitize(const QString &message)
{
    return sanitize(message, QDir::homePath());
}

QString sanitize(const QString &message, const QString &homePath)
{
    if (homePath.isEmpty() || homePath == u"/")
        return message;
    QString result = message;
    // The characters a URL path may hold unencoded.
    const QByteArray encoded = QUrl::toPercentEncoding(homePath, "!$&'()*+,;=:@/");
    if (!encoded.isEmpty())
        result.replace(u"file://"_s + QString::fromLatin1(encoded), u"file://~"_s);
    result.replace(u"file://"_s + homePath, u"file://~"_s);
    result.replace(homePath, u"~"_s);
    return result;
}

QString categoryName(const char *qtCategoryName)
{
    const QString name = QString::fromUtf8(qtCategoryName ? qtCategoryName : "default");
    if (name.startsWith(u"mopsel."))
        return name.mid(7);
    return name;
}

bool isOwnCategory(const char *qtCategoryName)
{
    return qtCategoryName && std::strncmp(qtCategoryName, "mopsel.", 7) == 0;
}

void notice(const QLoggingCategory &category, const QString &message)
{
    if (!category.isInfoEnabled())
        return;
    t_notice = true;
    QMessageLogger(nullptr, 0, nullptr, category.categoryName()).info().noquote() << message;
    t_notice = false;
}

void notice(const QLoggingCategory &(*category)(), const QString &message)
{
    notice(category(), message);
}

Sink chooseSink()
{
    if (qEnvironmentVariable("MOPSEL_LOG") == u"stderr")
        return Sink::StandardError;
    // sd_journal_send reports success even when nobody listens, so look for the socket itself.
    if (::access(journalSocket, W_OK) == 0)
        return Sink::Journal;
    return Sink::StandardError;
}

void install(std::shared_ptr<DebugFileLog> debugLog, Sink sink)
{
    s_debugLog.store(std::move(debugLog));
    s_sink.store(sink);
    if (!s_installed.exchange(true))
        qInstallMessageHandler(messageHandler);
}

void install(DebugFileLog *debugLog, Sink sink)
{
    // Not owned: the caller keeps it alive past uninstall() and every thread that might log.
    install(std::shared_ptr<DebugFileLog>(debugLog, [](DebugFileLog *) {}), sink);
}

void uninstall()
{
    if (s_installed.exchange(false))
        qInstallMessageHandler(nullptr);
    s_debugLog.store({});
}

} // namespace mopsel::Logging
