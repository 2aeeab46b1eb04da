// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/X11/Input/X11PointerPressWatcher.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include "Platform/X11/Input/X11RootRawEvents.h"
#include "Platform/X11/Input/XcbInput.h"
#include "Platform/X11/InstalledEventFilter.h"

namespace mopsel {

// Turns raw XInput 2 button presses into notifyPressed calls. The public methods forward to Impl,
// which looks up the XInput opcode once, at construction. start() then adds raw presses to the
// shared root-window selection and installs the event filter, and stop() undoes both. While the
// watch runs, nativeEventFilter picks the presses out of the X events and leaves every event for
// Qt to handle as usual.
class X11PointerPressWatcher::Impl final : public QAbstractNativeEventFilter
{
public:
    explicit Impl(X11PointerPressWatcher *q)
        : q(q)
        , m_connection(x11::qtConnection())
    {
        if (!m_connection)
            return;
        // The reply belongs to xcb's cache for the connection, so it must not be freed here.
        const xcb_query_extension_reply_t *input
            = xcb_get_extension_data(m_connection, &xcb_input_id);
        if (input && input->present)
            m_inputOpcode = input->major_opcode;
    }

    ~Impl() override { stop(); }

    bool start()
    {
        if (m_watching)
            return true;
        // The opcode is still -1 when the server has no XInput extension, so the watch fails here
        // without a request.
        if (!m_connection || m_inputOpcode < 0)
            return false;
        // `this` is the key under which the wish is recorded; stop() has to pass the same one to
        // withdraw it.
        if (!x11::selectRootRawEvents(m_connection, this, XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS))
            return false;
        m_watching = true;
        m_installed.emplace(this);
        return true;
    }

    void stop()
    {
        if (!m_watching)
            return;
        m_watching = false;
        m_installed.reset();
        // A zero mask drops this watcher's entry alone; what other watchers asked for stays
        // selected.
        x11::selectRootRawEvents(m_connection, this, 0);
    }

    bool isWatching() const { return m_watching; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (!m_watching || eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & ~0x80) != XCB_GE_GENERIC)
            return false;
        // XInput 2 events share one generic event type, so the extension's opcode and event_type
        // are needed together to tell a press apart.
        const auto *generic = static_cast<const xcb_ge_generic_event_t *>(message);
        if (generic->extension == m_inputOpcode
            && generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS) {
            const auto *raw = static_cast<const xcb_input_raw_button_press_event_t *>(message);
            // Wheel "buttons" (4 to 7) scroll; only a real press means the user went somewhere.
            if (raw->detail < 4 || raw->detail > 7)
                q->notifyPressed();
        }
        return false;
    }

private:
    X11PointerPressWatcher *q;
    xcb_connection_t *m_connection;
    int m_inputOpcode = -1;
    bool m_watching = false;
    // Last, so that the filter is removed before the rest goes.
    std::optional<x11::InstalledEventFilter> m_installed;
};

X11PointerPressWatcher::X11PointerPressWatcher()
    : d(std::make_unique<Impl>(this))
{
}

X11PointerPressWatcher::~X11PointerPressWatcher() = default;

bool X11PointerPressWatcher::start()
{
    return d->start();
}

void X11PointerPressWatcher::stop()
{
    d->stop();
}

bool X11PointerPressWatcher::isWatching() const
{
    return d->isWatching();
}

} // namespace mopsel
