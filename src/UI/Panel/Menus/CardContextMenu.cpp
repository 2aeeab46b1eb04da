// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Menus/CardContextMenu.h"

#include <QPointer>

#include "Core/Localization/L10n.h"
#include "Core/Panel/BoardsModel.h"
#include "Core/Panel/EditFlow.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SelectionModel.h"
#include "Core/Store/ChineseScriptTransform.h"
#include "Core/Store/ClipboardStore.h"
#include "UI/Shared/OutsideText.h"
#include "UI/Shared/SharingServiceList.h"

namespace mopsel::CardContextMenu {

namespace {

using Weak = QPointer<ClipboardStore>;

// Fills what plain entries have in common and leaves the action to the caller. The id, symbol and
// shortcut are read as Latin-1, so they must stay within it; only the text goes through L10n.
MenuEntry action(const char *id, L10n::Literal text, const char *symbol,
                 const char *shortcut = nullptr)
{
    MenuEntry entry;
    entry.id = QString::fromLatin1(id);
    entry.text = L10n::text(text);
    entry.symbol = QString::fromLatin1(symbol);
    if (shortcut)
        entry.shortcut = QString::fromLatin1(shortcut);
    return entry;
}

// Runs `act` on the targets of the clicked card, computed when the entry is chosen.
std::function<void()>
onTargets(const Weak &store, const ClipboardItem &item,
          std::function<void(ClipboardStore &, const QList<ClipboardItem> &)> act)
{
    // The closure holds a copy of the item and a weak pointer to the store, so it neither depends
    // on the caller's item nor keeps the store alive. Once the store is destroyed, choosing the
    // entry does nothing.
    return [store, item, act = std::move(act)] {
        if (store)
            act(*store, store->selection().actionTargets(item));
    };
}

// For entries that need no targets: the same check of the weak store as in onTargets(), but `act`
// gets the store alone and has to capture whatever it needs of the clicked item.
std::function<void()> onStore(const Weak &store, std::function<void(ClipboardStore &)> act)
{
    return [store, act = std::move(act)] {
        if (store)
            act(*store);
    };
}

// Chooses the wording and symbol only; the id and shortcut are the same in each case, and
// entries() sets the action. It is called after ItemOpening::canOpen() has agreed, so the wording
// for text appears only on text items which pass that check.
MenuEntry openEntry(const ClipboardItem &item)
{
    switch (item.type) {
    case ItemType::text:
        return action("open", { .en = u"Open in Apple Music", .zh = u"在 Apple Music 開啟" },
                      "music.note", "Ctrl+O");
    case ItemType::file:
        return action("open", { .en = u"Show in File Manager", .zh = u"在檔案管理器中顯示" },
                      "finder", "Ctrl+O");
    default:
        return action("open", { .en = u"Open", .zh = u"開啟" }, "arrow.up.forward.square",
                      "Ctrl+O");
    }
}

// Builds one child for each service offered for the clicked item's kind. What gets shared is
// decided later, from the targets, so the clicked card alone decides which services are listed.
// The result may have no children, and entries() then drops it.
MenuEntry shareEntry(const Weak &store, const ClipboardItem &item, SharingServiceList &sharing)
{
    MenuEntry share;
    share.kind = MenuEntry::Kind::submenu;
    share.id = QStringLiteral("share");
    share.text = L10n::text({ .en = u"Share", .zh = u"分享" });
    share.symbol = QStringLiteral("square.and.arrow.up");
    for (const std::shared_ptr<SharingService> &service :
         sharing.services(SharingServiceList::kindOf(item))) {
        MenuEntry entry;
        entry.id = QStringLiteral("share.") + service->title();
        entry.text = service->title();
        entry.symbol = service->symbol();
        // The copied shared_ptr keeps the service alive as long as this action exists; the inner
        // copy does the same until the reading has answered.
        entry.action = onTargets(
            store, item, [service](ClipboardStore &s, const QList<ClipboardItem> &targets) {
                // Shared with their whole texts, read first (away from the interface when long).
                s.readWhole(targets, &s,
                            [service, &s](const std::optional<QList<ClipboardItem>> &whole) {
                                // The answer covers the targets as a whole: without it the store
                                // is told and nothing is shared, not even a part of them.
                                if (!whole) {
                                    s.tellUnreadable(ClipboardStore::TextUse::share);
                                    return;
                                }
                                const QList<ShareObject> objects
                                    = SharingServiceList::shareContents(*whole);
                                // The texts may be readable and still give nothing to share; the
                                // service is not started with an empty list.
                                if (!objects.isEmpty())
                                    service->perform(objects);
                            });
            });
        share.children.append(entry);
    }
    return share;
}

// Builds one checkable child per category. Choosing an unticked one files the targets there, and
// choosing the ticked one takes them out of their category.
MenuEntry categoryEntry(const Weak &store, const ClipboardItem &item,
                        const QList<Category> &categories)
{
    MenuEntry add;
    add.kind = MenuEntry::Kind::submenu;
    add.id = QStringLiteral("category");
    add.text = L10n::text({ .en = u"Add to Category", .zh = u"加入分類" });
    add.symbol = QStringLiteral("folder.badge.plus");
    // A single disabled hint stands in for the list, so the submenu does not open empty.
    if (categories.isEmpty()) {
        MenuEntry none;
        none.id = QStringLiteral("category.none");
        none.text = L10n::text({ .en = u"(Create a category first)", .zh = u"（先建立分類）" });
        none.enabled = false;
        add.children.append(none);
        return add;
    }
    for (const Category &category : categories) {
        MenuEntry entry;
        entry.id = QStringLiteral("category.%1").arg(category.id.value);
        entry.text = OutsideText::singleLine(category.name);
        entry.colorDot = category.colorHex;
        entry.checkable = true;
        // Only the clicked card decides the tick.
        const bool filed = item.categoryID == category.id;
        entry.checked = filed;
        const CategoryId id = category.id;
        entry.action = onTargets(
            store, item, [filed, id](ClipboardStore &s, const QList<ClipboardItem> &targets) {
                // The clicked card's tick, taken when the menu was built, decides for all targets.
                // If the clicked card is in category 12 and another selected one in 7, choosing
                // the ticked 12 calls categorize() without a category for both.
                for (const ClipboardItem &target : targets) {
                    if (!filed) {
                        s.boards().categorize(target, id);
                    } else if (s.boards().categorize(target, std::nullopt)) {
                        s.ui().showToast(
                            L10n::text({ .en = u"Moved back to History", .zh = u"已移回歷史" }));
                    }
                }
            });
        add.children.append(entry);
    }
    return add;
}

} // namespace

// Builds the menu from top to bottom in the order shown. Which entries appear is settled here from
// the clicked item and the other inputs, while the work waits in closures made by onTargets() and
// onStore(). An entry's action may therefore meet selected cards of other types than the one that
// made the entry appear.
QList<MenuEntry> entries(ClipboardStore &store, const Inputs &inputs)
{
    const Weak weak(&store);
    // Refers into `inputs`, which only has to last for this call: the closures below hold copies
    // of the item or its id, and the sharing list is not kept.
    const ClipboardItem &item = inputs.item;
    const PasteHandler paste = inputs.onPaste;
    // Captures by reference because it is called only within this function; the action it returns
    // owns its copies. Without a paste handler the paste entries still appear but do nothing.
    const auto pasteWith = [&](bool plainText, std::function<QString(const QString &)> transform) {
        return onTargets(
            weak, item,
            [paste, plainText, transform](ClipboardStore &, const QList<ClipboardItem> &targets) {
                if (paste)
                    paste(targets, plainText, transform);
            });
    };
    QList<MenuEntry> list;

    MenuEntry pasteEntry
        = action("paste", { .en = u"Paste", .zh = u"貼上" }, "doc.on.clipboard", "Return");
    // A known target app changes the text only; the id, shortcut and action stay those of plain
    // Paste.
    if (const std::optional<QString> &name = store.ui().pasteTargetAppName()) {
        const QString shown = OutsideText::singleLine(*name);
        pasteEntry.text = L10n::text({ .en = u"Paste to ", .zh = u"貼上到 " }) + shown;
    }
    pasteEntry.action = pasteWith(false, {});
    list.append(pasteEntry);

    if (item.type == ItemType::rtf) {
        MenuEntry plain
            = action("pastePlain", { .en = u"Paste as Plain Text", .zh = u"以純文字貼上" },
                     "doc.plaintext", "Shift+Return");
        plain.action = pasteWith(true, {});
        list.append(plain);
    }
    // The flag tells that there are ideographs, not which script they are in, so both conversions
    // are offered. They pass false for plain text, as the ordinary Paste does, and differ from it
    // only in the transform.
    if (inputs.containsChinese) {
        using ChineseScriptTransform::Target;
        MenuEntry traditional = action(
            "pasteTraditional", { .en = u"Paste as Traditional Chinese", .zh = u"以繁體中文貼上" },
            "character");
        traditional.action
            = pasteWith(false, ChineseScriptTransform::transform(Target::traditional));
        list.append(traditional);
        MenuEntry simplified = action(
            "pasteSimplified", { .en = u"Paste as Simplified Chinese", .zh = u"以簡體中文貼上" },
            "character");
        simplified.action = pasteWith(false, ChineseScriptTransform::transform(Target::simplified));
        list.append(simplified);
    }

    MenuEntry copy = action("copy", { .en = u"Copy", .zh = u"複製" }, "doc.on.doc", "Ctrl+C");
    copy.action = onTargets(weak, item, [](ClipboardStore &s, const QList<ClipboardItem> &t) {
        s.writeToPasteboard(t, { .bump = true });
    });
    list.append(copy);
    list.append(MenuEntry::separatorEntry());

    MenuEntry preview = action("preview", { .en = u"Preview", .zh = u"預覽" }, "eye", "Space");
    // Shows the item as it was when the menu was built, whatever the selection is by then.
    preview.action = onStore(weak, [item](ClipboardStore &s) { s.ui().setPreviewItem(item); });
    list.append(preview);

    if (inputs.sharing) {
        MenuEntry share = shareEntry(weak, item, *inputs.sharing);
        // When no service is offered for this kind of item, the entry is left out instead of
        // opening an empty submenu.
        if (!share.children.isEmpty())
            list.append(share);
    }

    if (item.type == ItemType::text || item.type == ItemType::rtf || item.type == ItemType::url) {
        MenuEntry edit
            = action("edit", { .en = u"Edit", .zh = u"編輯" }, "square.and.pencil", "Ctrl+E");
        edit.action = onStore(weak, [item](ClipboardStore &s) { s.editText(item); });
        list.append(edit);
    }
    // Shares Ctrl+E with the text editor's entry above; an item has one type, so a menu holds at
    // most one of the two.
    if (item.type == ItemType::image) {
        MenuEntry edit = action("editImage", { .en = u"Edit Image", .zh = u"編輯圖片" },
                                "slider.horizontal.3", "Ctrl+E");
        edit.action
            = onStore(weak, [item](ClipboardStore &s) { s.edit().setImageEditingItem(item); });
        list.append(edit);
        MenuEntry cutOut = action("removeBackground", { .en = u"Remove Background", .zh = u"去背" },
                                  "person.and.background.dotted");
        cutOut.action = onTargets(weak, item, [](ClipboardStore &s, const QList<ClipboardItem> &t) {
            s.imageEdits().removeBackgroundInPlace(t);
        });
        list.append(cutOut);
    }

    MenuEntry rename = action("rename", { .en = u"Rename", .zh = u"重新命名" }, "pencil", "Ctrl+R");
    rename.action
        = onStore(weak, [id = item.id](ClipboardStore &s) { s.edit().setRenamingItemID(id); });
    list.append(rename);

    if (ItemOpening::canOpen(item)) {
        MenuEntry open = openEntry(item);
        open.action = onTargets(weak, item, [](ClipboardStore &s, const QList<ClipboardItem> &t) {
            s.opening().open(t);
        });
        list.append(open);
    }
    // Asked of the item and not of its type, because a file card can have an image path too. Such
    // a card gets Save Image As… and also both convert entries below.
    const bool hasImage = item.imagePath().has_value();
    if (hasImage) {
        MenuEntry save = action("saveImage", { .en = u"Save Image As…", .zh = u"另存圖片…" },
                                "square.and.arrow.down", "Ctrl+S");
        save.action = onTargets(
            weak, item, [](ClipboardStore &s, const QList<ClipboardItem> &t) { s.saveImageAs(t); });
        list.append(save);
    }
    if (item.type == ItemType::file && hasImage) {
        MenuEntry convert
            = action("convert", { .en = u"Convert to Image Item", .zh = u"轉成圖片項目" },
                     "photo.badge.plus");
        convert.action
            = onTargets(weak, item, [](ClipboardStore &s, const QList<ClipboardItem> &t) {
                  s.imageEdits().convertFileToImage(t, std::nullopt);
              });
        list.append(convert);
        MenuEntry convertEdit
            = action("convertEdit", { .en = u"Convert to Image & Edit", .zh = u"轉成圖片並編輯" },
                     "slider.horizontal.3");
        convertEdit.action
            = onTargets(weak, item, [item](ClipboardStore &s, const QList<ClipboardItem> &t) {
                  // Passing the clicked item is the only difference from the entry above, which
                  // passes nullopt; both convert the same targets.
                  s.imageEdits().convertFileToImage(t, item);
              });
        list.append(convertEdit);
    }
    list.append(MenuEntry::separatorEntry());

    // The label and the action both follow the clicked card. If it is unpinned and another
    // selected card is pinned, the entry says Pin and setPinned() gets true for both, so the
    // targets end up alike instead of each being toggled.
    MenuEntry pin = item.pinned
        ? action("pin", { .en = u"Unpin", .zh = u"取消釘選" }, "pin.slash")
        : action("pin", { .en = u"Pin to Pinboard", .zh = u"釘選到 Pinboard" }, "pin");
    pin.action = onTargets(
        weak, item, [pinned = !item.pinned](ClipboardStore &s, const QList<ClipboardItem> &t) {
            s.pins().setPinned(t, pinned);
        });
    list.append(pin);
    // The categories are read now, so one created while the menu is open shows up only the next
    // time it is built.
    list.append(categoryEntry(weak, item, store.boards().categories()));
    list.append(MenuEntry::separatorEntry());

    MenuEntry remove = action("delete", { .en = u"Delete", .zh = u"刪除" }, "trash", "Backspace");
    remove.destructive = true;
    remove.action = onTargets(weak, item, [](ClipboardStore &s, const QList<ClipboardItem> &t) {
        s.deletion().deleteItems(t);
    });
    list.append(remove);
    if (inputs.fileMissing) {
        MenuEntry purge = action(
            "clearMissing", { .en = u"Clear All Missing File Cards", .zh = u"清除所有失效檔案卡" },
            "questionmark.folder");
        purge.destructive = true;
        // Takes no targets: the clicked card only decides whether the entry appears, and the
        // selection plays no part in what is purged.
        purge.action
            = onStore(weak, [](ClipboardStore &s) { s.deletion().purgeMissingFileItems(); });
        list.append(purge);
    }
    return list;
}

} // namespace mopsel::CardContextMenu
