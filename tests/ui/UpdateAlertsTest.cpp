// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <functional>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "Core/Localization/L10n.h"
#include "Services/Update/UpdateFeed.h"
#include "UI/Shared/UpdateAlerts.h"
#include "UI/Shared/WindowLevels.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

// Drives the modal update alerts as a user would and checks their words, buttons, window level and
// answers. Showing an alert blocks until it is closed, so the answer must be queued before the
// call that shows it. The queued step then runs inside the alert's own event loop, copies what it
// sees into the record and presses a key, which lets the call return. After that the test compares
// the record and the returned value.
struct Seen
{
    QString text;
    QString informativeText;
    QStringList buttons;
    bool raised = false;
};

// Records the alert that comes up next and answers it with `key`.
void answerNextAlert(Seen &seen, Qt::Key key)
{
    // A zero timer fires when events are next processed, which is once the alert is waiting. The
    // record is captured by reference and must outlive the alert.
    QTimer::singleShot(0, qApp, [&seen, key] {
        QMessageBox *box = nullptr;
        // The timer may fire before the box is on screen, so this keeps processing events until it
        // is, for at most 2000 ms.
        ASSERT_TRUE(QTest::qWaitFor(
            [&box] {
                box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                return box && box->isVisible();
            },
            2000));
        seen.text = box->text();
        seen.informativeText = box->informativeText();
        for (const QAbstractButton *button : box->buttons())
            seen.buttons.append(button->text());
        seen.raised = WindowLevels::level(*box) == WindowLevels::modalDialog;
        // The key goes to the focused widget if that lies within the box, otherwise to the box
        // itself, so focus elsewhere can't swallow it.
        QWidget *target = QApplication::focusWidget();
        QTest::keyClick(target && box->isAncestorOf(target) ? target : box, key);
    });
}

class UpdateAlertsTest : public ::testing::Test
{
protected:
    // The language belongs to the whole process, so it is put back for the tests that follow, also
    // when a check has failed.
    void TearDown() override { L10n::setLanguage(L10n::Language::en); }
    UpdateAlerts alerts;
};

TEST_F(UpdateAlertsTest, UnavailableBuildExplainsItselfWithOneButton)
{
    const struct
    {
        L10n::Language language;
        QString text;
        QString button;
    } cases[] = {
        { L10n::Language::en, u"Automatic updates aren't available in this build"_s, u"OK"_s },
        { L10n::Language::hant, u"這個版本沒有自動更新"_s, u"好"_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(L10n::toStorageString(c.language).toString().toStdString());
        L10n::setLanguage(c.language);
        Seen seen;
        answerNextAlert(seen, Qt::Key_Return);
        alerts.showUnavailable();
        EXPECT_EQ(seen.text, c.text);
        EXPECT_FALSE(seen.informativeText.isEmpty());
        // Comparing the whole list also proves that there is no second button.
        EXPECT_EQ(seen.buttons, QStringList { c.button });
        EXPECT_TRUE(seen.raised);
    }
}

TEST_F(UpdateAlertsTest, OfferOpensThePageOnReturnAndLaterAnswersEscape)
{
    const UpdateRelease release { QVersionNumber(0, 2, 0),
                                  QUrl(u"https://mopsel.example.org/download"_s) };
    Seen seen;
    answerNextAlert(seen, Qt::Key_Return);
    // Return must trigger the button that accepts, so the offer reports true.
    EXPECT_TRUE(alerts.offerUpdate(release, QVersionNumber(0, 1, 0)));
    EXPECT_EQ(seen.text, u"Mopsel 0.2.0 is available"_s);
    EXPECT_TRUE(seen.informativeText.contains(u"0.1.0"_s));
    EXPECT_TRUE(seen.buttons.contains(u"Open Download Page"_s));
    EXPECT_TRUE(seen.buttons.contains(u"Later"_s));

    // A fresh record, because button texts are appended and would pile up in a reused one.
    Seen later;
    answerNextAlert(later, Qt::Key_Escape);
    EXPECT_FALSE(alerts.offerUpdate(release, QVersionNumber(0, 1, 0)));
}

TEST_F(UpdateAlertsTest, FailuresSayWhatWentWrong)
{
    Seen network;
    answerNextAlert(network, Qt::Key_Return);
    alerts.showCheckFailed({ UpdateErrorKind::network, u"refused"_s });
    Seen signature;
    answerNextAlert(signature, Qt::Key_Return);
    alerts.showCheckFailed({ UpdateErrorKind::badSignature, u"mismatch"_s });
    EXPECT_EQ(network.text, u"Couldn't check for updates"_s);
    // Both failures share a title, so the explanation below it has to tell them apart.
    EXPECT_NE(network.informativeText, signature.informativeText);
    EXPECT_FALSE(signature.informativeText.contains(u"mismatch"_s)) << "details stay in the log";
}

} // namespace
} // namespace mopsel
