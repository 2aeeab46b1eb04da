// SPDX-License-Identifier: GPL-3.0-or-later
#include "LogCapture.h"

#include <QStringList>

namespace mopsel::test {

namespace {
// Routes Qt's process-wide message handler into the active LogCapture. The handler is a static
// function without user data, so it finds its instance through s_active, which is set before the
// handler is installed and cleared after the previous one is back. The category's level switches
// are saved first and restored last.
LogCapture *s_active = nullptr;
constexpr QtMsgType kinds[] = { QtDebugMsg, QtInfoMsg, QtWarningMsg, QtCriticalMsg };
} // namespace

LogCapture::LogCapture(const QLoggingCategory &category)
    : m_category(const_cast<QLoggingCategory &>(category))
    , m_categoryName(category.categoryName())
{
    for (int i = 0; i < 4; ++i) {
        m_wasEnabled[i] = m_category.isEnabled(kinds[i]);
        m_category.setEnabled(kinds[i], true);
    }
    s_active = this;
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    s_active = nullptr;
    for (int i = 0; i < 4; ++i)
        m_category.setEnabled(kinds[i], m_wasEnabled[i]);
}

QStringList LogCapture::messages(QtMsgType type) const
{
    QStringList result;
    for (const Line &line : m_lines) {
        if (line.type == type)
            result.append(line.message);
    }
    return result;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Other categories' messages are dropped, not passed on to m_previous.
    if (s_active && context.category && s_active->m_categoryName == context.category)
        s_active->m_lines.append({ type, message });
}

} // namespace mopsel::test
