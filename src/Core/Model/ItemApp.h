// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <utility>

#include <QExplicitlySharedDataPointer>
#include <QHashFunctions>
#include <QSharedData>

#include "Core/Model/OptionalText.h"

namespace mopsel {

// The application an item was copied from: its id (items.app_bundle_id) and its name
// (items.app_name), each optional, in the room of one pointer. The items copied from one
// application share one pair, where two optional texts would take a pointer each in every item of
// a history of 100,000. A pair is only replaced whole, never changed in place.
class ItemApp
{
public:
    ItemApp() noexcept = default;
    ItemApp(OptionalText bundleID, OptionalText name)
    {
        if (bundleID || name)
            m_pair = new Pair(std::move(bundleID), std::move(name));
    }

    const OptionalText &bundleID() const noexcept { return m_pair ? m_pair->bundleID : none(); }
    const OptionalText &name() const noexcept { return m_pair ? m_pair->name : none(); }

    friend bool operator==(const ItemApp &a, const ItemApp &b) noexcept
    {
        return a.m_pair == b.m_pair || (a.bundleID() == b.bundleID() && a.name() == b.name());
    }
    friend size_t qHash(const ItemApp &app, size_t seed = 0) noexcept
    {
        return qHashMulti(seed, app.bundleID(), app.name());
    }

private:
    struct Pair : QSharedData
    {
        Pair(OptionalText id, OptionalText appName) noexcept
            : bundleID(std::move(id))
            , name(std::move(appName))
        {
        }
        const OptionalText bundleID;
        const OptionalText name;
    };

    static const OptionalText &none() noexcept
    {
        static const OptionalText nothing;
        return nothing;
    }

    QExplicitlySharedDataPointer<const Pair> m_pair;
};

} // namespace mopsel

// One pointer, which moves as its bytes.
Q_DECLARE_TYPEINFO(mopsel::ItemApp, Q_RELOCATABLE_TYPE);
static_assert(sizeof(mopsel::ItemApp) == sizeof(void *));
