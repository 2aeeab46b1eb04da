// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QVersionNumber>

namespace mopsel {

struct UpdateError;
struct UpdateRelease;

// How the update service talks to the user; the interface layer implements it with alerts.
// Every call is modal and made on the GUI thread.
class UpdatePresenter
{
public:
    UpdatePresenter() = default;
    virtual ~UpdatePresenter() = default;
    UpdatePresenter(const UpdatePresenter &) = delete;
    UpdatePresenter &operator=(const UpdatePresenter &) = delete;

    // A check was asked for in a build without update checks.
    virtual void showUnavailable() = 0;
    // A newer release is listed; true when the user wants its download page opened.
    virtual bool offerUpdate(const UpdateRelease &release, const QVersionNumber &current) = 0;
    // A check the user asked for found nothing newer.
    virtual void showUpToDate(const QVersionNumber &current) = 0;
    // A check the user asked for failed.
    virtual void showCheckFailed(const UpdateError &error) = 0;
};

} // namespace mopsel
