// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QLoggingCategory>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace mopsel::test {

// Collects the log messages of one category (or of all) while it lives; messages of other
// categories go on to the handler before it. Messages may come from any thread. One at a time.
class LogCapture
{
public:
    struct Line
    {
        QtMsgType type;
        QString category;
        QString message;
    };

    // Every category.
    LogCapture();
    // One category by its name, at the levels it has.
    explicit LogCapture(const char *category);
    // One category with all its levels on. The categories are const objects behind functions;
    // switching their levels is what Qt's own filter rules do too.
    explicit LogCapture(const QLoggingCategory &category);
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QList<Line> lines() const;
    // The messages, of one level or of all.
    QStringList messages() const;
    QStringList messages(QtMsgType type) const;
    // The messages that hold `part`, and how many they are.
    QStringList messagesWith(const QString &part) const;
    qsizetype count(const QString &part) const;
    // Whether a message holds `part`.
    bool contains(const QString &part) const;
    // Whether a message begins with `start`.
    bool containsStart(const QString &start) const;
    // Whether a message of level `type` reads exactly `message`.
    bool containsExactly(QtMsgType type, const QString &message) const;
    // How many messages are of `level` or more severe (debug < info < warning < critical;
    // QtMsgType's own values are not in that order).
    qsizetype countAtLeast(QtMsgType level) const;
    // "category: message" for the messages of `least` or more severe whose category begins
    // with `categoryPrefix` (every category when empty).
    QStringList categorized(QtMsgType least = QtDebugMsg, const QString &categoryPrefix = {}) const;
    // Every message, one a line, for a failure's report.
    QString text() const;
    // Waits (running events) until a message holds `part`.
    bool waitFor(const QString &part, int timeoutMs = 10000) const;
    // Waits (running events) until `count` messages hold `part`.
    bool waitForCount(const QString &part, qsizetype count, int timeoutMs = 10000) const;

    // Forgets the messages so far.
    void clear();
    // Stops capturing before the end of the capture's life; the messages stay.
    void stop();

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);

    QLoggingCategory *m_category = nullptr;
    QByteArray m_categoryName;
    bool m_wasEnabled[4] = {};
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QList<Line> m_lines;
};

} // namespace mopsel::test
