// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/LogCapture.h"

#include <algorithm>
#include <atomic>

#include <QMutexLocker>
#include <QTest>

namespace mopsel::test {

namespace {
std::atomic<LogCapture *> s_active = nullptr;
constexpr QtMsgType kinds[] = { QtDebugMsg, QtInfoMsg, QtWarningMsg, QtCriticalMsg };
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
    qInstallMessageHandler(m_previous);
    s_active = nullptr;
    if (m_category) {
        for (int i = 0; i < 4; ++i)
            m_category->setEnabled(kinds[i], m_wasEnabled[i]);
    }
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
    const QList<Line> all = lines();
    return std::any_of(all.begin(), all.end(),
                       [&](const Line &line) { return line.message.contains(part); });
}

bool LogCapture::waitFor(const QString &part, int timeoutMs) const
{
    return QTest::qWaitFor([&] { return contains(part); }, timeoutMs);
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    LogCapture *active = s_active;
    if (!active)
        return;
    if (active->m_categoryName.isEmpty()
        || (context.category && active->m_categoryName == context.category)) {
        QMutexLocker lock(&active->m_mutex);
        active->m_lines.append({ type, QString::fromLatin1(context.category), message });
    } else if (active->m_previous) {
        active->m_previous(type, context, message);
    }
}

} // namespace mopsel::test
