// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>

#include <QString>

namespace mopsel {

// One running Mopsel per user session and per data folder: an advisory lock (flock) on a file in
// the session's runtime folder ($XDG_RUNTIME_DIR), and another inside the data folder, each held
// for the life of the process. Two logins, or a start without $XDG_RUNTIME_DIR, have runtime
// folders of their own; the lock in the data folder keeps them off one database all the same. The
// kernel drops the lock when its holder dies, so whatever the file holds (a dead process's id,
// nothing, random bytes, the lock of an older build) never keeps a start out; only a live holder
// does. The holder writes its process id into the file for the log of a refused start. GUI thread.
//
// The holder of the session's lock also listens on a local socket beside it (its channel): a
// second start of the same session asks the running one there to show its panel, and ends. The
// channel stays open for the whole run whatever connects to it: a connection that sends no line
// within a short time is closed, only a few are held at once (a new one closes the oldest), and a
// connection that cannot be taken for want of descriptors waits in the socket's queue while the
// channel tries again, in place of closing the channel for the rest of the session.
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
    // "mopsel.lock" in the data folder.
    static QString dataFolderLockPath(const QString &dataFolder);

    // True when this process now holds the lock (or held it already).
    bool tryAcquire();
    bool isHeld() const { return m_fd >= 0; }
    // Whether the last tryAcquire() failed because another process holds the lock (and not
    // because the file could not be opened at all).
    bool isHeldElsewhere() const { return m_heldElsewhere; }
    // After the lock's file was removed (its folder deleted while the program ran): the lock of
    // the removed file guards nothing, so it is let go and a new file at the path is locked.
    bool retake();
    // The process id recorded by the instance that holds the lock; 0 when unknown.
    qint64 holderPid() const;
    const QString &lockPath() const { return m_path; }

    // While the lock is held: listens on the channel; `onShowPanel` runs on the GUI thread for
    // each request of another start of this user. False (and logged) when the channel cannot
    // be opened; the lock holds all the same.
    bool listen(std::function<void()> onShowPanel);

    // How long a connection may stay without sending its line, and how many are held at once.
    static constexpr int channelIdleLimitMs = 2000;
    static constexpr int channelConnectionLimit = 8;
    // How soon a channel that could not take a connection (no descriptor left) or lost its
    // socket tries again.
    static constexpr int channelRetryMs = 1000;
    // A start that found the lock held: asks the holder to show its panel, waiting a few
    // seconds for its channel, which it opens right after taking the lock. True once the
    // holder confirmed the request.
    bool askToShowPanel() const;

private:
    class Channel;

    // "mopsel.socket" in the lock's folder.
    QString channelPath() const;

    void release();

    QString m_path;
    int m_fd = -1;
    // Only a regular file made or taken over for the lock is removed again; a folder or another
    // kind of file found at the path is locked as it is and left in place.
    bool m_removeOnRelease = false;
    bool m_heldElsewhere = false;
    std::unique_ptr<Channel> m_channel;
};

} // namespace mopsel
