// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include <QtGlobal>

#include "Platform/Pasteboard.h"

class QObject;

namespace mopsel::x11 {

// Reads the CLIPBOARD selection of other programs on a thread of its own, through an X
// connection of its own, so that no GUI thread waits while an owner hands over a large content
// or does not answer at all. Runs the pasteboard's read tasks one after another; each task's
// answer is posted to the given context object's thread. Created by X11Pasteboard, which it
// outlives never: destroying it ends the reading in progress and waits for its thread.
//
// A reading gives nothing for a format whose transfer (plain or incremental) exceeds MaxBytes,
// makes no progress for Timeout, or is overtaken by a new owner of the clipboard: the change
// that replaced it is read next.
class X11SelectionReader final
{
public:
    // As large as the largest attachment the program reads back.
    static constexpr qint64 MaxBytes = qint64(256) * 1024 * 1024;
    static constexpr std::chrono::milliseconds Timeout { 5000 };

    X11SelectionReader();
    ~X11SelectionReader();
    X11SelectionReader(const X11SelectionReader &) = delete;
    X11SelectionReader &operator=(const X11SelectionReader &) = delete;

    // Whether the reader has its own connection to the display; without one every reading
    // finds an empty clipboard.
    bool isConnected() const;

    // `context` must outlive this reader. `owner`, when given, is the window that owned the
    // clipboard when the task was made: a reading that finds another owner finds nothing.
    void submit(Pasteboard::ReadTask task, QObject *context,
                std::optional<quint32> owner = std::nullopt);

private:
    class Worker;
    std::unique_ptr<Worker> m_worker;
};

} // namespace mopsel::x11
