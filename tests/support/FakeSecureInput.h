// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/SecureInput.h"

namespace mopsel::test {

// Secure input that the test turns on and off; counts the probes. Header-only.
class FakeSecureInput final : public SecureInput
{
public:
    void setActive(bool active) { m_active = active; }
    bool isSecureInputActive() override
    {
        ++m_probes;
        return m_active;
    }
    int probes() const { return m_probes; }

private:
    bool m_active = false;
    int m_probes = 0;
};

} // namespace mopsel::test
