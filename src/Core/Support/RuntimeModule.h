// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <mutex>

#include <QString>
#include <QStringList>

class QLoggingCategory;

namespace mopsel {

// A part of the program built as a shared module of its own, so that the heavy libraries it
// links (the browser engine, the recognition and image libraries) are mapped only when a feature
// first needs them instead of at every launch.
//
// The module is looked for only in fixed places (beside the program in the build tree, then the
// installed library folder), never on a search path. Its one exported function returns a pointer
// to its interface: a standard-layout struct whose first member is the `int` version, so that a
// stale module left beside a newer program is refused. The first call of load() tries the files
// in order; the answer, found or not, holds for the rest of the run (a loaded module is never
// unloaded) and a failure is logged once, with every file tried and why it was refused. Any
// thread: a call made while another thread is loading waits for it.
class RuntimeModule final
{
    Q_DISABLE_COPY_MOVE(RuntimeModule)

public:
    struct Identity
    {
        // The module's file name, e.g. "mopsel-web.so".
        const char *fileName;
        // The exported `const Interface *name()`.
        const char *entryPoint;
        int version;
        // The start of the warning logged when the module cannot be loaded ("web previews are
        // unavailable, the web preview module did not load:"); the reasons follow it.
        const char *unavailableMessage;
        const QLoggingCategory &(*category)();
    };

    // `complete` may refuse an interface of the right version that lacks an entry.
    explicit RuntimeModule(const Identity &identity, QStringList paths = {},
                           bool (*complete)(const void *interface) = nullptr);
    ~RuntimeModule();

    // The module's interface, loaded on the first call; nullptr when it could not be loaded.
    const void *load();

    // Whether load() has been called, and why it failed (empty while untried or after success).
    bool tried() const;
    QString failure() const;

    // The files tried for a module of this name: beside the program, then the installed library
    // folder as seen from the program's folder.
    static QStringList defaultPaths(const QString &fileName);
    // Where "beside the program" means for defaultPaths(). Tests run from folders of their own
    // and point it at the built program's folder; empty means the running program's folder.
    static void setProgramFolder(const QString &folder);

private:
    const Identity m_identity;
    QStringList m_paths;
    bool (*m_complete)(const void *);
    mutable std::mutex m_mutex;
    bool m_tried = false;
    const void *m_interface = nullptr;
    QString m_failure;
};

} // namespace mopsel
