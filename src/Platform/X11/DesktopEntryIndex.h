// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QFileSystemWatcher>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "Platform/WindowSystem.h"

namespace mopsel {

// Maps a window class to the application's desktop entry, so that an application has the same
// identity wherever Mopsel names it. Entries are read from the "applications" folders of the XDG
// data directories on first use, and again on the first lookup after one of those folders changed
// (an install or removal). Answers are kept until then, those for classes without an entry too, so
// a window without a desktop file costs no reading of the folders. GUI thread (the folder watch
// reports through its event loop).
class DesktopEntryIndex
{
public:
    // The applications folders in precedence order; by default from XDG_DATA_HOME and
    // XDG_DATA_DIRS.
    explicit DesktopEntryIndex(QStringList applicationDirs = defaultApplicationDirs());

    // The identity of a window whose WM_CLASS is (instance, windowClass).
    AppIdentity resolve(const QString &instance, const QString &windowClass);

    // The Icon= value (a theme icon name or an absolute path; empty when the entry names none)
    // of the application whose desktop-file id is `desktopId`; nothing when no such
    // application is indexed. The folders are read again only after they changed, as for resolve().
    std::optional<QString> iconName(const QString &desktopId);

    // The entry's Name in the first of `nameLocales` it has one for ("zh_TW"), else its plain
    // Name; nothing when no application with that desktop-file id is indexed.
    std::optional<QString> applicationName(const QString &desktopId,
                                           const QStringList &nameLocales);
    // The same for an identity resolve() gave; its own name when it has no entry.
    QString nameFor(const AppIdentity &identity, const QStringList &nameLocales);

    static QStringList defaultApplicationDirs();

    // How many times the folders were read.
    int scanCount() const { return m_scanCount; }

private:
    struct Entry
    {
        QString id;
        QString name;
        QString startupWMClass;
        QString icon;
        QString plainName;
        QHash<QString, QString> namesByLocale;
    };

    static QString nameIn(const Entry &entry, const QStringList &nameLocales);

    void scan();
    // Watches each folder read and the nearest existing parent of each missing one.
    void watchFolders(const QStringList &folders);
    const Entry *find(const QString &instance, const QString &windowClass) const;
    const Entry *findById(const QString &desktopId) const;

    QStringList m_dirs;
    QList<Entry> m_entries;
    // Every answer given since the last reading, found or not.
    QHash<QString, AppIdentity> m_resolved;
    bool m_isStale = true;
    int m_scanCount = 0;
    QFileSystemWatcher m_watcher;
};

} // namespace mopsel
