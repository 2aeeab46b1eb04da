// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace mopsel {

// What the settings store needs of the update service: whether updates can be checked at all
// (a build configured with a feed address and a public signing key) and the switch of the
// automatic checks. The update service implements it; the composition root hands it to
// AppSettings::setUpdater(). Setting the flag has no result and no failure.
class UpdaterHook
{
public:
    UpdaterHook() = default;
    virtual ~UpdaterHook() = default;
    UpdaterHook(const UpdaterHook &) = delete;
    UpdaterHook &operator=(const UpdaterHook &) = delete;

    virtual bool isAvailable() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool enabled) = 0;
};

} // namespace mopsel
