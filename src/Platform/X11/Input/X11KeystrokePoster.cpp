// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/X11/Input/X11KeystrokePoster.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QTimer>

#include "Platform/X11/Input/XcbInput.h"
#include "Platform/X11/InstalledEventFilter.h"
#include "Platform/X11/XcbReply.h"

namespace mopsel {

using x11::XcbReply;

namespace {

using namespace std::chrono_literals;

// Chooses a paste chord for a target window and types it through XTEST into whatever has the
// focus. The choice compares the target's names with a fixed list of terminals. A post looks up
// keycodes, lifts keys still held, fakes the chord and ends with a message to a window of the
// poster's own. A counter of such messages still on their way tells other code whether keystrokes
// are its own: post() raises it, the event filter lowers it, and a timer clears it if a message
// fails to arrive.
constexpr quint32 controlLKeysym = 0xffe3;
constexpr quint32 shiftLKeysym = 0xffe1;
constexpr quint32 vKeysym = 0x0076;

// Modifier groups of the core protocol: Shift, Lock, Control, Mod1 ... Mod5.
constexpr std::size_t lockGroup = 1;

// Should the message that closes a post ever be lost, the program's keystrokes are no longer
// treated as its own after this long.
constexpr auto ownKeystrokesLimit = 1s;

// Terminal emulators whose paste key is Ctrl+Shift+V, by window class (either part of WM_CLASS)
// and by desktop-file id, in lower case. xterm and rxvt paste the clipboard with other keys and
// are not listed.
constexpr QStringView terminalNames[] = {
    u"alacritty",
    u"blackbox",
    u"com.gexperts.tilix",
    u"com.raggesilver.blackbox",
    u"contour",
    u"cool-retro-term",
    u"deepin-terminal",
    u"foot",
    u"footclient",
    u"gnome-terminal",
    u"gnome-terminal-server",
    u"guake",
    u"hyper",
    u"io.elementary.terminal",
    u"kgx",
    u"kitty",
    u"konsole",
    u"lxterminal",
    u"mate-terminal",
    u"org.gnome.console",
    u"org.gnome.ptyxis",
    u"org.gnome.terminal",
    u"org.kde.konsole",
    u"org.kde.yakuake",
    u"org.wezfurlong.wezterm",
    u"pantheon-terminal",
    u"ptyxis",
    u"qterminal",
    u"roxterm",
    u"sakura",
    u"st",
    u"st-256color",
    u"tabby",
    u"terminator",
    u"terminology",
    u"termite",
    u"tilda",
    u"tilix",
    u"wezterm",
    u"xfce4-terminal",
    u"yakuake",
};

// Returns the non-empty parts of WM_CLASS, or an empty list when the property is missing, has
// another type or format, or cannot be read.
QList<QString> windowClassNames(xcb_connection_t *c, xcb_window_t window)
{
    // The length is counted in 32-bit units, so at most 1024 bytes are read.
    const auto cookie = xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
    if (!reply || reply->type != XCB_ATOM_STRING || reply->format != 8)
        return {};
    const int length = xcb_get_property_value_length(reply.get());
    if (length <= 0)
        return {};
    const QByteArray raw(static_cast<const char *>(xcb_get_property_value(reply.get())), length);
    QList<QString> names;
    // Each part ends with a NUL, so "foot\0foot\0" splits into three pieces, the last one empty
    // and dropped.
    for (const QByteArray &part : raw.split('\0')) {
        if (!part.isEmpty())
            names.append(QString::fromLocal8Bit(part));
    }
    return names;
}

// The keymap holds one bit per keycode: keycode 50 is byte 6, bit 2. A vector of any other size,
// such as an empty one, reads as no key down.
bool isDown(const std::vector<quint8> &keymap, quint8 keycode)
{
    return keymap.size() == 32 && (keymap[keycode / 8] & (1u << (keycode % 8)));
}

} // namespace

// Owns the message window, the pending count and its timer. Without a connection the constructor
// stops early, and the members keep defaults that make canPost() and post() return false.
class X11KeystrokePoster::Impl final : public QAbstractNativeEventFilter
{
public:
    Impl()
        : m_connection(x11::qtConnection())
    {
        if (!m_connection)
            return;
        m_root = x11::rootWindow(m_connection);
        const xcb_query_extension_reply_t *xtest
            = xcb_get_extension_data(m_connection, &xcb_test_id);
        m_hasXTest = xtest && xtest->present;
        m_doneAtom = x11::internAtom(m_connection, "_MOPSEL_KEYSTROKES_POSTED");
        m_window = xcb_generate_id(m_connection);
        const uint32_t overrideRedirect = 1;
        // The window is never mapped; it serves only as an address for the closing message.
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, m_root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                          XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
        xcb_flush(m_connection);
        m_limit.setSingleShot(true);
        // Using the timer as context ends the connection with it, so the lambda cannot run on a
        // destroyed object. A message that arrives after the reset finds the count at 0 and leaves
        // it there.
        QObject::connect(&m_limit, &QTimer::timeout, &m_limit, [this] { m_pending = 0; });
        m_installed.emplace(this);
    }

