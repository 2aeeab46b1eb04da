// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>

#include <QtGlobal>

#include "Platform/GlobalHotkeys.h"

namespace mopsel::test {

// Hot keys whose registrations the test inspects and whose refusals it sets: a chord of an id in
// `refusals` is refused with that error. Header-only.
class FakeGlobalHotkeys final : public GlobalHotkeys
{
public:
    int registerHotkey(int id, const KeyChord &chord) override
    {
        ++registerCalls;
        m_registered.erase(id);
        if (const auto refused = refusals.find(id); refused != refusals.end())
            return refused->second;
        m_registered[id] = chord;
        return noError;
    }
    void unregisterHotkey(int id) override { m_registered.erase(id); }
    bool isRegistered(int id) const override { return m_registered.count(id) > 0; }

    KeyChord chord(int id) const { return m_registered.at(id); }
    qsizetype registrations() const { return qsizetype(m_registered.size()); }
    void press(int id) const { notifyActivated(id); }

    std::map<int, int> refusals;
    int registerCalls = 0;

private:
    std::map<int, KeyChord> m_registered;
};

} // namespace mopsel::test
