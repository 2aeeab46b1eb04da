// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/LogCapture.h"

#include <algorithm>
#include <atomic>

#include <QMutexLocker>
#include <QTest>

namespace mopsel::test {

namespace {
// Diverts Qt's process-wide log messages into the list of one capture. The static handler has no
// object of its own, so it finds the capture through this pointer, which the constructors set
// before they install the handler. Matching messages are appended under the capture's mutex and
// the others go to the handler that was there before. The queries work on copies of the list, so a
// test can ask while other threads log. stop(), also run by the destructor, puts the earlier
// handler and any switched levels back.
std::atomic<LogCapture *> s_active = nullptr;
constexpr QtMsgType kinds[] = { QtDebugMsg, QtInfoMsg, QtWarningMsg, QtCriticalMsg };

// Gives the types a rank that can be compared: the raw value of QtInfoMsg is 4, above QtFatalMsg
// at 3.
int severity(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return 0;
    case QtInfoMsg:
        return 1;
    case QtWarningMsg:
        return 2;
    case QtCriticalMsg:
        return 3;
    case QtFatalMsg:
        return 4;
    }
    return 4;
}
} // namespace

LogCapture::LogCapture()
{
    Q_ASSERT(!s_active);
    s_active = this;
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::LogCapture(const char *category)
    : m_categoryName(category)
{
    Q_ASSERT(!s_active);
    s_active = this;
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::LogCapture(const QLoggingCategory &category)
    : m_category(const_cast<QLoggingCategory *>(&category))
    , m_categoryName(category.categoryName())
{
    // The old state of each level is read before the level is forced on, and stop() writes it back
    // by the same index into `kinds`.
    for (int i = 0; i < 4; ++i) {
        m_wasEnabled[i] = m_category->isEnabled(kinds[i]);
        m_category->setEnabled(kinds[i], true);
    }
    Q_ASSERT(!s_active);
    s_active = this;
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    stop();
}

void LogCapture::stop()
{
    // Makes a second call harmless, such as the destructor's after an explicit stop(), which must
    // not undo a capture begun since.
    if (s_active != this)
        return;
    // The earlier handler returns before the pointer is cleared; the other way round, messages
    // logged in between would reach handler() with no capture and be lost.
    qInstallMessageHandler(m_previous);
    s_active = nullptr;
    if (m_category) {
        for (int i = 0; i < 4; ++i)
            m_category->setEnabled(kinds[i], m_wasEnabled[i]);
    }
}

void LogCapture::clear()
{
    QMutexLocker lock(&m_mutex);
    m_lines.clear();
}

QList<LogCapture::Line> LogCapture::lines() const
{
    QMutexLocker lock(&m_mutex);
    return m_lines;
}

QStringList LogCapture::messages() const
{
    QStringList result;
    for (const Line &line : lines())
        result.append(line.message);
    return result;
}

QStringList LogCapture::messages(QtMsgType type) const
{
    QStringList result;
    for (const Line &line : lines()) {
        if (line.type == type)
            result.append(line.message);
    }
    return result;
}

bool LogCapture::contains(const QString &part) const
{
    // One named copy, so that begin() and end() belong to the same list.
    const QList<Line> all = lines();
    return std::any_of(all.begin(), all.end(),
                       [&](const Line &line) { return line.message.contains(part); });
}

QStringList LogCapture::messagesWith(const QString &part) const
{
    QStringList result;
    for (const Line &line : lines()) {
        if (line.message.contains(part))
            result.append(line.message);
    }
    return result;
}

qsizetype LogCapture::count(const QString &part) const
{
    // Counts messages, not occurrences: a message that holds `part` twice counts once.
    return messagesWith(part).size();
}

bool LogCapture::containsStart(const QString &start) const
{
    const QList<Line> all = lines();
    return std::any_of(all.begin(), all.end(),
                       [&](const Line &line) { return line.message.startsWith(start); });
}

bool LogCapture::containsExactly(QtMsgType type, const QString &message) const
{
    const QList<Line> all = lines();
    return std::any_of(all.begin(), all.end(), [&](const Line &line) {
        return line.type == type && line.message == message;
    });
}

qsizetype LogCapture::countAtLeast(QtMsgType level) const
{
    const QList<Line> all = lines();
    return std::count_if(all.begin(), all.end(),
                         [&](const Line &line) { return severity(line.type) >= severity(level); });
}

QStringList LogCapture::categorized(QtMsgType least, const QString &categoryPrefix) const
{
    QStringList result;
    for (const Line &line : lines()) {
        if (severity(line.type) >= severity(least) && line.category.startsWith(categoryPrefix))
            result.append(line.category + u": " + line.message);
    }
    return result;
}

QString LogCapture::text() const
{
    return messages().join(u'\n');
}

bool LogCapture::waitFor(const QString &part, int timeoutMs) const
{
    // Messages captured before the call count too, so the wait may end at once.
    return QTest::qWaitFor([&] { return contains(part); }, timeoutMs);
}

bool LogCapture::waitForCount(const QString &part, qsizetype wanted, int timeoutMs) const
{
    return QTest::qWaitFor([&] { return count(part) >= wanted; }, timeoutMs);
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Read once, so the check and the uses below see the same pointer.
    LogCapture *active = s_active;
    if (!active)
        return;
    // An empty name takes every category. The context's category may be null, so it is tested
    // before the comparison.
    if (active->m_categoryName.isEmpty()
        || (context.category && active->m_categoryName == context.category)) {
        QMutexLocker lock(&active->m_mutex);
        active->m_lines.append({ type, QString::fromLatin1(context.category), message });
    } else if (active->m_previous) {
        active->m_previous(type, context, message);
    }
}

} // namespace mopsel::test
