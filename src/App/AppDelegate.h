// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

namespace mopsel {

// The composition root: creates the long-lived objects in their launch order, wires them and
// tears them down in reverse. Lives on the GUI thread for the whole run.
class AppDelegate final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppDelegate)

public:
    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    // Runs the launch steps; false when the program cannot run and should exit.
    bool start();
};

} // namespace mopsel
