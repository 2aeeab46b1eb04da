// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <functional>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "Core/Localization/L10n.h"
#include "UI/Dialogs/ImageEditDialogs.h"
#include "UI/Shared/WindowLevels.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

// Runs `step` inside the question's modal loop once its alert is on screen.
void whileAsked(std::function<void(QMessageBox &)> step)
{
    // The question blocks its caller in a modal loop, so the step has to be queued before the
    // question is asked. The zero timer fires once an event loop runs, which here is the
    // question's own.
    QTimer::singleShot(0, [step = std::move(step)] {
        QMessageBox *box = nullptr;
        // EXPECT and not ASSERT, because a fatal failure would return before the step, and the
        // step is what closes the alert. A box that was found but not yet visible after 2000 ms is
        // therefore still answered.
        EXPECT_TRUE(QTest::qWaitFor(
            [&box] {
                box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                return box && box->isVisible();
            },
            2000));
        // The poll overwrites the pointer on each try, so it is null here when the last active
        // modal widget was no message box. The step is then skipped, and the failed wait reports
        // it.
        if (box)
            step(*box);
    });
}

// The alert's buttons in the order they were given: Qt lays them out by role.
QList<QAbstractButton *> buttonsByTitle(QMessageBox &box, const QStringList &titles)
{
    QList<QAbstractButton *> ordered;
    // Titles drive the outer loop, so position i in the result belongs to titles[i]. A title
    // without a button adds nothing and moves the later ones forward, which is why callers also
    // look at the size.
    for (const QString &title : titles) {
        for (QAbstractButton *button : box.buttons()) {
            if (button->text() == title)
                ordered.append(button);
        }
    }
    return ordered;
}

class ImageEditDialogsTest : public ::testing::Test
{
protected:
    void SetUp() override { L10n::setLanguage(L10n::Language::en); }
    // The language is shared by the whole process, so a test that switched it must not leave it to
    // the next one.
    void TearDown() override { L10n::setLanguage(L10n::Language::en); }
};

TEST_F(ImageEditDialogsTest, AnswersMapToTheChoices)
{
    struct Case
    {
        const char *name;
        std::function<void(QMessageBox &)> answer;
        SplitChoice expected;
    };
    const QStringList titles { u"Update Everywhere"_s, u"Only Update History"_s, u"Cancel"_s };
    // The index counts in the order of the titles and not in the layout order. Both values are
    // captured by copy, as the returned step outlives this call.
    auto click = [titles](int index) {
        return [titles, index](QMessageBox &box) {
            const QList<QAbstractButton *> buttons = buttonsByTitle(box, titles);
            // Fewer than three matches would make the index below point at another button or past
            // the end.
            ASSERT_EQ(buttons.size(), 3);
            QTest::mouseClick(buttons[index], Qt::LeftButton);
        };
    };
    // QTest delivers a key straight to the widget it is given, so it goes to the focused widget
    // when that lies inside the alert, as real typing would. Without such a focus the alert itself
    // takes it.
    auto key = [](Qt::Key k) {
        return [k](QMessageBox &box) {
            QWidget *focus = QApplication::focusWidget();
            QTest::keyClick(focus && box.isAncestorOf(focus) ? focus : &box, k);
        };
    };
    // The two keys check the default and the escape button by their effect, the three clicks check
    // each button.
    const Case cases[] = {
        { "Return", key(Qt::Key_Return), SplitChoice::everywhere },
        { "Escape", key(Qt::Key_Escape), SplitChoice::cancel },
        { "first button", click(0), SplitChoice::everywhere },
        { "second button", click(1), SplitChoice::onlyHere },
        { "Cancel button", click(2), SplitChoice::cancel },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as false, so a step that never ran fails the check after the question.
        bool presentingWhileUp = false;
        int level = -1;
        // The state is read before the answer, since the answer ends the question. Capturing by
        // reference works because the step runs while askSplit below is still on the stack.
        whileAsked([&](QMessageBox &box) {
            presentingWhileUp = ImageEditDialogs::isPresenting();
            level = WindowLevels::level(box);
            c.answer(box);
        });
        EXPECT_EQ(ImageEditDialogs::askSplit(ViewMode::history(), u"Work"_s, true), c.expected);
        EXPECT_TRUE(presentingWhileUp);
        EXPECT_EQ(level, WindowLevels::modalDialog);
        // The presenting state must be cleared by the time the answer is returned, otherwise the
        // next row would be refused like a second question.
        EXPECT_FALSE(ImageEditDialogs::isPresenting());
    }
}

