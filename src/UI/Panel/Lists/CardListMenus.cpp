// SPDX-License-Identifier: GPL-3.0-or-later
// The card menu of a card list: opened by a secondary click on a card, built from the card's
// item and view state at that moment.
#include "UI/Panel/Lists/CardListView.h"

#include <QContextMenuEvent>
#include <QMenu>

#include "UI/Panel/Lists/CardPointerHandler.h"
#include "UI/Panel/Session/CardListModel.h"
#include "UI/Shared/SharingServiceList.h"

namespace mopsel {

QList<MenuEntry> CardListView::menuEntries(int row) const
{
    const QModelIndex index = model() ? model()->index(row, 0) : QModelIndex();
    if (!index.isValid())
        return {};
    CardContextMenu::Inputs inputs;
    inputs.item = index.data(CardListModel::ItemRole).value<ClipboardItem>();
    if (const CardViewState *state = m_model->states().find(inputs.item.id)) {
        inputs.containsChinese = state->containsChinese;
        inputs.fileMissing = state->fileMissing;
    }
    inputs.onPaste = m_menuHooks.paste;
    inputs.sharing = m_menuHooks.sharing ? m_menuHooks.sharing : &SharingServiceList::shared();
    return CardContextMenu::entries(m_store, inputs);
}

void CardListView::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex index = m_pointer->cardAt(event->pos());
    if (!index.isValid()) {
        event->ignore();
        return;
    }
    event->accept();
    QMenu *menu = MenuModel::build(menuEntries(index.row()), this);
    menu->setObjectName(QStringLiteral("cardMenu"));
    MenuModel::popUp(menu, event->globalPos(), m_menuHooks.closed);
}

} // namespace mopsel
