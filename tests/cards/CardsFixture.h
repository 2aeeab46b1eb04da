// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "../store/StoreFixture.h"
#include "Core/Localization/L10n.h"

namespace mopsel::test {

// A store on a real database, and card values made up for the card lists (the lists take any
// list of items, stored or not).
class CardsFixture : public StoreFixture
{
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        L10n::setLanguage(L10n::Language::en);
        makeStore();
    }

    static ClipboardItem card(qint64 id, ItemType type = ItemType::text, QString content = {})
    {
        ClipboardItem item;
        item.id = ItemId { id };
        item.type = type;
        item.content = content.isEmpty() ? QStringLiteral("card %1").arg(id) : content;
        item.hash = QStringLiteral("hash-%1").arg(id);
        return item;
    }

    static QList<ClipboardItem> cards(const QList<qint64> &ids)
    {
        QList<ClipboardItem> out;
        for (const qint64 id : ids)
            out.append(card(id));
        return out;
    }
};

} // namespace mopsel::test
