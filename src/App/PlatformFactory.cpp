// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/PlatformFactory.h"

#include <QGuiApplication>

#include "Core/Support/Logging.h"
#include "Platform/Null/NullPlatform.h"
#include "Platform/System/InputMethodProbe.h"

#ifdef MOPSEL_HAVE_X11
#include "Platform/X11/Input/X11AllDesktops.h"
#include "Platform/X11/Input/X11GlobalHotkeys.h"
#include "Platform/X11/Input/X11KeyboardGrab.h"
#include "Platform/X11/Input/X11KeystrokePoster.h"
#include "Platform/X11/Input/X11PasteKeyWatcher.h"
#include "Platform/X11/Input/X11PointerPressWatcher.h"
#include "Platform/X11/Input/X11ScreenSaverWatcher.h"
#include "Platform/X11/Input/X11SecureInput.h"
#include "Platform/X11/Input/X11WindowRole.h"
#include "Platform/X11/Input/XcbInput.h"
#include "Platform/X11/X11CompositingManager.h"
#include "Platform/X11/X11Pasteboard.h"
#include "Platform/X11/X11WindowSystem.h"
#endif

namespace mopsel {

namespace {

// No desktop hot keys: every registration is refused as unavailable.
class NullGlobalHotkeys final : public GlobalHotkeys
{
public:
    // Refuses whatever the id and the chord, so no registration ever exists: unregisterHotkey()
    // has nothing to undo and isRegistered() can answer false without keeping any state.
    int registerHotkey(int, const KeyChord &) override { return unavailable; }
    void unregisterHotkey(int) override { }
    bool isRegistered(int) const override { return false; }
};

// No keystrokes can be posted: pasting only writes the clipboard.
class NullKeystrokePoster final : public KeystrokePoster
{
public:
    bool canPost() override { return false; }
    ModifierState heldModifiers() override { return {}; }
    // Some chord has to be returned, but here it has no effect: postPaste() refuses every chord,
    // and canPost() has already said no.
    PasteChord pasteChordFor(const ActiveWindow &) override { return PasteChord::control; }
    bool postPaste(PasteChord) override { return false; }
    bool isPostingOwnKeystrokes() const override { return false; }
};

} // namespace

// Fills the set with objects that do nothing harmful when called. The paste-key watcher and all
// the function members stay empty, so code using those must test them first; calling an empty
// std::function throws std::bad_function_call.
PlatformObjects PlatformFactory::createNull()
{
    PlatformObjects objects;
    objects.pasteboard = std::make_unique<NullPasteboard>();
    objects.windowSystem = std::make_unique<NullWindowSystem>();
    objects.secureInput = std::make_unique<NullSecureInput>();
    objects.poster = std::make_unique<NullKeystrokePoster>();
    objects.globalHotkeys = std::make_unique<NullGlobalHotkeys>();
    objects.compositingManager = std::make_unique<NullCompositingManager>();
    objects.keyboardGrab = std::make_unique<NullKeyboardGrab>();
    objects.pointerPressWatcher = std::make_unique<NullPointerPressWatcher>();
    objects.screenSaverWatcher = std::make_unique<NullScreenSaverWatcher>();
    objects.isX11 = false;
    return objects;
}

PlatformObjects PlatformFactory::create()
{
#ifdef MOPSEL_HAVE_X11
    // Having X11 in the build is not enough: Qt may run on another platform plugin, such as
    // wayland or offscreen, where Qt offers no X connection. Those cases fall through to the
    // degraded set at the end.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        PlatformObjects objects;
        objects.pasteboard = std::make_unique<X11Pasteboard>();
        objects.windowSystem = std::make_unique<X11WindowSystem>();
        // The poster and the hot keys are built as locals because other objects need plain
        // pointers to them. Moving a unique_ptr later hands over ownership without moving the
        // object, so the pointers given out here stay valid.
        auto poster = std::make_unique<X11KeystrokePoster>();
        auto hotkeys = std::make_unique<X11GlobalHotkeys>(poster.get());
        // After the hot keys: its filter then sees their presses (for its time stamp) first.
        objects.keyboardGrab = std::make_unique<X11KeyboardGrab>();
        // Borrows both the grab and the hot keys, so it is made after them, and before the next
        // statement moves the hot keys out of the local, which would leave hotkeys.get() null.
        objects.secureInput
            = std::make_unique<X11SecureInput>(objects.keyboardGrab.get(), hotkeys.get());
        objects.globalHotkeys = std::move(hotkeys);
        objects.pointerPressWatcher = std::make_unique<X11PointerPressWatcher>();
        objects.screenSaverWatcher = std::make_unique<X11ScreenSaverWatcher>();
        // Also holds the poster, so it must be made before the poster is moved into the set below.
        // This is the one object that the degraded set lacks.
        objects.pasteKeyWatcher = std::make_unique<X11PasteKeyWatcher>(poster.get());
        objects.compositingManager = std::make_unique<X11CompositingManager>();
        objects.showOnAllDesktops = [](quint64 windowId) { x11::showOnAllDesktops(windowId); };
        // The connection is fetched on each call rather than kept, and an empty result stands for
        // a key code that cannot be looked up.
        objects.unshiftedKeysym = [](quint32 scanCode) -> std::optional<quint32> {
            xcb_connection_t *connection = x11::qtConnection();
            // X key codes fit in one byte and 0 is not one of them. Without the upper bound the
            // cast below would wrap: a scan code of 300 would become 44 and give the keysym of a
            // different key.
            if (!connection || scanCode == 0 || scanCode > 255)
                return std::nullopt;
            return x11::unshiftedKeysym(connection, quint8(scanCode));
        };
        objects.keepOutOfTaskbar = [](quint64 windowId) { x11::keepOutOfTaskbar(windowId); };
        objects.setWindowRole = [](quint64 windowId, const QString &role) {
            x11::setWindowRole(windowId, role);
        };
        objects.isInputMethodActive = [] { return InputMethodProbe::isComposingEngineActive(); };
        // Moved last, after everything that needed poster.get(); from here on the local is null.
        objects.poster = std::move(poster);
        objects.isX11 = true;
        return objects;
    }
#endif
    // Reached when the build has no X11 support as well as when Qt runs on another platform, so
    // the message names the platform. The program goes on with the degraded objects instead of
    // stopping.
    qCWarning(lcApp).noquote() << QStringLiteral(
                                      "no X11 display (platform %1): clipboard monitoring, hot "
                                      "keys and pasting are unavailable")
                                      .arg(QGuiApplication::platformName());
    return createNull();
}

} // namespace mopsel
