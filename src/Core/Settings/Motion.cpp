// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Settings/Motion.h"

#include <utility>

namespace mopsel {

namespace {

// Answers questions about motion and colour scheme from the last desktop snapshot. The first one
// is read while constructing, on the caller's thread; later ones arrive from the watcher once
// startObservingAccessibility() was called. A reader given by the caller takes over the motion
// answer, and then only refresh() changes it.
Motion::DesktopSource desktopSource()
{
    return { .read = &DesktopAppearance::read,
             .valueFiles = DesktopAppearance::valueFiles(),
             .quietPeriod = DesktopSettingsWatcher::defaultQuietPeriod };
}

} // namespace

// A given reader leads to an empty source, so the desktop is neither read nor watched.
Motion::Motion(Reader reader, QObject *parent)
    : Motion(reader ? DesktopSource { .read = {}, .valueFiles = {}, .quietPeriod = {} }
                    : desktopSource(),
             parent)
{
    if (!reader)
        return;
    m_reader = std::move(reader);
    m_reduceMotion = m_reader().value_or(false);
}

// m_snapshot is declared before m_watcher and so initialised first; the other order would call
// source.read after it was moved away.
Motion::Motion(DesktopSource source, QObject *parent)
    : QObject(parent)
    , m_snapshot(source.read ? source.read() : DesktopAppearance::Snapshot())
    , m_watcher(std::move(source.read), std::move(source.valueFiles), source.quietPeriod)
{
    m_reduceMotion = DesktopAppearance::reduceMotion(m_snapshot).value_or(false);
    connect(&m_watcher, &DesktopSettingsWatcher::snapshotChanged, this,
            [this](const DesktopAppearance::Snapshot &snapshot) {
                // Must be asked before m_snapshot is replaced, since prefersDark() answers from
                // it.
                const std::optional<bool> darkBefore = prefersDark();
                m_snapshot = snapshot;
                if (!m_reader)
                    setReduceMotion(DesktopAppearance::reduceMotion(snapshot).value_or(false));
                if (prefersDark() != darkBefore)
                    Q_EMIT desktopSettingsChanged();
            });
}

Motion::~Motion() = default;

std::optional<bool> Motion::prefersDark() const
{
    return DesktopAppearance::prefersDark(m_snapshot);
}

void Motion::startObservingAccessibility()
{
    m_watcher.start(m_snapshot);
}

void Motion::refresh()
{
    if (m_reader)
        setReduceMotion(m_reader().value_or(false));
}

void Motion::setReduceMotion(bool reduce)
{
    if (reduce == m_reduceMotion)
        return;
    m_reduceMotion = reduce;
    Q_EMIT reduceMotionChanged(reduce);
}

} // namespace mopsel
