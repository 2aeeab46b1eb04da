// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Settings/Motion.h"

#include <utility>

#include <QDir>

#include "Core/Settings/DesktopAppearance.h"

namespace mopsel {

Motion::Motion(Reader reader, QObject *parent)
    : QObject(parent)
    , m_reader(std::move(reader))
{
    if (!m_reader)
        m_reader = [] { return DesktopAppearance::reduceMotion(DesktopAppearance::read()); };
    m_reduceMotion = m_reader().value_or(false);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        refresh();
        Q_EMIT desktopSettingsChanged();
    });
}

Motion::~Motion() = default;

void Motion::startObservingAccessibility()
{
    for (const QString &folder : DesktopAppearance::watchedFolders()) {
        if (QDir(folder).exists() && !m_watcher.directories().contains(folder))
            m_watcher.addPath(folder);
    }
}

void Motion::refresh()
{
    const bool reduce = m_reader().value_or(false);
    if (reduce == m_reduceMotion)
        return;
    m_reduceMotion = reduce;
    Q_EMIT reduceMotionChanged(reduce);
}

} // namespace mopsel
