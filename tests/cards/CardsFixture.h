// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include "../store/StoreFixture.h"
#include "Core/Localization/L10n.h"
#include "UI/Panel/Session/PanelSession.h"

namespace mopsel::test {

// A store on a real database with a panel session on it, and card values made up for the card
// lists (the lists take any list of items, stored or not).
class CardsFixture : public StoreFixture
{
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        L10n::setLanguage(L10n::Language::en);
        makeStore();
        m_session = std::make_unique<PanelSession>(store(), *m_settings);
    }

    void TearDown() override
    {
        m_session.reset();
        StoreFixture::TearDown();
    }

    PanelSession &session() const { return *m_session; }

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

    std::unique_ptr<PanelSession> m_session;
};

} // namespace mopsel::test
