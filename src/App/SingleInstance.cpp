// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/SingleInstance.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

namespace mopsel {

SingleInstance::SingleInstance(QString lockPath)
    : m_path(std::move(lockPath))
    , m_lock(std::make_unique<QLockFile>(m_path))
{
    // A running instance holds the lock for days: only a dead holder makes it stale, never age.
    m_lock->setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultLockPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder + QStringLiteral("/mopsel.lock");
}

bool SingleInstance::tryAcquire()
{
    if (!m_held)
        m_held = m_lock->tryLock(0);
    return m_held;
}

qint64 SingleInstance::holderPid() const
{
    qint64 pid = 0;
    QString hostname;
    QString appname;
    if (!m_lock->getLockInfo(&pid, &hostname, &appname))
        return 0;
    return pid;
}

} // namespace mopsel
