// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/X11/X11WindowSystem.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <xcb/xcb.h>

#include <QCollator>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSet>

#include "Platform/X11/XcbConnection.h"
#include "Platform/X11/XcbReply.h"

namespace mopsel {

using x11::XcbReply;

namespace {

// Answers which window is active, which applications have windows open, and asks for a window to
// be brought forward, through blocking queries on the X connection that Qt already holds. The
// helpers below turn a property into a checked value, and an absent or mistyped one into an empty
// result, so the public methods only test for emptiness. WM_CLASS is the link from window to
// application: wmClass() reads it and m_index resolves it to an identity. The connection is
// fetched anew on each call, and without one the window queries come back empty and activate()
// returns false.
xcb_connection_t *connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Takes the first screen of the connection's setup, and XCB_WINDOW_NONE when the setup lists none.
xcb_window_t rootWindow(xcb_connection_t *c)
{
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    return screen ? screen->root : xcb_window_t { XCB_WINDOW_NONE };
}

// Costs a round trip on each call, as nothing is remembered here; x11::qtAtom() is the cached way.
// Callers with a loop look their atoms up before it.
xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    const auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
    XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t { XCB_ATOM_NONE };
}

// Every 32-bit value of a window property (a list of windows or atoms); empty when absent.
QList<uint32_t> cardinalListProperty(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property,
                                     xcb_atom_t type)
{
    // 4096 values are far more windows or atoms than any desktop lists.
    const auto cookie = xcb_get_property(c, 0, window, property, type, 0, 4096);
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
    // An absent property comes back with type none and format 0, and one of another type without
    // its value, so both end here.
    if (!reply || reply->type != type || reply->format != 32)
        return {};
    // The length is in bytes: a list of three windows reports 12, which gives 3 values.
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    const auto *values = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
    return QList<uint32_t>(values, values + std::max(count, 0));
}

// One 32-bit value of a window property; nothing when absent, of another type, or the window is
// gone (a stale _NET_ACTIVE_WINDOW left by a window manager that exited).
std::optional<uint32_t> cardinalProperty(xcb_connection_t *c, xcb_window_t window,
                                         xcb_atom_t property, xcb_atom_t type)
{
    // The last argument counts 32-bit units, so a single value is asked for even if the property
    // holds more.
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
    // The limit of 256 counts four-byte units, so at most 1024 bytes of the property are read.
    const auto cookie = xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
    if (!reply || reply->type != XCB_ATOM_STRING || reply->format != 8)
        return std::nullopt;
    const int length = xcb_get_property_value_length(reply.get());
    if (length <= 0)
        return std::nullopt;
    // "instance\0class\0"
    const QByteArray raw(static_cast<const char *>(xcb_get_property_value(reply.get())), length);
    // "term\0Term\0" splits into "term", "Term" and an empty tail. With no second string, value(1)
    // gives an empty array instead of reading out of range.
    const QList<QByteArray> parts = raw.split('\0');
    WmClass result;
    result.instance = QString::fromLocal8Bit(parts.value(0));
    result.windowClass = QString::fromLocal8Bit(parts.value(1));
    // One filled half is enough to go on; only a property with both halves empty counts as no
    // class.
    if (result.instance.isEmpty() && result.windowClass.isEmpty())
        return std::nullopt;
    return result;
}

// The focused window may be a child of the top-level window that carries WM_CLASS.
std::optional<std::pair<xcb_window_t, WmClass>>
classedAncestor(xcb_connection_t *c, xcb_window_t window, xcb_window_t root)
{
    // Climbs from the window towards the root and stops at the first one with a class. The root
    // itself is never asked, and the depth limit bounds the number of round trips.
    for (int depth = 0; depth < 32 && window != XCB_WINDOW_NONE && window != root; ++depth) {
        if (auto cls = wmClass(c, window))
            return std::pair { window, *cls };
        XcbReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        // No answer means the window may be gone, so there is no parent to go on with.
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
    // A window manager may set the property to 0 when nothing is active, hence the test of the
    // value as well as of its presence.
    if (auto active = cardinalProperty(c, root, x11::qtAtom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
        active && *active)
        found = classedAncestor(c, *active, root);
    if (!found) {
        // No window manager (or a stale property): the window with the input focus.
        XcbReply<xcb_get_input_focus_reply_t> focus(
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        // The focus can also be the constants none (0) or pointer root (1), which are not windows;
        // real ids are larger.
        if (focus && focus->focus > XCB_INPUT_FOCUS_POINTER_ROOT)
            found = classedAncestor(c, focus->focus, root);
    }
    if (!found)
        return std::nullopt;
    ActiveWindow window;
    window.windowId = found->first;
    // The pid is read from the window that carries the class, not from the focused child below it.
    // 0 stands for unknown.
    window.pid = cardinalProperty(c, found->first, x11::qtAtom("_NET_WM_PID"), XCB_ATOM_CARDINAL)
                     .value_or(0);
    window.app = m_index.resolve(found->second.instance, found->second.windowClass);
    return window;
}

// Sends a request that the window manager is free to ignore: true means that the message was sent,
// not that the window came forward.
bool X11WindowSystem::activate(const ActiveWindow &window)
{
    xcb_connection_t *c = connection();
    if (!c || window.windowId == 0)
        return false;
    // Zeroed first, because the whole 32-byte event goes out, including the data fields that are
    // not set below.
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window.windowId);
    event.type = atom(c, "_NET_ACTIVE_WINDOW");
    event.data.data32[0]
        = 2; // source: a pager, which window managers obey without focus-stealing checks
    event.data.data32[1] = XCB_CURRENT_TIME;
    // The event names the target window but is sent to the root, where the substructure masks
    // deliver it to the window manager.
    xcb_send_event(c, 0, rootWindow(c),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
    // Nothing here waits for a reply, so without the flush the request could stay in xcb's output
    // buffer.
    xcb_flush(c);
    return true;
}

} // namespace mopsel

namespace mopsel {

QList<AppIdentity> X11WindowSystem::runningApplications(const QStringList &nameLocales)
{
    xcb_connection_t *c = connection();
    if (!c)
        return {};
    const xcb_window_t root = rootWindow(c);
    // These atoms are looked up once, ahead of the loop, which would otherwise repeat each round
    // trip for every window.
    const xcb_atom_t typeAtom = atom(c, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t normalType = atom(c, "_NET_WM_WINDOW_TYPE_NORMAL");
    const xcb_atom_t stateAtom = atom(c, "_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = atom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    const xcb_atom_t pidAtom = atom(c, "_NET_WM_PID");
    // Our own windows are told apart by process id, not by name: another program may share it.
    const auto ownPid = static_cast<uint32_t>(QCoreApplication::applicationPid());

    QList<AppIdentity> apps;
    QSet<QString> seen;
    for (const uint32_t window :
         cardinalListProperty(c, root, atom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW)) {
        // A window without a type passes, as does one that lists the normal type among others; one
        // that lists only a dialog type is dropped.
        const QList<uint32_t> types = cardinalListProperty(c, window, typeAtom, XCB_ATOM_ATOM);
        if (!types.isEmpty() && !types.contains(normalType))
            continue;
        if (cardinalListProperty(c, window, stateAtom, XCB_ATOM_ATOM).contains(skipTaskbar))
            continue;
        // A window without a pid compares unequal to any number, so it stays in the list.
        if (cardinalProperty(c, window, pidAtom, XCB_ATOM_CARDINAL) == ownPid)
            continue;
        const std::optional<WmClass> cls = wmClass(c, window);
        if (!cls)
            continue;
        AppIdentity identity = m_index.resolve(cls->instance, cls->windowClass);
        // Several windows of one application give one entry, made from the first that gets this
        // far. The name is looked up only after this test, so once per application.
        if (identity.identifier.isEmpty() || seen.contains(identity.identifier))
            continue;
        seen.insert(identity.identifier);
        identity.name = m_index.nameFor(identity, nameLocales);
        apps.append(identity);
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Names that differ only in case compare equal, and the stable sort leaves them in the order
    // of the client list.
    std::stable_sort(apps.begin(), apps.end(),
                     [&collator](const AppIdentity &a, const AppIdentity &b) {
                         return collator.compare(a.name, b.name) < 0;
                     });
    return apps;
}

// Needs no X connection, since the index alone gives the answer.
std::optional<QString> X11WindowSystem::applicationName(const QString &identifier,
                                                        const QStringList &nameLocales)
{
    return m_index.applicationName(identifier, nameLocales);
}

std::optional<QString> X11WindowSystem::applicationIconName(const QString &identifier)
{
    return m_index.iconName(identifier);
}

} // namespace mopsel