    ~Impl() override
    {
        if (!m_connection)
            return;
        xcb_destroy_window(m_connection, m_window);
        xcb_flush(m_connection);
    }

    bool canPost() const { return m_connection && m_hasXTest; }

    // Asks the server with a round trip; a failed query counts as no modifier held.
    ModifierState heldModifiers() const
    {
        if (!m_connection)
            return {};
        // The server's own state of the keyboard at this moment, whatever grab is active.
        XcbReply<xcb_query_pointer_reply_t> pointer(xcb_query_pointer_reply(
            m_connection, xcb_query_pointer(m_connection, m_root), nullptr));
        return pointer ? x11::modifierState(pointer->mask) : ModifierState {};
    }

    // The application identifier is tried first, as it needs no request to the server. Only if it
    // does not match is the window's class read, and one matching part is enough.
    PasteChord chordFor(const ActiveWindow &target) const
    {
        if (X11KeystrokePoster::isTerminal(target.app.identifier))
            return PasteChord::controlShift;
        if (m_connection && target.windowId) {
            for (const QString &name :
                 windowClassNames(m_connection, static_cast<xcb_window_t>(target.windowId))) {
                if (X11KeystrokePoster::isTerminal(name))
                    return PasteChord::controlShift;
            }
        }
        return PasteChord::control;
    }

    // Only queues the request: nothing reaches the server for certain until post() flushes. The
    // time argument asks for no delay.
    void fake(quint8 type, quint8 keycode)
    {
        xcb_test_fake_input(m_connection, type, keycode, XCB_CURRENT_TIME, m_root, 0, 0, 0);
    }