TEST_F(ImageEditDialogsTest, ASecondQuestionWhileOneIsUpIsCancelledAtOnce)
{
    // Empty until the inner call has returned, which tells a question that was never asked from
    // one that was cancelled.
    std::optional<SplitChoice> inner;
    whileAsked([&](QMessageBox &box) {
        // This call is nested in the first alert's modal loop. It has to return by itself, as no
        // step is queued to answer a second alert.
        inner = ImageEditDialogs::askSplit(ViewMode::pinboard(), std::nullopt, true);
        // Still the first alert on screen, and nothing else opened.
        EXPECT_EQ(QApplication::activeModalWidget(), &box);
        // Which button comes first does not matter: the outer answer is ignored, and the click is
        // there to end the modal loop.
        box.buttons().first()->click();
    });
    ImageEditDialogs::askSplit(ViewMode::history(), std::nullopt, true);
    ASSERT_TRUE(inner);
    EXPECT_EQ(*inner, SplitChoice::cancel);
}

TEST_F(ImageEditDialogsTest, TextsNameTheOtherPlacesInBothLanguages)
{
    struct Case
    {
        const char *name;
        L10n::Language language;
        ViewMode mode;
        std::optional<QString> category;
        // Being pinned is named as another place except on the pinboard itself: the two pinboard
        // rows pass true and false, and both list just History and the category.
        bool pinned;
        QString message;
        QString informative;
        QStringList buttons;
    };
    const Case cases[] = {
        { "history, filed and pinned",
          L10n::Language::en,
          ViewMode::history(),
          u"Work"_s,
          true,
          u"This image is also in the \"Work\" category and Pinboard"_s,
          u"\"Only Update History\" splits the item in two: the edit applies here, the \"Work\" "
          u"category and Pinboard keeps the original."_s,
          { u"Update Everywhere"_s, u"Only Update History"_s, u"Cancel"_s } },
        { "pinboard, filed",
          L10n::Language::en,
          ViewMode::pinboard(),
          u"Work"_s,
          true,
          u"This image is also in History and the \"Work\" category"_s,
          u"\"Only Update Pinboard\" splits the item in two: the edit applies here, History "
          u"and the \"Work\" category keeps the original."_s,
          { u"Update Everywhere"_s, u"Only Update Pinboard"_s, u"Cancel"_s } },
        // In a category the category itself is not another place.
        { "category, not pinned",
          L10n::Language::en,
          ViewMode::category(CategoryId { 7 }),
          u"Work"_s,
          false,
          u"This image is also in History"_s,
          u"\"Only Update This Category\" splits the item in two: the edit applies here, "
          u"History keeps the original."_s,
          { u"Update Everywhere"_s, u"Only Update This Category"_s, u"Cancel"_s } },
        { "歷史",
          L10n::Language::hant,
          ViewMode::history(),
          u"工作"_s,
          true,
          u"這張圖也在分類「工作」與Pinboard中"_s,
          u"「只更新歷史」會把項目分成兩份：這裡用新圖，分類「工作」與Pinboard保留原圖。"_s,
          { u"全部一起更新"_s, u"只更新歷史"_s, u"取消"_s } },
        { "分類",
          L10n::Language::hant,
          ViewMode::category(CategoryId { 7 }),
          u"工作"_s,
          true,
          u"這張圖也在歷史與Pinboard中"_s,
          u"「只更新這個分類」會把項目分成兩份：這裡用新圖，歷史與Pinboard保留原圖。"_s,
          { u"全部一起更新"_s, u"只更新這個分類"_s, u"取消"_s } },
        // A name that looks like a placeholder stays as typed.
        { "pinboard, odd name",
          L10n::Language::en,
          ViewMode::pinboard(),
          u"%2 off"_s,
          false,
          u"This image is also in History and the \"%2 off\" category"_s,
          u"\"Only Update Pinboard\" splits the item in two: the edit applies here, History "
          u"and the \"%2 off\" category keeps the original."_s,
          { u"Update Everywhere"_s, u"Only Update Pinboard"_s, u"Cancel"_s } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the question is asked, because the expected button titles of the row are in
        // this language too.
        L10n::setLanguage(c.language);
        QString message;
        QString informative;
        qsizetype found = 0;
        QAbstractButton *defaultButton = nullptr;
        // The texts are copied out while the alert exists and compared after the call, when it may
        // be gone.
        whileAsked([&](QMessageBox &box) {
            message = box.text();
            informative = box.informativeText();
            const QList<QAbstractButton *> buttons = buttonsByTitle(box, c.buttons);
            found = buttons.size();
            defaultButton = box.defaultButton();
            // value(2) yields null when fewer than three titles matched, so a wrong title shows up
            // as a failed comparison and not as an index out of range.
            EXPECT_EQ(box.escapeButton(), buttons.value(2));
            if (!buttons.isEmpty()) {
                EXPECT_EQ(defaultButton, buttons.first());
            }
            box.buttons().first()->click();
        });
        ImageEditDialogs::askSplit(c.mode, c.category, c.pinned);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(informative, c.informative);
        EXPECT_EQ(found, 3);
    }
}

} // namespace
} // namespace mopsel
