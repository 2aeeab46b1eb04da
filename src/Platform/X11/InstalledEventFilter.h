// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

namespace mopsel::x11 {

// Keeps a native event filter installed on the application for as long as it lives, so that no
// path installs without removing. The filter must outlive it; the removal is skipped when the
// application has already gone. Held in a std::optional where the filter starts and stops
// listening during its life. GUI thread.
class InstalledEventFilter final
{
    Q_DISABLE_COPY_MOVE(InstalledEventFilter)

public:
    explicit InstalledEventFilter(QAbstractNativeEventFilter *filter)
        : m_filter(filter)
    {
        QCoreApplication::instance()->installNativeEventFilter(m_filter);
    }
    ~InstalledEventFilter()
    {
        if (QCoreApplication *application = QCoreApplication::instance())
            application->removeNativeEventFilter(m_filter);
    }

private:
    QAbstractNativeEventFilter *m_filter;
};

} // namespace mopsel::x11