    bool post(PasteChord chord)
    {
        if (!canPost())
            return false;
        const std::vector<quint8> control = x11::keycodesFor(m_connection, controlLKeysym);
        const std::vector<quint8> shift = x11::keycodesFor(m_connection, shiftLKeysym);
        const std::vector<quint8> v = x11::keycodesFor(m_connection, vKeysym);
        // Checked before anything is faked or counted, so a failure leaves the keyboard and
        // m_pending untouched. Shift is required only for the chord that uses it.
        if (control.empty() || v.empty() || (chord == PasteChord::controlShift && shift.empty())) {
            qCWarning(lcX11Paste) << "paste keys missing from the keyboard mapping";
            return false;
        }

        // Whatever the user still holds (the hot key's Alt, a Shift) would change the chord:
        // Ctrl+Shift+V pastes nothing in most programs. Locks stay as they are.
        const std::vector<quint8> keymap = x11::pressedKeys(m_connection);
        const auto modifiers = x11::modifierKeys(m_connection);
        const quint16 numLock = x11::numLockMask(m_connection);
        std::vector<quint8> held;
        for (std::size_t group = 0; group < modifiers.size(); ++group) {
            // With Num Lock on Mod2, its mask is 16 and group 4 gives 1 << 4 = 16, so that group
            // is skipped.
            if (group == lockGroup || (1u << group) == numLock)
                continue;
            for (const quint8 keycode : modifiers[group]) {
                // A keycode can be listed in more than one group; the search keeps it from being
                // released twice.
                if (isDown(keymap, keycode)
                    && std::find(held.begin(), held.end(), keycode) == held.end())
                    held.push_back(keycode);
            }
        }
        // A V still held is lifted first, so that the press below is a new one. Only the first
        // keycode matters, being the one faked.
        if (isDown(keymap, v.front()))
            held.push_back(v.front());

        // Counted before the first event is sent, so none of them can arrive while isPosting() is
        // still false. Starting the timer again gives all pending posts the full limit from now.
        ++m_pending;
        m_limit.start(ownKeystrokesLimit);
        // These keys are not pressed again at the end of the post.
        for (const quint8 keycode : held)
            fake(XCB_KEY_RELEASE, keycode);
        // The modifiers go down before V and come up after it, in reverse order, so V is pressed
        // and released with the whole chord in effect.
        fake(XCB_KEY_PRESS, control.front());
        if (chord == PasteChord::controlShift)
            fake(XCB_KEY_PRESS, shift.front());
        fake(XCB_KEY_PRESS, v.front());
        fake(XCB_KEY_RELEASE, v.front());
        if (chord == PasteChord::controlShift)
            fake(XCB_KEY_RELEASE, shift.front());
        fake(XCB_KEY_RELEASE, control.front());

        xcb_client_message_event_t done {};
        done.response_type = XCB_CLIENT_MESSAGE;
        done.format = 32;
        done.window = m_window;
        done.type = m_doneAtom;
        // With an empty event mask the server delivers the message to the client that created the
        // window, which is this connection, although the window selects no events.
        xcb_send_event(m_connection, 0, m_window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&done));
        xcb_flush(m_connection);
        // True means the chord was sent; whether the target pasted anything is not known here.
        return true;
    }

    bool isPosting() const { return m_pending > 0; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        // The closing message comes through a send request and so has the top bit set; without the
        // mask it would not be recognised.
        if ((event->response_type & ~0x80) != XCB_CLIENT_MESSAGE)
            return false;
        const auto *client = static_cast<const xcb_client_message_event_t *>(message);
        if (client->window != m_window || client->type != m_doneAtom)
            return false;
        // After two quick posts the count is 2: the first message lowers it to 1 and the timer
        // keeps running, the second brings it to 0 and stops it.
        if (m_pending > 0 && --m_pending == 0)
            m_limit.stop();
        // The message is meant for this object alone, so it goes no further.
        return true;
    }

private:
    xcb_connection_t *m_connection;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    xcb_atom_t m_doneAtom = XCB_ATOM_NONE;
    bool m_hasXTest = false;
    int m_pending = 0;
    QTimer m_limit;
    // Last, so that the filter is removed before the rest goes.
    std::optional<x11::InstalledEventFilter> m_installed;
};

X11KeystrokePoster::X11KeystrokePoster()
    : d(std::make_unique<Impl>())
{
}

X11KeystrokePoster::~X11KeystrokePoster() = default;

bool X11KeystrokePoster::canPost()
{
    return d->canPost();
}

ModifierState X11KeystrokePoster::heldModifiers()
{
    return d->heldModifiers();
}

PasteChord X11KeystrokePoster::pasteChordFor(const ActiveWindow &target)
{
    return d->chordFor(target);
}

bool X11KeystrokePoster::postPaste(PasteChord chord)
{
    return d->post(chord);
}

bool X11KeystrokePoster::isPostingOwnKeystrokes() const
{
    return d->isPosting();
}

bool X11KeystrokePoster::isTerminal(QStringView windowClassOrId)
{
    if (windowClassOrId.isEmpty())
        return false;
    // The whole name must match: "Konsole" is found as "konsole", but "test" is not taken for
    // "st".
    return std::any_of(std::begin(terminalNames), std::end(terminalNames), [&](QStringView name) {
        return windowClassOrId.compare(name, Qt::CaseInsensitive) == 0;
    });
}

} // namespace mopsel
