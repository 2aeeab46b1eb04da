// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Support/RuntimeModule.h"

#include <utility>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLibrary>
#include <QLoggingCategory>

namespace mopsel {

namespace {

// Function-local, so that a folder set while the process starts finds them made.
std::mutex &programFolderMutex()
{
    static std::mutex mutex;
    return mutex;
}

QString &programFolder()
{
    static QString folder;
    return folder;
}

using ModuleEntry = const void *(*)();

} // namespace

RuntimeModule::RuntimeModule(const Identity &identity, QStringList paths,
                             bool (*complete)(const void *))
    : m_identity(identity)
    , m_paths(paths.isEmpty() ? defaultPaths(QString::fromLatin1(identity.fileName))
                              : std::move(paths))
    , m_complete(complete)
{
}

// The library stays loaded: threads it started and its exit handlers outlive any one caller.
RuntimeModule::~RuntimeModule() = default;

QStringList RuntimeModule::defaultPaths(const QString &fileName)
{
    QString folder;
    {
        const std::lock_guard lock(programFolderMutex());
        folder = programFolder();
    }
    const QDir programDir(folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder);
    return {
        programDir.filePath(fileName),
        QDir::cleanPath(
            programDir.filePath(QString::fromLatin1(MOPSEL_MODULE_INSTALL_DIR) + u'/' + fileName)),
    };
}

void RuntimeModule::setProgramFolder(const QString &folder)
{
    const std::lock_guard lock(programFolderMutex());
    programFolder() = folder;
}

bool RuntimeModule::tried() const
{
    const std::lock_guard lock(m_mutex);
    return m_tried;
}

QString RuntimeModule::failure() const
{
    const std::lock_guard lock(m_mutex);
    return m_failure;
}

const void *RuntimeModule::load()
{
    const std::lock_guard lock(m_mutex);
    if (m_tried)
        return m_interface;
    m_tried = true;
    QElapsedTimer clock;
    clock.start();
    QStringList reasons;
    for (const QString &path : std::as_const(m_paths)) {
        if (!QFileInfo(path).isFile()) {
            reasons.append(path + u": not found");
            continue;
        }
        // An absolute file name, so the loader searches no path for it.
        QLibrary library(QFileInfo(path).absoluteFilePath());
        library.setLoadHints(QLibrary::PreventUnloadHint);
        QFunctionPointer entry = nullptr;
        if (library.load())
            entry = library.resolve(m_identity.entryPoint);
        if (!entry) {
            reasons.append(library.errorString());
            continue;
        }
        // Every module interface begins with its version.
        const void *moduleInterface = reinterpret_cast<ModuleEntry>(entry)();
        if (!moduleInterface || *static_cast<const int *>(moduleInterface) != m_identity.version
            || (m_complete && !m_complete(moduleInterface))) {
            reasons.append(path + u": a module of another version");
            continue;
        }
        m_interface = moduleInterface;
        // The libraries' load and their static initialisers: what the launch no longer pays.
        qCDebug(m_identity.category).nospace()
            << m_identity.fileName << " loaded in " << clock.nsecsElapsed() / 1000000 << " ms";
        return m_interface;
    }
    m_failure = reasons.join(u"; ");
    qCWarning(m_identity.category).noquote()
        << QString::fromLatin1(m_identity.unavailableMessage) << m_failure;
    return nullptr;
}

} // namespace mopsel
