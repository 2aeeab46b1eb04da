// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>

#include "Core/Model/Category.h"
#include "UI/Panel/Menus/MenuModel.h"

namespace mopsel {

class ClipboardStore;

// The menu of a category's tab: Rename…, Color with the 16 palette colours (the category's own
// ticked), and Delete Category…. Rename and Delete only ask the category prompt to open for the
// clicked category; a colour is stored at once, also when it was already the category's.
// Built from the category as it was when the menu opened. GUI thread only.
namespace CategoryContextMenu {

QList<MenuEntry> entries(ClipboardStore &store, const Category &category);

} // namespace CategoryContextMenu
} // namespace mopsel
