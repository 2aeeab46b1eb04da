// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Menus/CategoryContextMenu.h"

#include <QPointer>

#include "Core/Localization/L10n.h"
#include "Core/Model/CategoryPrompt.h"
#include "Core/Panel/BoardsModel.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Store/ClipboardStore.h"

namespace mopsel::CategoryContextMenu {

namespace {

// The colour names are written in Traditional Chinese; the Simplified interface shows them
// derived, as every other text of the menu.
QString colorName(const QString &name)
{
    // Returns the name unchanged for every language but Simplified Chinese, English included.
    return L10n::language() == L10n::Language::hans ? L10n::simplified(name) : name;
}

} // namespace

// Each action holds its own copy of the category and a weak pointer to the store. The entries can
// therefore outlive both arguments, and choosing one after the store is destroyed does nothing.
QList<MenuEntry> entries(ClipboardStore &store, const Category &category)
{
    const QPointer<ClipboardStore> weakStore(&store);
    QList<MenuEntry> list;

    MenuEntry rename;
    rename.id = QStringLiteral("rename");
    rename.text = L10n::text({ .en = u"Rename…", .zh = u"重新命名…" });
    rename.symbol = QStringLiteral("pencil");
    rename.action = [weakStore, category] {
        if (weakStore)
            weakStore->ui().setCategoryPrompt(CategoryPrompt::rename(category));
    };
    list.append(rename);

    MenuEntry colors;
    colors.kind = MenuEntry::Kind::submenu;
    colors.id = QStringLiteral("color");
    colors.text = L10n::text({ .en = u"Color", .zh = u"顏色" });
    colors.symbol = QStringLiteral("paintpalette");
    // Empty when the category's colour has no place in the palette; the comparison below then
    // fails for each index and no colour is ticked. With 3, only color.3 is.
    const std::optional<int> ticked = Category::paletteIndex(category.colorHex);
    const QStringList names = Category::paletteNames();
    for (int i = 0; i < Category::paletteSize; ++i) {
        const QString hex = Category::palette().at(size_t(i)).toString();
        MenuEntry color;
        color.id = QStringLiteral("color.%1").arg(i);
        // QStringList::value() gives an empty text if there are fewer names than colours, where
        // at() would fail.
        color.text = colorName(names.value(i));
        color.colorDot = hex;
        color.checkable = true;
        color.checked = ticked == i;
        // The hex string is captured by value, since it belongs to this turn of the loop.
        color.action = [weakStore, category, hex] {
            if (weakStore)
                weakStore->boards().setCategoryColor(category, hex);
        };
        colors.children.append(color);
    }
    list.append(colors);

    list.append(MenuEntry::separatorEntry());

    MenuEntry remove;
    remove.id = QStringLiteral("delete");
    remove.text = L10n::text({ .en = u"Delete Category…", .zh = u"刪除分類…" });
    remove.symbol = QStringLiteral("trash");
    remove.destructive = true;
    remove.action = [weakStore, category] {
        // The removal itself is left to the prompt; nothing is deleted from here.
        if (weakStore)
            weakStore->ui().setCategoryPrompt(CategoryPrompt::remove(category));
    };
    list.append(remove);
    return list;
}

} // namespace mopsel::CategoryContextMenu
