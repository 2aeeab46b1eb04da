// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>

namespace mopsel::test {

// Collects the messages of one logging category (all levels enabled) while it lives.
class LogCapture
{
public:
    struct Line
    {
        QtMsgType type;
        QString message;
    };

    // The categories are const objects behind functions; switching their levels is what Qt's
    // own filter rules do too.
    explicit LogCapture(const QLoggingCategory &category);
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    const QList<Line> &lines() const { return m_lines; }
    QStringList messages(QtMsgType type) const;

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);

    QLoggingCategory &m_category;
    QByteArray m_categoryName;
    bool m_wasEnabled[4];
    QtMessageHandler m_previous;
    QList<Line> m_lines;
};

} // namespace mopsel::test
