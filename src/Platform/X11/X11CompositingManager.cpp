// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/X11/X11CompositingManager.h"
#include "Platform/X11/InstalledEventFilter.h"

#include <cstdlib>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>

#include "Platform/X11/XcbConnection.h"
#include "Platform/X11/XcbReply.h"

namespace mopsel {

using x11::XcbReply;

namespace {

// Tracks whether the screen's compositing selection has an owner and announces changes. The
// constructor creates a Watcher, which installs its event filter and selects the XFIXES owner
// events, and only then asks for the present owner, so that a change after the question still
// arrives as an event. The filter turns an owner event into a yes or no for update(), which drops
// repeats.
int defaultScreenNumber()
{
    // Qt connects to the display's default screen; its number follows the display name's dot.
    const QByteArray display = qgetenv("DISPLAY");
    const qsizetype dot = display.lastIndexOf('.');
    const qsizetype colon = display.lastIndexOf(':');
    // ":0.1" gives 1. ":0" has no dot and falls through to 0, as does "host.name:0", where the dot
    // comes before the colon and belongs to the host.
    if (dot > colon && colon >= 0)
        return display.mid(dot + 1).toInt();
    return 0;
}

} // namespace

class X11CompositingManager::Watcher final : public QAbstractNativeEventFilter
{
public:
    Watcher(X11CompositingManager &owner, xcb_connection_t *connection)
        : m_owner(owner)
        , m_connection(connection)
    {
        m_installed.emplace(this);
        const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(defaultScreenNumber());
        m_selection = x11::internAtom(connection, name.constData());
        // m_notifyType stays -1, so the filter ignores every event.
        if (m_selection == XCB_ATOM_NONE)
            return;
        // XFIXES wants the client to state its version before it makes other requests.
        XcbReply<xcb_xfixes_query_version_reply_t> version(xcb_xfixes_query_version_reply(
            connection, xcb_xfixes_query_version(connection, 5, 0), nullptr));
        const xcb_query_extension_reply_t *xfixes
            = xcb_get_extension_data(connection, &xcb_xfixes_id);
        if (version && xfixes && xfixes->present) {
            m_notifyType = xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
            // A manager that exits or crashes sets no new owner, so the destroyed window and the
            // closed client are selected too.
            xcb_xfixes_select_selection_input(
                connection, x11::rootWindow(connection), m_selection,
                XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                    | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                    | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
            xcb_flush(connection);
        }
    }

    // Asks the server now; the events keep the answer current afterwards.
    bool hasOwner() const
    {
        if (m_selection == XCB_ATOM_NONE)
            return false;
        XcbReply<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
            m_connection, xcb_get_selection_owner(m_connection, m_selection), nullptr));
        return reply && reply->owner != XCB_WINDOW_NONE;
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (m_notifyType < 0 || eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & ~0x80) != m_notifyType)
            return false;
        const auto *notify = static_cast<const xcb_xfixes_selection_notify_event_t *>(message);
        // Only a new owner with a real window counts as running; giving the selection up, a
        // destroyed window and a closed client all give false.
        if (notify->selection == m_selection)
            m_owner.update(notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER
                           && notify->owner != XCB_WINDOW_NONE);
        return false;
    }

private:
    X11CompositingManager &m_owner;
    xcb_connection_t *m_connection;
    xcb_atom_t m_selection = XCB_ATOM_NONE;
    int m_notifyType = -1;
    // Last, so that the filter is removed before the rest goes.
    std::optional<x11::InstalledEventFilter> m_installed;
};

X11CompositingManager::X11CompositingManager()
{
    xcb_connection_t *connection = x11::qtConnection();
    if (!connection)
        return;
    m_watcher = std::make_unique<Watcher>(*this, connection);
    // The initial state is set directly, without notifyChanged.
    m_running = m_watcher->hasOwner();
}

X11CompositingManager::~X11CompositingManager() = default;

void X11CompositingManager::update(bool running)
{
    // When one manager takes over directly from another, true arrives again and nothing is
    // announced.
    if (running == m_running)
        return;
    // Stored first, so that a listener calling isRunning() gets the new value.
    m_running = running;
    notifyChanged(running);
}

} // namespace mopsel
