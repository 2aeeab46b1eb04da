// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace mopsel {

// Whether another program holds the keyboard for secure entry (a password prompt). On X11 this
// is a probe: grabbing the keyboard fails with AlreadyGrabbed while another client holds it.
// The probe itself grabs for an instant, so the focused window sees a focus-out and focus-in:
// callers run it only when something new must be decided, never on idle polls.
class SecureInput
{
public:
    SecureInput() = default;
    virtual ~SecureInput() = default;
    SecureInput(const SecureInput &) = delete;
    SecureInput &operator=(const SecureInput &) = delete;

    virtual bool isSecureInputActive() = 0;
};

} // namespace mopsel
