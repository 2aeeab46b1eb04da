// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Emoji/EmojiCatalogue.h"

namespace mopsel::EmojiCatalogue {

namespace {

// Written as escapes so that no editor or font can drop a joiner (U+200D) or a presentation
// selector (U+FE0F) unseen.
// Smileys: 😀 😃 😄 😁 😆 😅 🤣 😂 🙂 😉 😊 😇 🥰 😍 🤩 😘 🥲 😋 😜 🤪 🤗 🤭 🤫 🤔 🫡 😐 😶
// 🙄 😏 😌 😴 🥱 😮 😱 😭 😤 😡 🥵 🥶 😎 🙃 🥹 🫠 😬 😮‍💨 🤯 🥳
// 😢
constexpr std::array<QStringView, 48> smileys { {
    u"\U0001F600", u"\U0001F603", u"\U0001F604", u"\U0001F601", u"\U0001F606",
    u"\U0001F605", u"\U0001F923", u"\U0001F602", u"\U0001F642", u"\U0001F609",
    u"\U0001F60A", u"\U0001F607", u"\U0001F970", u"\U0001F60D", u"\U0001F929",
    u"\U0001F618", u"\U0001F972", u"\U0001F60B", u"\U0001F61C", u"\U0001F92A",
    u"\U0001F917", u"\U0001F92D", u"\U0001F92B", u"\U0001F914", u"\U0001FAE1",
    u"\U0001F610", u"\U0001F636", u"\U0001F644", u"\U0001F60F", u"\U0001F60C",
    u"\U0001F634", u"\U0001F971", u"\U0001F62E", u"\U0001F631", u"\U0001F62D",
    u"\U0001F624", u"\U0001F621", u"\U0001F975", u"\U0001F976", u"\U0001F60E",
    u"\U0001F643", u"\U0001F979", u"\U0001FAE0", u"\U0001F62C", u"\U0001F62E\u200D\U0001F4A8",
    u"\U0001F92F", u"\U0001F973", u"\U0001F622",
} };

// Gestures: 👍 👎 👌 🤌 ✌️ 🤞 🫰 🤟 🤘 🤙 👈 👉 👆 👇 ☝️ ✋ 🖐️ 🖖 👋 🤝 🙏 ✊ 👊 🤛
// 🤜 👏 🙌 🫶 💪 🫵 🤷 🤷‍♂️ 🤦 🤦‍♂️
constexpr std::array<QStringView, 34> gestures { {
    u"\U0001F44D",       u"\U0001F44E",
    u"\U0001F44C",       u"\U0001F90C",
    u"\u270C\uFE0F",     u"\U0001F91E",
    u"\U0001FAF0",       u"\U0001F91F",
    u"\U0001F918",       u"\U0001F919",
    u"\U0001F448",       u"\U0001F449",
    u"\U0001F446",       u"\U0001F447",
    u"\u261D\uFE0F",     u"\u270B",
    u"\U0001F590\uFE0F", u"\U0001F596",
    u"\U0001F44B",       u"\U0001F91D",
    u"\U0001F64F",       u"\u270A",
    u"\U0001F44A",       u"\U0001F91B",
    u"\U0001F91C",       u"\U0001F44F",
    u"\U0001F64C",       u"\U0001FAF6",
    u"\U0001F4AA",       u"\U0001FAF5",
    u"\U0001F937",       u"\U0001F937\u200D\u2642\uFE0F",
    u"\U0001F926",       u"\U0001F926\u200D\u2642\uFE0F",
} };

// Hearts & Energy: ❤️ 🧡 💛 💚 💙 💜 🖤 🤍 💔 ❣️ 💕 💖 💘 💝 🔥 ✨ ⭐ 🌟 💫 💯 💥 💦 💤 🎉 🎊 🏆 🥇 🎯 🚀 ⚡ 🎂
// 👀
constexpr std::array<QStringView, 32> heartsEnergy { {
    u"\u2764\uFE0F", u"\U0001F9E1", u"\U0001F49B", u"\U0001F49A",   u"\U0001F499", u"\U0001F49C",
    u"\U0001F5A4",   u"\U0001F90D", u"\U0001F494", u"\u2763\uFE0F", u"\U0001F495", u"\U0001F496",
    u"\U0001F498",   u"\U0001F49D", u"\U0001F525", u"\u2728",       u"\u2B50",     u"\U0001F31F",
    u"\U0001F4AB",   u"\U0001F4AF", u"\U0001F4A5", u"\U0001F4A6",   u"\U0001F4A4", u"\U0001F389",
    u"\U0001F38A",   u"\U0001F3C6", u"\U0001F947", u"\U0001F3AF",   u"\U0001F680", u"\u26A1",
    u"\U0001F382",   u"\U0001F440",
} };

// Animals: 🐶 🐱 🐭 🐹 🐰 🦊 🐻 🐼 🐨 🐯 🦁 🐮 🐷 🐸 🐵 🐔 🐧 🐦 🦆 🦅 🦉 🐺 🐴 🦄 🐝 🦋 🐢 🐳 🐬
// 🐕
constexpr std::array<QStringView, 30> animals { {
    u"\U0001F436", u"\U0001F431", u"\U0001F42D", u"\U0001F439", u"\U0001F430", u"\U0001F98A",
    u"\U0001F43B", u"\U0001F43C", u"\U0001F428", u"\U0001F42F", u"\U0001F981", u"\U0001F42E",
    u"\U0001F437", u"\U0001F438", u"\U0001F435", u"\U0001F414", u"\U0001F427", u"\U0001F426",
    u"\U0001F986", u"\U0001F985", u"\U0001F989", u"\U0001F43A", u"\U0001F434", u"\U0001F984",
    u"\U0001F41D", u"\U0001F98B", u"\U0001F422", u"\U0001F433", u"\U0001F42C", u"\U0001F415",
} };

// Food: 🍎 🍊 🍋 🍉 🍇 🍓 🍑 🍍 🥭 🥑 🍔 🍟 🍕 🌭 🥪 🌮 🍜 🍣 🍤 🍙 🍚 🍰 🍩 🍪 🍫 🍿 ☕ 🍵 🧋
// 🍺
constexpr std::array<QStringView, 30> food { {
    u"\U0001F34E", u"\U0001F34A", u"\U0001F34B", u"\U0001F349", u"\U0001F347", u"\U0001F353",
    u"\U0001F351", u"\U0001F34D", u"\U0001F96D", u"\U0001F951", u"\U0001F354", u"\U0001F35F",
    u"\U0001F355", u"\U0001F32D", u"\U0001F96A", u"\U0001F32E", u"\U0001F35C", u"\U0001F363",
    u"\U0001F364", u"\U0001F359", u"\U0001F35A", u"\U0001F370", u"\U0001F369", u"\U0001F36A",
    u"\U0001F36B", u"\U0001F37F", u"\u2615",     u"\U0001F375", u"\U0001F9CB", u"\U0001F37A",
} };

// Objects: 💻 🖥️ ⌨️ 🖱️ 📱 ⌚ 📷 🎧 🔋 🔌 💡 🔦 🔧 🔨 🛠️ 📦 📅 📌 📎 ✂️ 🔒 🔑 📝 ✏️ 📚 🎁 🛒 💊 🎮
// 🎲
constexpr std::array<QStringView, 30> objects { {
    u"\U0001F4BB", u"\U0001F5A5\uFE0F", u"\u2328\uFE0F", u"\U0001F5B1\uFE0F", u"\U0001F4F1",
    u"\u231A",     u"\U0001F4F7",       u"\U0001F3A7",   u"\U0001F50B",       u"\U0001F50C",
    u"\U0001F4A1", u"\U0001F526",       u"\U0001F527",   u"\U0001F528",       u"\U0001F6E0\uFE0F",
    u"\U0001F4E6", u"\U0001F4C5",       u"\U0001F4CC",   u"\U0001F4CE",       u"\u2702\uFE0F",
    u"\U0001F512", u"\U0001F511",       u"\U0001F4DD",   u"\u270F\uFE0F",     u"\U0001F4DA",
    u"\U0001F381", u"\U0001F6D2",       u"\U0001F48A",   u"\U0001F3AE",       u"\U0001F3B2",
} };

// Symbols: ✅ ❌ ⚠️ ❗ ❓ 💬 🔴 🟠 🟡 🟢 🔵 🟣 ⚫ ⚪ 🟥 🟧 🟨 🟩 🟦 🟪 ▶️ ⏸️
// ⏹️ 🔁 ➕ ➖ ➡️ ⬅️ ⬆️ ⬇️
constexpr std::array<QStringView, 30> symbols { {
    u"\u2705",       u"\u274C",       u"\u26A0\uFE0F", u"\u2757",       u"\u2753",
    u"\U0001F4AC",   u"\U0001F534",   u"\U0001F7E0",   u"\U0001F7E1",   u"\U0001F7E2",
    u"\U0001F535",   u"\U0001F7E3",   u"\u26AB",       u"\u26AA",       u"\U0001F7E5",
    u"\U0001F7E7",   u"\U0001F7E8",   u"\U0001F7E9",   u"\U0001F7E6",   u"\U0001F7EA",
    u"\u25B6\uFE0F", u"\u23F8\uFE0F", u"\u23F9\uFE0F", u"\U0001F501",   u"\u2795",
    u"\u2796",       u"\u27A1\uFE0F", u"\u2B05\uFE0F", u"\u2B06\uFE0F", u"\u2B07\uFE0F",
} };

} // namespace

// Holds the picker's emoji as seven constant arrays of UTF-16 literals and hands them out as one
// table of titled sections. A row has an English title, a Chinese title and a span over one array,
// so no text is copied here: the views point at literals and arrays that last as long as the
// program. EmojiPane::rebuildSections() walks the table from front to back, has the title chosen
// by language and turns each view into a QString for an EmojiGrid. The table's order is therefore
// the order on screen, with the pane putting Recent in front when there are recents.
const std::array<Section, 7> &sections()
{
    // Built on the first call and kept until the program ends, so the reference stays good; C++
    // runs this initialisation once even if several threads arrive together. The span lengths come
    // from the array types: 48 + 34 + 32 + 4 × 30 = 234 emoji. Those counts must follow any edit.
    // A surplus entry fails to compile, but a missing one compiles and leaves an empty value at
    // the end: an untitled section here, or a blank cell in an emoji array. An eighth section
    // needs the 7 changed here, in the signature and in the header.
    static const std::array<Section, 7> table { {
        { u"Smileys", u"笑臉", smileys },
        { u"Gestures", u"手勢", gestures },
        { u"Hearts & Energy", u"心與能量", heartsEnergy },
        { u"Animals", u"動物", animals },
        { u"Food", u"食物", food },
        { u"Objects", u"物品", objects },
        { u"Symbols", u"符號", symbols },
    } };
    // One entry is one emoji, whatever its length: smileys[44] joins U+1F62E, U+200D and U+1F4A8,
    // which takes 2 + 1 + 2 = 5 char16_t, yet it fills one cell and counts once. Compare and copy
    // whole views, since cutting one by code units could split a surrogate pair or lose a joiner.
    // The table is const, so callers can share it without copying or locking.
    return table;
}

} // namespace mopsel::EmojiCatalogue
