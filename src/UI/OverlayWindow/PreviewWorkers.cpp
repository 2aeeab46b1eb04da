// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/PreviewWorkers.h"

namespace mopsel {

PreviewWorkers::PreviewWorkers()
{
    // Three at most: the preview in front, the file cards' snippets and a preview being replaced.
    m_pool.setMaxThreadCount(3);
    m_pool.setThreadPriority(QThread::NormalPriority);
    m_pool.setObjectName(QStringLiteral("mopsel-previews"));
}

PreviewWorkers::~PreviewWorkers()
{
    m_pool.waitForDone();
}

} // namespace mopsel
