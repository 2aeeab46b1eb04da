// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QDateTime>
#include <QString>

namespace mopsel {

// The marker of a running program: a file "running" (0600) in the crash-reports folder, holding
// the process id, the start time (UTC) and the version. Written at start once the single-instance
// lock is held; every deliberate end removes it as its last step, and the crash handler removes
// it once its report is written. So a marker found at start was left by a run that ended without
// either: killed, out of memory, a power loss, a session torn down. GUI thread only.
class RunMarker final
{
public:
    // What a marker left by an earlier run says.
    struct Leftover
    {
        qint64 pid = 0;
        QDateTime startedAt; // invalid when unreadable
    };

    static constexpr const char *fileName = "running";

    explicit RunMarker(QString folder);

    const QString &path() const { return m_path; }

    // Reads and removes a marker that is there now. Nothing when there is none.
    std::optional<Leftover> takeLeftover() const;
    // Writes this run's marker. False when it cannot be written.
    bool write(qint64 pid, const QDateTime &startedAt, const QString &version) const;
    void remove() const;

private:
    QString m_path;
};

} // namespace mopsel
