// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "Platform/System/RunMarker.h"

namespace mopsel {

// What the start-up does about crashes before anything else can crash: it accounts for how the
// last run ended (a marker left behind means an end without quitting and without a report, which
// is logged once and is not a crash of the program), keeps only the newest reports, installs the
// crash handler and marks this run as running. end() is the last step of every deliberate end.
// Created once the single-instance lock is held, so no other run of ours is alive. GUI thread.
class CrashReporting final
{
public:
    struct Options
    {
        QString dataFolder;
        QString version;
        bool installHandler = true;
    };

    explicit CrashReporting(const Options &options);
    ~CrashReporting();
    CrashReporting(const CrashReporting &) = delete;
    CrashReporting &operator=(const CrashReporting &) = delete;

    const QString &reportsFolder() const { return m_reportsFolder; }
    bool isHandlerInstalled() const { return m_handlerInstalled; }

    // This run ends on purpose: the marker goes.
    void end();

private:
    QString m_reportsFolder;
    RunMarker m_marker;
    bool m_handlerInstalled = false;
};

} // namespace mopsel
