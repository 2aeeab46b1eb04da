// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QFileSystemWatcher>
#include <QObject>

namespace mopsel {

// Whether the desktop asks for less motion. Animations run only when the setting
// interfaceAnimations is on and reduceMotion() is false. Created once by the composition root
// (GUI thread), which calls startObservingAccessibility() at launch; views read it through the
// reference they are given.
class Motion final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Motion)

public:
    // Answers true when motion should be reduced, none when the desktop does not say. The
    // default reads the desktop through DesktopAppearance.
    using Reader = std::function<std::optional<bool>()>;

    explicit Motion(Reader reader = {}, QObject *parent = nullptr);
    ~Motion() override;

    bool reduceMotion() const { return m_reduceMotion; }

    // Watches the desktop's settings files and reads the option again when they change.
    void startObservingAccessibility();

    // Reads the option again now (also what a change of the watched files does).
    void refresh();

Q_SIGNALS:
    void reduceMotionChanged(bool reduceMotion);
    // Any watched desktop setting changed; the composition root re-applies the appearance.
    void desktopSettingsChanged();

private:
    Reader m_reader;
    bool m_reduceMotion = false;
    QFileSystemWatcher m_watcher;
};

} // namespace mopsel
