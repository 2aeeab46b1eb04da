// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include <QString>

class QLockFile;

namespace mopsel {

// One running Mopsel per user session: a lock file in the session's runtime folder
// ($XDG_RUNTIME_DIR), held for the life of the process. The lock records the holder's process
// id, so a lock left by a process that died is taken over. GUI thread.
class SingleInstance final
{
public:
    explicit SingleInstance(QString lockPath = defaultLockPath());
    ~SingleInstance();
    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    // "mopsel.lock" in $XDG_RUNTIME_DIR (Qt's runtime location, which falls back to a private
    // per-user folder when the variable is not set).
    static QString defaultLockPath();

    // True when this process now holds the lock (or held it already).
    bool tryAcquire();
    bool isHeld() const { return m_held; }
    // The process id recorded by the instance that holds the lock; 0 when unknown.
    qint64 holderPid() const;
    const QString &lockPath() const { return m_path; }

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    bool m_held = false;
};

} // namespace mopsel
