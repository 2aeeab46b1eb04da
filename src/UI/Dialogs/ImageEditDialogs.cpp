// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Dialogs/ImageEditDialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QWidget>

#include "Core/Localization/L10n.h"
#include "Core/Support/Logging.h"
#include "UI/Shared/Alert.h"

using namespace Qt::StringLiterals;

namespace mopsel::ImageEditDialogs {

namespace {

// Puts the modal questions around image editing to the user and turns each answer into an enum
// value or a bool. Every ask function tests the shared flag below, holds a PresentingScope while
// it builds an Alert, and passes that to present(), which chooses the placement and returns a
// numeric code. The codes follow the order of the addButton calls, so the buttons and the code
// that reads the answer have to change together. The flag has no locking and relies on all calls
// coming from one thread.
bool s_isPresenting = false;

// Clears the flag however the question ends.
class PresentingScope
{
public:
    // The old value is not remembered, so a nested scope would clear the flag while the outer
    // question is still up. The ask functions therefore test the flag before they create a scope.
    PresentingScope() { s_isPresenting = true; }
    ~PresentingScope() { s_isPresenting = false; }
    // A copy's destructor would clear the flag early.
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
    // Skipped for a category view, since that is the list the user is already in. From history, an
    // image in category "Work" that is also pinned gives: the "Work" category and Pinboard.
    if ((kind == ViewMode::Kind::history || kind == ViewMode::Kind::pinboard) && categoryName) {
        // The name goes in after the literal is chosen, so that it is never converted.
        places.append(
            L10n::text({ .en = u"the \"%1\" category", .zh = u"分類「%1」" }).arg(*categoryName));
    }
    if (pinned && kind != ViewMode::Kind::pinboard)
        places.append(QStringLiteral("Pinboard"));
    // With no other list the result is empty, and askSplit puts it into its sentence unchecked, so
    // that question suits only images shown in at least two lists.
    return places.join(L10n::text({ .en = u" and ", .zh = u"與" }));
}

// The active window when it is one of ours with a title bar: the questions belong to it.
QWidget *titledActiveWindow()
{
    QWidget *active = QApplication::activeWindow();
    if (!active || !active->isVisible())
        return nullptr;
    const Qt::WindowType type = active->windowType();
    // The type is compared for equality, so tool windows and popups, which have types of their
    // own, do not count as owners. A null result makes present() centre the alert instead.
    if ((type != Qt::Window && type != Qt::Dialog)
        || active->windowFlags().testFlag(Qt::FramelessWindowHint))
        return nullptr;
    return active;
}

// The alert's response as a code: 1000 and up for its buttons; otherwise the code the dialog
// was ended with.
int present(Alert &alert)
{
    AlertResponse response = AlertResponse::none;
    if (QWidget *window = titledActiveWindow())
        response = alert.runModalOnWindow(*window);
    else
        response = alert.runModalCentered(true);
    switch (response) {
    case AlertResponse::firstButton:
        return 1000;
    case AlertResponse::secondButton:
        return 1001;
    case AlertResponse::thirdButton:
        return 1002;
    case AlertResponse::fourthButton:
        return 1003;
    case AlertResponse::none:
        break;
    }
    // No button was reported, so the dialog's own result is passed on. Callers treat whatever is
    // not one of their button codes as the cautious answer.
    return alert.messageBox().result();
}

} // namespace

bool isPresenting()
{
    return s_isPresenting;
}

SplitChoice askSplit(const ViewMode &viewMode, const std::optional<QString> &categoryName,
                     bool pinned)
{
    // Returns before a scope exists; otherwise leaving here would clear the flag that belongs to
    // the question already up.
    if (s_isPresenting)
        return SplitChoice::cancel;
    // Must be a named object: an unnamed temporary would end with this statement and clear the
    // flag before the alert is shown.
    const PresentingScope scope;

    const QString onlyHere = onlyHereTitle(viewMode.kind());
    const QString places = otherPlaces(viewMode.kind(), categoryName, pinned);
    Alert alert(AlertStyle::application);
    alert.setMessageText(
        L10n::text({ .en = u"This image is also in %1", .zh = u"這張圖也在%1中" }).arg(places));
    // One arg() call fills both markers in a single pass, so a category whose name contains "%1"
    // appears as typed.
    alert.setInformativeText(
        L10n::text({ .en = u"\"%1\" splits the item in two: the edit applies here, %2 keeps the "
                           u"original.",
                     .zh = u"「%1」會把項目分成兩份：這裡用新圖，%2保留原圖。" })
            .arg(onlyHere, places));
    alert.addButton(L10n::text({ .en = u"Update Everywhere", .zh = u"全部一起更新" }));
    alert.addButton(onlyHere);
    alert.addButton(L10n::text({ .en = u"Cancel", .zh = u"取消" }), { .answersEscape = true });

    switch (present(alert)) {
    case 1000:
        return SplitChoice::everywhere;
    case 1001:
        return SplitChoice::onlyHere;
    // Takes Cancel, which is the third button and so 1002, as well as codes that belong to no
    // button.
    default:
        return SplitChoice::cancel;
    }
}

CloseChoice askClose()
{
    // Keeping the editor open loses nothing, so the caller can simply ask again later.
    if (s_isPresenting)
        return CloseChoice::keepEditing;
    const PresentingScope scope;

    Alert alert(AlertStyle::warning);
    alert.setMessageText(
        L10n::text({ .en = u"You have unsaved changes", .zh = u"圖片有未儲存的修改" }));
    alert.setInformativeText(
        L10n::text({ .en = u"Do you want to save your edits?", .zh = u"要儲存這次的編輯嗎？" }));
    alert.addButton(L10n::text({ .en = u"Save & Close", .zh = u"儲存並關閉" }));
    alert.addButton(L10n::text({ .en = u"Discard Changes", .zh = u"捨棄修改" }));
    alert.addButton(L10n::text({ .en = u"Keep Editing", .zh = u"繼續編輯" }),
                    { .answersEscape = true });
    // The three buttons above must stay in the order that choice() expects: save, discard, keep.
    return choice(present(alert));
}

bool askConvertToImage()
{
    if (s_isPresenting)
        return false;
    const PresentingScope scope;

    Alert alert(AlertStyle::application);
    alert.setMessageText(
        L10n::text({ .en = u"Convert to image item and edit?", .zh = u"轉成圖片項目後編輯？" }));
    // The product's Chinese name goes in after the literal is chosen, like every name.
    alert.setInformativeText(
        L10n::text({ .en = u"File cards point at the original file on disk; Mopsel never modifies "
                           u"it. A copy is imported as a standalone image item (the file card "
                           u"stays), then the editor opens.",
                     .zh = u"檔案卡指向磁碟上的原檔，%1不會改動它。會複製一份收進%1成為獨立圖片卡"
                           u"（原檔案卡保留），接著直接開啟編輯器。" })
            .replace(u"%1"_s, L10n::chineseProductName.toString()));
    alert.addButton(L10n::text({ .en = u"Convert & Edit", .zh = u"轉換並編輯" }));
    alert.addButton(L10n::text({ .en = u"Cancel", .zh = u"取消" }), { .answersEscape = true });
    // Cancel is 1001 here, so it compares unequal just like a code from no button.
    return present(alert) == 1000;
}

CloseChoice choice(int response)
{
    switch (response) {
    case 1000:
        return CloseChoice::saveAndClose;
    case 1001:
        return CloseChoice::discard;
    case 1002:
        return CloseChoice::keepEditing;
    default:
        break;
    }
    // Reached by 0 or 1003, for example. Falling through to discard instead would throw the user's
    // edits away.
    qCWarning(lcEdit).noquote() << u"askClose 收到非按鈕的回傳碼 %1 —— modal 沒有正常等到使用者。"
                                   u"當成「繼續編輯」處理（不動他的修改）"_s.arg(response);
    return CloseChoice::keepEditing;
}

} // namespace mopsel::ImageEditDialogs
