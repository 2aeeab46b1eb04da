// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/X11/Input/X11RootRawEvents.h"

#include <cstdlib>
#include <map>
#include <memory>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include "Platform/X11/Input/XcbInput.h"
#include "Platform/X11/XcbReply.h"

namespace mopsel::x11 {

namespace {

// An event-mask entry of XISelectEvents with room for one mask word.
struct EventMask
{
    xcb_input_event_mask_t header;
    quint32 mask;
};

// What each watcher asked for, per connection.
std::map<std::pair<xcb_connection_t *, const void *>, quint32> &selections()
{
    static std::map<std::pair<xcb_connection_t *, const void *>, quint32> s;
    return s;
}

} // namespace

bool selectRootRawEvents(xcb_connection_t *c, const void *watcher, quint32 mask)
{
    // A watcher's new mask replaces its earlier one.
    auto &all = selections();
    if (mask)
        all[{ c, watcher }] = mask;
    else
        all.erase({ c, watcher });
    // The server keeps only the latest mask, so the whole union is sent each time: with one
    // watcher asking for 0x1 and another for 0x4, 0x5 goes out, and 0x4 once the first withdraws.
    quint32 combined = 0;
    for (const auto &[key, wanted] : all) {
        if (key.first == c)
            combined |= wanted;
    }
    EventMask events {};
    events.header.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
    // Counted in 32-bit words; the word itself must directly follow the header, since the request
    // is read from there on.
    events.header.mask_len = 1;
    events.mask = combined;
    const xcb_void_cookie_t cookie
        = xcb_input_xi_select_events_checked(c, rootWindow(c), 1, &events.header);
    // Waits until the server has dealt with the request.
    XcbReply<xcb_generic_error_t> error(xcb_request_check(c, cookie));
    return !error;
}

} // namespace mopsel::x11
