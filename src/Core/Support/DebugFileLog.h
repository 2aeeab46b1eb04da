// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace mopsel {

// The opt-in record on disk of everything the program logs: while enabled, every message is
// appended as one line to an hourly file "mopsel-debug-yyyyMMddHH.log" in its folder
// (normally "debug-logs" in the data folder); ".log" files older than 24 hours are deleted.
// Nothing here ever reports a failure: a line that cannot be written is lost.
//
// Thread-safe: any thread may call append(), setEnabled() and currentLogFiles(). The on/off
// flag is read under a mutex on the caller's thread (with the time stamp); all file work runs
// on one serial worker thread. Created once by the composition root, which
// flushes it as the last step of quitting.
class DebugFileLog final
{
public:
    // The source of "now"; tests feed a fixed clock to cross hours and the 24-hour cut-off.
    using Clock = std::function<QDateTime()>;

    explicit DebugFileLog(QString folder, Clock clock = {});
    ~DebugFileLog();
    DebugFileLog(const DebugFileLog &) = delete;
    DebugFileLog &operator=(const DebugFileLog &) = delete;

    // $XDG_DATA_HOME/Mopsel/debug-logs
    static QString defaultFolder();

    QString folder() const { return m_folder; }

    // Switching on queues an age-out pass and then the line "debug mode enabled (file logging
    // on)"; switching off writes "debug mode disabled" before the flag drops. Setting the
    // current state does nothing.
    void setEnabled(bool enabled);
    bool isEnabled() const;

    // Hands over one message; returns at once. Dropped unless enabled.
    void append(const QString &category, const QString &level, const QString &message);

    // Queues one age-out pass (whether or not logging is on).
    void cleanupOnLaunch();

    // Absolute paths of the ".log" files of the folder, newest first; files without a readable
    // modification time last. Runs on the caller's thread.
    QStringList currentLogFiles() const;

    // Writes out everything queued so far and closes the file; blocks until done. Must not be
    // called from the worker.
    void flush();

    // The file name of the hour that holds the given moment (local time).
    static QString fileNameFor(const QDateTime &moment);
    // One line as written to the file, line feed included.
    static QByteArray formatLine(const QDateTime &moment, const QString &category,
                                 const QString &level, const QString &message);

private:
    void post(std::function<void()> job);
    void runWorker();
    void writeLine(const QDateTime &now, const QString &category, const QString &level,
                   const QString &message);
    void cleanup();
    void closeFile();
    QDateTime now() const;

    const QString m_folder;
    const Clock m_clock;

    mutable std::mutex m_flagMutex;
    bool m_enabled = false;

    std::mutex m_queueMutex;
    std::condition_variable m_queueCondition;
    std::deque<std::function<void()>> m_queue;
    bool m_stopping = false;
    std::thread m_worker;

    // Touched only on the worker.
    int m_fd = -1;
    QString m_currentHourStamp;
};

} // namespace mopsel
