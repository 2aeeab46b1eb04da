// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/OverlayRouting/EditorWindows.h"

#include <QTimer>

#include "Core/Panel/EditFlow.h"
#include "Core/Support/Logging.h"

namespace mopsel {

void NoEditorWindows::show(Kind kind, const ClipboardItem &item)
{
    Logging::notice(lcUi, QStringLiteral("no editor window in this build: the edit is given up"));
    // Not from inside the routing run that asked: clearing the item runs the routing again.
    QTimer::singleShot(0, &m_edit, [edit = &m_edit, kind, id = item.id] {
        const auto &current = kind == Kind::image ? edit->imageEditingItem() : edit->editingItem();
        if (!current || current->id != id)
            return;
        if (kind == Kind::image)
            edit->setImageEditingItem(std::nullopt);
        else
            edit->setEditingItem(std::nullopt);
    });
}

} // namespace mopsel
