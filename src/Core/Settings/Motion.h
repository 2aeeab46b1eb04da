// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QObject>
#include <QStringList>

#include "Core/Settings/DesktopSettingsWatcher.h"

namespace mopsel {

// Whether the desktop asks for less motion, and which colour scheme it prefers. Animations run
// only when the setting interfaceAnimations is on and reduceMotion() is false. Created once by
// the composition root (GUI thread), which calls startObservingAccessibility() at launch; views
// read it through the reference they are given. The desktop is read once at creation and then
// only after one of its settings files changed (DesktopSettingsWatcher, off the GUI thread).
class Motion final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Motion)

public:
    // Answers true when motion should be reduced, none when the desktop does not say. Given, it
    // replaces the desktop's answer (refresh() asks it again).
    using Reader = std::function<std::optional<bool>()>;

    // Where the desktop's settings come from: by default DesktopAppearance::read() and its value
    // files.
    struct DesktopSource
    {
        DesktopSettingsWatcher::Reader read;
        QStringList valueFiles;
        std::chrono::milliseconds quietPeriod = DesktopSettingsWatcher::defaultQuietPeriod;
    };

    explicit Motion(Reader reader = {}, QObject *parent = nullptr);
    explicit Motion(DesktopSource source, QObject *parent = nullptr);
    ~Motion() override;

    bool reduceMotion() const { return m_reduceMotion; }
    // The desktop's colour scheme as last read: true for dark, none when it does not say.
    std::optional<bool> prefersDark() const;

    // Watches the desktop's settings files and reads them again after they change.
    void startObservingAccessibility();

    // Asks the given reader again now.
    void refresh();

    // How many times the desktop was read since observing started.
    int desktopReadCount() const { return m_watcher.readCount(); }
    // The watch itself, whose checks tests follow.
    const DesktopSettingsWatcher &desktopWatcher() const { return m_watcher; }

Q_SIGNALS:
    void reduceMotionChanged(bool reduceMotion);
    // The desktop's colour scheme changed; the composition root re-applies the appearance.
    void desktopSettingsChanged();

private:
    void setReduceMotion(bool reduce);

    Reader m_reader;
    // The desktop as last read.
    DesktopAppearance::Snapshot m_snapshot;
    DesktopSettingsWatcher m_watcher;
    bool m_reduceMotion = false;
};

} // namespace mopsel
