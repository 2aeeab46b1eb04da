// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/X11/Input/X11ScreenSaverWatcher.h"

#include <cstdlib>
#include <memory>

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include "Platform/X11/Input/XcbInput.h"
#include "Platform/X11/InstalledEventFilter.h"
#include "Platform/X11/XcbReply.h"

namespace mopsel {

using x11::XcbReply;

// Calls notifyActivated when the X screen saver comes on. The constructor does the whole setup: it
// finds the extension, selects its notifications on the root window and installs the event filter,
// in that order, and leaves off at the first step that fails. After that, nativeEventFilter
// watches the X events that reach Qt and consumes none of them.
class X11ScreenSaverWatcher::Impl final : public QAbstractNativeEventFilter
{
public:
    explicit Impl(X11ScreenSaverWatcher *q)
        : q(q)
        , m_connection(x11::qtConnection())
    {
        if (!m_connection)
            return;
        const xcb_query_extension_reply_t *saver
            = xcb_get_extension_data(m_connection, &xcb_screensaver_id);
        if (!saver || !saver->present)
            return;
        // Checked, so that a refusal is known before m_notifyEvent marks the watcher as available.
        XcbReply<xcb_generic_error_t> error(xcb_request_check(
            m_connection,
            xcb_screensaver_select_input_checked(m_connection, x11::rootWindow(m_connection),
                                                 XCB_SCREENSAVER_EVENT_NOTIFY_MASK)));
        if (error)
            return;
        // The server assigns extension event numbers at run time, so the type is the extension's
        // base plus the notification's offset. Extension events start at 64, which leaves zero
        // free to mean "not available".
        m_notifyEvent = quint8(saver->first_event + XCB_SCREENSAVER_NOTIFY);
        m_installed.emplace(this);
    }

    bool isAvailable() const { return m_notifyEvent != 0; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & ~0x80) != m_notifyEvent)
            return false;
        const auto *notify = static_cast<const xcb_screensaver_notify_event_t *>(message);
        // The other states (off, cycle, disabled) pass unreported.
        if (notify->state == XCB_SCREENSAVER_STATE_ON)
            q->notifyActivated();
        return false;
    }

private:
    X11ScreenSaverWatcher *q;
    xcb_connection_t *m_connection;
    quint8 m_notifyEvent = 0;
    // Last, so that the filter is removed before the rest goes.
    std::optional<x11::InstalledEventFilter> m_installed;
};

X11ScreenSaverWatcher::X11ScreenSaverWatcher()
    : d(std::make_unique<Impl>(this))
{
}

X11ScreenSaverWatcher::~X11ScreenSaverWatcher() = default;

bool X11ScreenSaverWatcher::isAvailable() const
{
    return d->isAvailable();
}

} // namespace mopsel
