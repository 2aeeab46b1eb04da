// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/X11/Input/XcbInput.h"
#include "Platform/X11/XcbReply.h"

#include <cstdlib>
#include <memory>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

// Answers questions about the keyboard with core X requests: which keys give a symbol, which keys
// act as modifiers, which are down. The functions that take a connection ask the server anew and
// keep nothing, so a changed mapping is seen at the next call. numLockMask builds on two of the
// others, matching the keys of one symbol against the modifier map. A failed request gives an
// empty answer or zero.
Q_LOGGING_CATEGORY(lcX11Hotkey, "mopsel.hotkey")
Q_LOGGING_CATEGORY(lcX11Paste, "mopsel.paste")

namespace mopsel::x11 {

namespace {

constexpr quint32 numLockKeysym = 0xff7f;

} // namespace

std::vector<quint8> keycodesFor(xcb_connection_t *c, quint32 keysym)
{
    std::vector<quint8> result;
    std::unique_ptr<xcb_key_symbols_t, void (*)(xcb_key_symbols_t *)> symbols(
        xcb_key_symbols_alloc(c), &xcb_key_symbols_free);
    if (!symbols)
        return result;
    XcbReply<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(symbols.get(), keysym));
    if (!codes)
        return result;
    // The list ends with a zero entry, which is no valid keycode.
    for (const xcb_keycode_t *code = codes.get(); *code != XCB_NO_SYMBOL; ++code)
        result.push_back(*code);
    return result;
}

std::optional<quint32> unshiftedKeysym(xcb_connection_t *c, quint8 keycode)
{
    std::unique_ptr<xcb_key_symbols_t, void (*)(xcb_key_symbols_t *)> symbols(
        xcb_key_symbols_alloc(c), &xcb_key_symbols_free);
    if (!symbols)
        return std::nullopt;
    const xcb_keysym_t keysym = xcb_key_symbols_get_keysym(symbols.get(), keycode, 0);
    if (keysym == XCB_NO_SYMBOL)
        return std::nullopt;
    return keysym;
}

std::vector<std::vector<quint8>> modifierKeys(xcb_connection_t *c)
{
    // Eight lists even when the request fails, so that callers can index by modifier.
    std::vector<std::vector<quint8>> result(8);
    XcbReply<xcb_get_modifier_mapping_reply_t> reply(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
    if (!reply)
        return result;
    const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(reply.get());
    const int perModifier = reply->keycodes_per_modifier;
    // The reply is one flat table with perModifier slots for each modifier: with 4 slots, Mod2
    // (index 4) has entries 16 to 19.
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            // Unused slots hold zero and are left out.
            if (const xcb_keycode_t code = codes[modifier * perModifier + i])
                result[std::size_t(modifier)].push_back(code);
        }
    }
    return result;
}

ModifierState modifierState(quint16 mask)
{
    ModifierState state;
    state.shift = mask & XCB_MOD_MASK_SHIFT;
    state.control = mask & XCB_MOD_MASK_CONTROL;
    state.alt = mask & XCB_MOD_MASK_1;
    state.super = mask & XCB_MOD_MASK_4;
    return state;
}

quint16 numLockMask(xcb_connection_t *c)
{
    const std::vector<quint8> numLock = keycodesFor(c, numLockKeysym);
    if (numLock.empty())
        return 0;
    const auto modifiers = modifierKeys(c);
    for (std::size_t modifier = 0; modifier < modifiers.size(); ++modifier) {
        for (const quint8 code : modifiers[modifier]) {
            for (const quint8 candidate : numLock) {
                // The index is also the position of the bit: a match in Mod2, index 4, gives 1 <<
                // 4 = 16, the Mod2 mask.
                if (code == candidate)
                    return quint16(1u << modifier);
            }
        }
    }
    return 0;
}

std::vector<quint8> pressedKeys(xcb_connection_t *c)
{
    XcbReply<xcb_query_keymap_reply_t> reply(
        xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr));
    if (!reply)
        return {};
    // Keycode k is bit k % 8 of byte k / 8: key 38 is bit 6 of byte 4.
    return std::vector<quint8>(std::begin(reply->keys), std::end(reply->keys));
}

} // namespace mopsel::x11
