// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Shared/UpdateAlerts.h"

#include "Core/Localization/L10n.h"
#include "Services/Update/UpdateFeed.h"
#include "UI/Shared/Alert.h"

namespace mopsel {

namespace {

// Tells the user how an update check ended. Each method builds its own Alert on the stack, gives
// it a title, a text and its buttons, and then runs it modally, so the caller gets control back
// only once the alert is answered. Texts are written in English and Chinese side by side and pass
// through L10n::text(). No state is kept between calls, and offerUpdate() is the one method that
// reports the answer.
QString okTitle()
{
    return L10n::text({ .en = u"OK", .zh = u"好" });
}

QString failureText(UpdateErrorKind kind)
{
    switch (kind) {
    case UpdateErrorKind::network:
        return L10n::text({ .en = u"The update feed could not be reached. Check your internet "
                                  u"connection and try again later.",
                            .zh = u"連不上更新來源。請檢查網路連線，稍後再試。" });
    case UpdateErrorKind::badSignature:
        return L10n::text({ .en = u"The update feed's signature is not valid, so it was ignored.",
                            .zh = u"更新來源的簽章無效，已略過這份內容。" });
    // Both kinds leave the switch for the general text below, which also serves a value that
    // matches no case.
    case UpdateErrorKind::tooLarge:
    case UpdateErrorKind::malformedFeed:
        break;
    }
    return L10n::text(
        { .en = u"The update feed could not be read.", .zh = u"無法讀取更新來源的內容。" });
}

} // namespace

void UpdateAlerts::showUnavailable()
{
    Alert alert(AlertStyle::informational);
    alert.setMessageText(L10n::text({ .en = u"Automatic updates aren't available in this build",
                                      .zh = u"這個版本沒有自動更新" }));
    alert.setInformativeText(
        L10n::text({ .en = u"This is a development build with no update feed configured. "
                           u"Release builds check for new versions on their own.",
                     .zh = u"你手上這份是開發版本，沒有連上更新來源。正式版會自己檢查新版本。" }));
    alert.addButton(okTitle());
    alert.runModalCentered(true);
}

bool UpdateAlerts::offerUpdate(const UpdateRelease &release, const QVersionNumber &current)
{
    Alert alert(AlertStyle::informational);
    // The version is put in after the language is chosen, so both texts need their %1: version
    // 1.4.0 gives "Mopsel 1.4.0 is available".
    alert.setMessageText(L10n::text({ .en = u"Mopsel %1 is available", .zh = u"Mopsel %1 已推出" })
                             .arg(release.version.toString()));
    alert.setInformativeText(
        L10n::text({ .en = u"You have version %1. Open the download page to get the new version.",
                     .zh = u"你目前使用的是 %1 版。打開下載頁面就能取得新版本。" })
            .arg(current.toString()));
    // The order of the buttons matters: the return below takes firstButton for a yes, so this one
    // has to be added before "Later".
    alert.addButton(L10n::text({ .en = u"Open Download Page", .zh = u"打開下載頁面" }));
    alert.addButton(L10n::text({ .en = u"Later", .zh = u"稍後" }), { .answersEscape = true });
    // True only says that the user chose the download page; opening it is left to the caller.
    return alert.runModalCentered(true) == AlertResponse::firstButton;
}

void UpdateAlerts::showUpToDate(const QVersionNumber &current)
{
    Alert alert(AlertStyle::informational);
    alert.setMessageText(
        L10n::text({ .en = u"Mopsel is up to date", .zh = u"Mopsel 已是最新版本" }));
    alert.setInformativeText(L10n::text({ .en = u"Version %1 is the newest version available.",
                                          .zh = u"%1 版就是目前最新的版本。" })
                                 .arg(current.toString()));
    alert.addButton(okTitle());
    alert.runModalCentered(true);
}

void UpdateAlerts::showCheckFailed(const UpdateError &error)
{
    Alert alert(AlertStyle::warning);
    alert.setMessageText(
        L10n::text({ .en = u"Couldn't check for updates", .zh = u"無法檢查更新" }));
    // Only the kind of the error reaches the user, as one of the fixed texts of failureText().
    alert.setInformativeText(failureText(error.kind));
    alert.addButton(okTitle());
    alert.runModalCentered(true);
}

} // namespace mopsel
