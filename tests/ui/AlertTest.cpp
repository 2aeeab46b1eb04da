// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <functional>

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextLayout>
#include <QTimer>

#include "Core/Localization/L10n.h"
#include "UI/Shared/Alert.h"
#include "UI/Shared/MouseScreen.h"
#include "UI/Shared/WindowLevels.h"
#include "support/TestSupport.h"

namespace mopsel {
namespace {

// Runs `step` inside the alert's modal loop, once the alert is on screen.
void whileShown(Alert &alert, std::function<void(QMessageBox &)> step)
{
    QMessageBox *box = &alert.messageBox();
    QTimer::singleShot(0, box, [box, step = std::move(step)] {
        EXPECT_TRUE(QTest::qWaitFor([box] { return box->isVisible(); }, 10000));
        step(*box);
    });
}

void press(QMessageBox &box, Qt::Key key)
{
    QWidget *target = QApplication::focusWidget();
    QTest::keyClick(target && box.isAncestorOf(target) ? target : &box, key);
}

// Presses `key`; when the alert is still up afterwards, ends it with its first button so the
// test goes on.
AlertResponse answerTo(Alert &alert, Qt::Key key, bool *stayedOpen = nullptr)
{
    whileShown(alert, [&alert, key, stayedOpen](QMessageBox &box) {
        press(box, key);
        // A key that answers closes the box within the press; what the press posted (a click
        // the button sends later) is handled before the marker.
        EXPECT_TRUE(test::passMarker(box));
        const bool open = box.isVisible();
        if (stayedOpen)
            *stayedOpen = open;
        if (open)
            alert.buttons().first()->click();
    });
    return alert.runModalCentered(false);
}

TEST(AlertKeys, ReturnAnswersTheFirstButtonAndEscapeOnlyAGivenOne)
{
    struct Case
    {
        const char *name;
        bool secondAnswersEscape;
        Qt::Key key;
        AlertResponse expected;
        bool stayedOpen;
    };
    const Case cases[] = {
        { "Return with Skip", true, Qt::Key_Return, AlertResponse::firstButton, false },
        { "Escape with Skip", true, Qt::Key_Escape, AlertResponse::secondButton, false },
        // The quit alert: Escape answers neither button.
        { "Return, quit alert", false, Qt::Key_Return, AlertResponse::firstButton, false },
        { "Escape, quit alert", false, Qt::Key_Escape, AlertResponse::firstButton, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Alert alert;
        alert.setMessageText(QStringLiteral("Quit Mopsel?"));
        alert.addButton(QStringLiteral("Keep Running"));
        alert.addButton(QStringLiteral("Quit"), { .answersEscape = c.secondAnswersEscape });
        bool stayedOpen = false;
        EXPECT_EQ(answerTo(alert, c.key, &stayedOpen), c.expected);
        EXPECT_EQ(stayedOpen, c.stayedOpen);
        EXPECT_EQ(static_cast<QAbstractButton *>(alert.messageBox().defaultButton()),
                  alert.buttons().first());
    }
}

TEST(AlertKeys, SingleButtonIgnoresEscapeAndClosing)
{
    Alert alert(AlertStyle::informational);
    alert.setMessageText(QStringLiteral("Done"));
    alert.addButton(QStringLiteral("OK"));
    bool stayedOpen = false;
    EXPECT_EQ(answerTo(alert, Qt::Key_Escape, &stayedOpen), AlertResponse::firstButton);
    EXPECT_TRUE(stayedOpen) << "Qt would give a lone button the Escape key";

    Alert closing(AlertStyle::informational);
    closing.addButton(QStringLiteral("OK"));
    whileShown(closing, [&closing](QMessageBox &box) {
        EXPECT_FALSE(box.close());
        EXPECT_TRUE(box.isVisible());
        closing.buttons().first()->click();
    });
    EXPECT_EQ(closing.runModalCentered(false), AlertResponse::firstButton);
}

TEST(AlertButtons, AlertWithoutButtonsShowsOk)
{
    L10n::setLanguage(L10n::Language::hant);
    Alert alert;
    whileShown(alert, [](QMessageBox &box) { press(box, Qt::Key_Return); });
    EXPECT_EQ(alert.runModalCentered(false), AlertResponse::firstButton);
    ASSERT_EQ(alert.buttons().size(), 1);
    EXPECT_EQ(alert.buttons().first()->text(), QStringLiteral("好"));
    L10n::setLanguage(L10n::Language::en);
}

TEST(AlertPlacement, CentredOnTheScreenWhenShownAndKeptThere)
{
    Alert alert;
    alert.setMessageText(QStringLiteral("Centred"));
    alert.addButton(QStringLiteral("OK"));
    // Placed by hand first, so Qt's own centring cannot make the test pass.
    alert.messageBox().move(3, 5);
    QSize shownSize;
    QPoint expected;
    whileShown(alert, [&](QMessageBox &box) {
        shownSize = box.size();
        expected = centredOrigin(mouseScreen()->availableGeometry(), box.frameGeometry().size());
        EXPECT_TRUE(QTest::qWaitFor([&] { return box.pos() == expected; }, 10000));
        alert.buttons().first()->click();
    });
    EXPECT_EQ(alert.runModalCentered(true), AlertResponse::firstButton);
    EXPECT_EQ(alert.messageBox().pos(), expected);
    EXPECT_EQ(alert.messageBox().size(), shownSize);
}

// The placement follows the alert's exposure and frame while it is up; once it has ended,
// nothing of it is left to move the box.
TEST(AlertPlacement, AnEndedAlertIsNeverMovedAgain)
{
    Alert alert;
    alert.addButton(QStringLiteral("OK"));
    whileShown(alert, [&alert](QMessageBox &) { alert.buttons().first()->click(); });
    EXPECT_EQ(alert.runModalCentered(false), AlertResponse::firstButton);
    alert.messageBox().move(3, 5);
    alert.messageBox().resize(alert.messageBox().size() + QSize(10, 10));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(alert.messageBox().pos(), QPoint(3, 5));
}

TEST(AlertLevel, RaisedAbovePanelsOnlyWhenAsked)
{
    for (const bool raised : { true, false }) {
        SCOPED_TRACE(raised);
        Alert alert;
        alert.addButton(QStringLiteral("OK"));
        whileShown(alert, [&alert](QMessageBox &) { alert.buttons().first()->click(); });
        alert.runModalCentered(raised);
        const QMessageBox &box = alert.messageBox();
        EXPECT_EQ(WindowLevels::level(box), raised ? WindowLevels::modalDialog : 0);
        EXPECT_EQ(box.windowFlags().testFlag(Qt::WindowStaysOnTopHint), raised);
    }
}

// Alerts have the settings window's width and the program's icon, a warning's with a triangle
// at its corner; a path in the text breaks after its slashes only, never inside a name.
TEST(AlertFace, ProgramWidthAndIconAndPathsWholeBetweenSlashes)
{
    QPixmap programIcon(64, 64);
    programIcon.fill(QColor(0x20, 0x80, 0x40));
    const QIcon before = QApplication::windowIcon();
    QApplication::setWindowIcon(QIcon(programIcon));
    const QString path = u"/tmp/mopsel-test-home-abcdef/Desktop/Mopsel-diagnostics-2026-12-17-"
                         u"06-02-47.zip"_qs;
    for (const AlertStyle style : { AlertStyle::informational, AlertStyle::warning }) {
        Alert alert(style);
        alert.setMessageText(u"Diagnostics saved to Desktop"_qs);
        alert.setInformativeText(path);
        whileShown(alert, [&alert, &path, style](QMessageBox &box) {
            EXPECT_EQ(box.width(), 500);
            const QImage icon = box.iconPixmap().toImage();
            ASSERT_FALSE(icon.isNull());
            // The program's own picture, not a bitmap of the style's.
            const QPoint middle(icon.width() / 4, icon.height() / 4);
            EXPECT_EQ(icon.pixelColor(middle).rgb(), QColor(0x20, 0x80, 0x40).rgb());
            const QPoint corner(icon.width() * 7 / 8, icon.height() * 7 / 8);
            EXPECT_EQ(icon.pixelColor(corner).rgb() != QColor(0x20, 0x80, 0x40).rgb(),
                      style == AlertStyle::warning);
            // The path as the label lays it out at its width: every line but the last ends
            // with a slash.
            auto *label = box.findChild<QLabel *>(u"qt_msgbox_informativelabel"_qs);
            ASSERT_NE(label, nullptr);
            QTextLayout layout(label->text(), label->font());
            layout.beginLayout();
            QStringList lines;
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(label->contentsRect().width());
                lines.append(label->text().mid(line.textStart(), line.textLength()));
            }
            layout.endLayout();
            EXPECT_GT(lines.size(), 1) << "the path fits on one line: no break to check";
            for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
                QString ending = lines.at(i);
                ending.remove(QChar(0x200B));
                EXPECT_TRUE(ending.endsWith(u'/')) << ending.toStdString();
            }
            test::saveScreenshot(box.grab().toImage(),
                                 style == AlertStyle::warning ? u"alert-path-warning"_qs
                                                              : u"alert-path-informational"_qs);
            QString shown = lines.join(QString());
            EXPECT_EQ(shown.remove(QChar(0x200B)).remove(QChar(0x2060)), path);
            alert.buttons().first()->click();
        });
        alert.runModalCentered(false);
    }
    QApplication::setWindowIcon(before);
}

} // namespace
} // namespace mopsel
