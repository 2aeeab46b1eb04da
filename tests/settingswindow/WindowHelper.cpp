// SPDX-License-Identifier: GPL-3.0-or-later
// Another program's window for the running-applications test: mapped with the WM_CLASS, window
// type and taskbar state given on the command line, and kept until the program is ended.
//   settings_window_helper <instance> <class> <normal|utility|untyped> <taskbar|skip-taskbar>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <unistd.h>

#include <xcb/xcb.h>

namespace {

// Gives the window all its properties before it is mapped, so a window manager that reads them at
// map time finds them complete. Atoms are looked up by name, each with a round trip that waits for
// the server. Once "mapped" is printed, the process only drains events until the connection fails.
xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    const auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t { XCB_ATOM_NONE };
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5)
        return 2;
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 10, 10, 120, 80, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);

    // WM_CLASS is two strings back to back, each with its own terminating zero: "a" and "b" give
    // the 4 bytes a, 0, b, 0. The length passed on therefore comes from size(), as strlen would
    // stop after the instance.
    std::string wmClass = std::string(argv[1]) + '\0' + argv[2] + '\0';
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(wmClass.size()), wmClass.data());
    const uint32_t pid = static_cast<uint32_t>(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL,
                        32, 1, &pid);
    const std::string type = argv[3];
    // "untyped" leaves the property absent; a word other than "untyped" and "utility" gives the
    // normal type.
    if (type != "untyped") {
        const xcb_atom_t value = atom(
            c, type == "utility" ? "_NET_WM_WINDOW_TYPE_UTILITY" : "_NET_WM_WINDOW_TYPE_NORMAL");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_WINDOW_TYPE"),
                            XCB_ATOM_ATOM, 32, 1, &value);
    }
    if (std::string(argv[4]) == "skip-taskbar") {
        const xcb_atom_t value = atom(c, "_NET_WM_STATE_SKIP_TASKBAR");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_STATE"),
                            XCB_ATOM_ATOM, 32, 1, &value);
    }
    xcb_map_window(c, window);
    // xcb buffers requests, so they are flushed before the line that announces the window.
    xcb_flush(c);
    std::puts("mapped");
    // Into a pipe, stdout is buffered too, and this process would otherwise hold the line back
    // while it waits below.
    std::fflush(stdout);
    while (xcb_generic_event_t *event = xcb_wait_for_event(c))
        std::free(event);
    xcb_disconnect(c);
    return 0;
}
