// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Services/Update/UpdatePresenter.h"

namespace mopsel {

// The update service's alerts, centred on the screen under the pointer and raised above the
// panels. Created by the composition root and handed to UpdateService::setPresenter().
class UpdateAlerts final : public UpdatePresenter
{
public:
    UpdateAlerts() = default;

    void showUnavailable() override;
    bool offerUpdate(const UpdateRelease &release, const QVersionNumber &current) override;
    void showUpToDate(const QVersionNumber &current) override;
    void showCheckFailed(const UpdateError &error) override;
};

} // namespace mopsel
