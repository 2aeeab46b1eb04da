// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "Platform/WindowSystem.h"

namespace mopsel {

// Maps a window class to the application's desktop entry, so that an application has the same
// identity wherever Mopsel names it. Entries are read from the "applications" folders of the XDG
// data directories on first use and again when a class is not found (new installs), at most every
// minute.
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
    // application is indexed. A miss reads the folders again under the same rule as resolve().
    std::optional<QString> iconName(const QString &desktopId);

    static QStringList defaultApplicationDirs();

private:
    struct Entry
    {
        QString id;
        QString name;
        QString startupWMClass;
        QString icon;
    };

    void scan();
    const Entry *find(const QString &instance, const QString &windowClass) const;
    const Entry *findById(const QString &desktopId) const;

    QStringList m_dirs;
    QList<Entry> m_entries;
    QHash<QString, AppIdentity> m_resolved;
    QElapsedTimer m_sinceScan;
};

} // namespace mopsel
