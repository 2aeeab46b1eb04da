// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Dialogs/ImageEditDialogs.h"

#include <QStringList>

#include "Core/Localization/L10n.h"
#include "UI/Shared/Alert.h"

namespace mopsel::ImageEditDialogs {

namespace {

bool s_isPresenting = false;

// Clears the flag however the question ends.
class PresentingScope
{
public:
    PresentingScope() { s_isPresenting = true; }
    ~PresentingScope() { s_isPresenting = false; }
    PresentingScope(const PresentingScope &) = delete;
    PresentingScope &operator=(const PresentingScope &) = delete;
};

QString onlyHereTitle(ViewMode::Kind kind)
{
    switch (kind) {
    case ViewMode::Kind::history:
        return L10n::text({ .en = u"Only Update History", .zh = u"只更新歷史" });
    case ViewMode::Kind::pinboard:
        return L10n::text({ .en = u"Only Update Pinboard", .zh = u"只更新 Pinboard" });
    case ViewMode::Kind::category:
        break;
    }
    return L10n::text({ .en = u"Only Update This Category", .zh = u"只更新這個分類" });
}

// The other lists that show the image, joined for the sentence.
QString otherPlaces(ViewMode::Kind kind, const std::optional<QString> &categoryName, bool pinned)
{
    QStringList places;
    if (kind != ViewMode::Kind::history)
        places.append(L10n::text({ .en = u"History", .zh = u"歷史" }));
    if ((kind == ViewMode::Kind::history || kind == ViewMode::Kind::pinboard) && categoryName) {
        // The name goes in after the literal is chosen, so that it is never converted.
        places.append(
            L10n::text({ .en = u"the \"%1\" category", .zh = u"分類「%1」" }).arg(*categoryName));
    }
    if (pinned && kind != ViewMode::Kind::pinboard)
        places.append(QStringLiteral("Pinboard"));
    return places.join(L10n::text({ .en = u" and ", .zh = u"與" }));
}

} // namespace

bool isPresenting()
{
    return s_isPresenting;
}

SplitChoice askSplit(const ViewMode &viewMode, const std::optional<QString> &categoryName,
                     bool pinned)
{
    if (s_isPresenting)
        return SplitChoice::cancel;
    const PresentingScope scope;

    const QString onlyHere = onlyHereTitle(viewMode.kind());
    const QString places = otherPlaces(viewMode.kind(), categoryName, pinned);
    Alert alert;
    alert.setMessageText(
        L10n::text({ .en = u"This image is also in %1", .zh = u"這張圖也在%1中" }).arg(places));
    alert.setInformativeText(
        L10n::text({ .en = u"\"%1\" splits the item in two: the edit applies here, %2 keeps the "
                           u"original.",
                     .zh = u"「%1」會把項目分成兩份：這裡用新圖，%2保留原圖。" })
            .arg(onlyHere, places));
    alert.addButton(L10n::text({ .en = u"Update Everywhere", .zh = u"全部一起更新" }));
    alert.addButton(onlyHere);
    alert.addButton(L10n::text({ .en = u"Cancel", .zh = u"取消" }), { .answersEscape = true });

    switch (alert.runModalCentered(true)) {
    case AlertResponse::firstButton:
        return SplitChoice::everywhere;
    case AlertResponse::secondButton:
        return SplitChoice::onlyHere;
    default:
        return SplitChoice::cancel;
    }
}

} // namespace mopsel::ImageEditDialogs
