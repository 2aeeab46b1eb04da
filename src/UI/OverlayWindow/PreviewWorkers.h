// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QThreadPool>

namespace mopsel {

// The previews' own workers: loading, decoding, rendering and highlighting of what a preview
// shows run here, never on the GUI thread. Owned by the composition root and handed to every
// preview by reference; the destructor waits for the work in flight.
class PreviewWorkers final
{
    Q_DISABLE_COPY_MOVE(PreviewWorkers)

public:
    PreviewWorkers();
    ~PreviewWorkers();

    QThreadPool &pool() { return m_pool; }

private:
    QThreadPool m_pool;
};

} // namespace mopsel
