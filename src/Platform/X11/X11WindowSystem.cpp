// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/X11/X11WindowSystem.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include <xcb/xcb.h>

#include <QGuiApplication>

namespace mopsel {

namespace {

struct FreeDeleter
{
    void operator()(void *p) const { std::free(p); }
};
template<typename T> using XcbReply = std::unique_ptr<T, FreeDeleter>;

xcb_connection_t *connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t *c)
{
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    return screen ? screen->root : xcb_window_t { XCB_WINDOW_NONE };
}

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    const auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
    XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t { XCB_ATOM_NONE };
}

// One 32-bit value of a window property; nothing when absent, of another type, or the window is
// gone (a stale _NET_ACTIVE_WINDOW left by a window manager that exited).
std::optional<uint32_t> cardinalProperty(xcb_connection_t *c, xcb_window_t window,
                                         xcb_atom_t property, xcb_atom_t type)
{
    const auto cookie = xcb_get_property(c, 0, window, property, type, 0, 1);
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
    if (!reply || reply->type != type || reply->format != 32
        || xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    uint32_t value = 0;
    std::memcpy(&value, xcb_get_property_value(reply.get()), sizeof value);
    return value;
}

struct WmClass
{
    QString instance;
    QString windowClass;
};

std::optional<WmClass> wmClass(xcb_connection_t *c, xcb_window_t window)
{
    const auto cookie = xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
    if (!reply || reply->type != XCB_ATOM_STRING || reply->format != 8)
        return std::nullopt;
    const int length = xcb_get_property_value_length(reply.get());
    if (length <= 0)
        return std::nullopt;
    // "instance\0class\0"
    const QByteArray raw(static_cast<const char *>(xcb_get_property_value(reply.get())), length);
    const QList<QByteArray> parts = raw.split('\0');
    WmClass result;
    result.instance = QString::fromLocal8Bit(parts.value(0));
    result.windowClass = QString::fromLocal8Bit(parts.value(1));
    if (result.instance.isEmpty() && result.windowClass.isEmpty())
        return std::nullopt;
    return result;
}

// The focused window may be a child of the top-level window that carries WM_CLASS.
std::optional<std::pair<xcb_window_t, WmClass>>
classedAncestor(xcb_connection_t *c, xcb_window_t window, xcb_window_t root)
{
    for (int depth = 0; depth < 32 && window != XCB_WINDOW_NONE && window != root; ++depth) {
        if (auto cls = wmClass(c, window))
            return std::pair { window, *cls };
        XcbReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        if (!tree)
            return std::nullopt;
        window = tree->parent;
    }
    return std::nullopt;
}

} // namespace

X11WindowSystem::X11WindowSystem(QStringList applicationDirs)
    : m_index(std::move(applicationDirs))
{
}

X11WindowSystem::~X11WindowSystem() = default;

std::optional<ActiveWindow> X11WindowSystem::activeWindow()
{
    xcb_connection_t *c = connection();
    if (!c)
        return std::nullopt;
    const xcb_window_t root = rootWindow(c);
    std::optional<std::pair<xcb_window_t, WmClass>> found;
    if (auto active = cardinalProperty(c, root, atom(c, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
        active && *active)
        found = classedAncestor(c, *active, root);
    if (!found) {
        // No window manager (or a stale property): the window with the input focus.
        XcbReply<xcb_get_input_focus_reply_t> focus(
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        if (focus && focus->focus > XCB_INPUT_FOCUS_POINTER_ROOT)
            found = classedAncestor(c, focus->focus, root);
    }
    if (!found)
        return std::nullopt;
    ActiveWindow window;
    window.windowId = found->first;
    window.pid
        = cardinalProperty(c, found->first, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL).value_or(0);
    window.app = m_index.resolve(found->second.instance, found->second.windowClass);
    return window;
}

bool X11WindowSystem::activate(const ActiveWindow &window)
{
    xcb_connection_t *c = connection();
    if (!c || window.windowId == 0)
        return false;
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window.windowId);
    event.type = atom(c, "_NET_ACTIVE_WINDOW");
    event.data.data32[0]
        = 2; // source: a pager, which window managers obey without focus-stealing checks
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, rootWindow(c),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(c);
    return true;
}

} // namespace mopsel
