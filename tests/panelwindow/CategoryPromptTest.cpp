// SPDX-License-Identifier: GPL-3.0-or-later
// The category prompt in the prompt window, opened through the panel UI state as the tab rail
// and the keyboard map open it, typed into and confirmed with Return, on a real store and
// database.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "Core/Localization/L10n.h"
#include "Core/Panel/BoardsModel.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Panel/SelectionModel.h"
#include "UI/Panel/OverlayRouting/OverlayRouter.h"
#include "UI/Panel/Tabs/CategoryPromptView.h"
#include "panelwindow/PanelFixture.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

// Follows a category prompt from the typed name to the stored category. This first test checks the
// name rule by itself; the others set a prompt in the panel UI state, take the view that the
// overlay then shows, and type or click in it. They judge the outcome by whether the state still
// holds a prompt, by the category list and, for a rename, by the database. Writes that must fail
// are refused by temporary triggers, which show that a prompt stays open until its change is
// stored or it is dismissed.
TEST(CategoryPromptName, IsTrimmedOfWhiteSpaceAndLineBreaksAndRefusedWhenNothingIsLeft)
{
    struct Row
    {
        const char *name;
        QString typed;
        // No value means the name is refused, which differs from accepting an empty name.
        std::optional<QString> expected;
    };
    // Trimming works on the ends alone and covers more than ASCII: no-break and ideographic spaces
    // and the Unicode line and paragraph separators go too. White space between words stays, even
    // a line break.
    const Row rows[] = {
        { "plain", u"Work"_s, u"Work"_s },
        { "spaces and tabs around", u" \tWork Stuff\t "_s, u"Work Stuff"_s },
        { "no-break and ideographic spaces", u"\u00a0\u3000書籤\u3000"_s, u"書籤"_s },
        { "line breaks at the ends", u"\nWork\r\n\u2028\u2029"_s, u"Work"_s },
        { "a line break inside stays", u"Two\nLines"_s, u"Two\nLines"_s },
        { "empty", QString(), std::nullopt },
        { "only tabs and spaces", u" \t \u3000"_s, std::nullopt },
        { "only line breaks", u"\n\u2028\r\n"_s, std::nullopt },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CategoryPromptView::acceptedName(row.typed), row.expected);
    }
}

class CategoryPromptTest : public test::PanelFixture
{
protected:
    // The panel is shown first, and animations are off, so a prompt's window is there as soon as
    // its state is set.
    void SetUp() override
    {
        PanelFixture::SetUp();
        animationsOff();
        controller().show();
    }

    void TearDown() override
    {
        // The language is shared by the whole program, so a test that changed it would otherwise
        // leave its texts to the next one, which expects English.
        L10n::setLanguage(L10n::Language::en);
        PanelFixture::TearDown();
    }

    // Sets the state and reads the overlay's content straight after, so it relies on the view
    // being built within that call. If the content is something else, the result is null with a
    // failure noted, and a caller should check it before use.
    CategoryPromptView *open(const CategoryPrompt &prompt)
    {
        m_store->ui().setCategoryPrompt(prompt);
        auto *view = qobject_cast<CategoryPromptView *>(
            m_controller->overlays().overlayController().content());
        EXPECT_TRUE(view);
        if (view) {
            // Focus and key events need a window that is really on screen.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(view->window()));
        }
        return view;
    }

    // Replaces what the field holds: it waits for the focus the prompt gives the field, selects
    // the old text and types over it, so a rename from "Work" to "Job" does not end as "WorkJob".
    void type(CategoryPromptView &view, const QString &text)
    {
        QLineEdit *field = view.nameField();
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 10000));
        field->selectAll();
        QTest::keyClicks(field, text);
    }

    // Looks at the state and not at the window; the state is what confirming or dismissing a
    // prompt clears.
    bool isOpen() const { return m_store->ui().categoryPrompt().has_value(); }
    const QList<Category> &categories() const { return m_store->boards().categories(); }

    // Goes straight to the store, past the prompt, and throws if no category comes back.
    Category addCategory(const QString &name)
    {
        return m_store->boards().createCategory(name).value();
    }
};

TEST_F(CategoryPromptTest, CreateTrimsTheNameSwitchesToTheNewCategoryAndSelectsNothing)
{
    // With a card in the history, the empty selection checked below cannot come from an empty
    // store.
    copy(u"a card"_s);
    CategoryPromptView *view = open(CategoryPrompt::create());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->titleLabel()->text(), u"New Category");
    EXPECT_EQ(view->nameField()->placeholderText(), u"Name");
    EXPECT_EQ(view->actionButton()->text(), u"Create");
    EXPECT_TRUE(view->nameField()->text().isEmpty());

    // Blank: Return and Create do nothing. (A typed tab would move the focus on.)
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->nameField()->hasFocus(); }, 10000));
    view->nameField()->setText(u" \t "_s);
    QTest::keyClick(view->nameField(), Qt::Key_Return);
    view->actionButton()->click();
    EXPECT_TRUE(isOpen());
    EXPECT_TRUE(categories().isEmpty());
    // A refused name is left as typed, not trimmed in the field.
    EXPECT_EQ(view->nameField()->text(), u" \t "_s);

    type(*view, u"  Recipes \t"_s);
    // The key is sent to the field itself and not to whatever has the focus, so the tab at the end
    // of the typed name does not matter.
    QTest::keyClick(view->nameField(), Qt::Key_Return);
    EXPECT_FALSE(isOpen());
    ASSERT_EQ(categories().size(), 1);
    // Typed with two spaces before and a space and a tab after; the stored name has none of them.
    EXPECT_EQ(categories().first().name, u"Recipes");
    EXPECT_EQ(m_store->search().viewMode(), ViewMode::category(categories().first().id));
    EXPECT_TRUE(m_store->selection().selectedIDs().isEmpty());
    // The window has to go as well, not just the state behind it.
    EXPECT_FALSE(m_controller->overlays().overlayController().isVisible());

    // A name another category carries is accepted.
    view = open(CategoryPrompt::create());
    type(*view, u"Recipes"_s);
    view->actionButton()->click();
    EXPECT_FALSE(isOpen());
    // Two categories may have the same name, so code must tell them apart by id.
    ASSERT_EQ(categories().size(), 2);
    EXPECT_EQ(categories().last().name, u"Recipes");
}

TEST_F(CategoryPromptTest, RenameStartsWithTheNameAndSavesEvenAnUnchangedOne)
{
    const Category work = addCategory(u"Work"_s);
    addCategory(u"Home"_s);
    CategoryPromptView *view = open(CategoryPrompt::rename(work));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->titleLabel()->text(), u"Rename Category");
    EXPECT_EQ(view->messageLabel(), nullptr);
    EXPECT_EQ(view->actionButton()->text(), u"Save");
    EXPECT_EQ(view->nameField()->text(), u"Work");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->nameField()->hasFocus(); }, 10000));

    // Saving the same name writes it again: with writes refused, the prompt stays.
    m_storage->exec("CREATE TEMP TRIGGER refuse_rename BEFORE UPDATE ON categories "
                    "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    // The name is unchanged, yet the prompt must try to write it. If it skipped the write as
    // needless, it would close here and the refusal would go unnoticed.
    QTest::keyClick(view->nameField(), Qt::Key_Return);
    EXPECT_TRUE(isOpen()) << "a name that could not be stored keeps the prompt";
    EXPECT_EQ(view->nameField()->text(), u"Work");
    type(*view, u"Job"_s);
    view->actionButton()->click();
    EXPECT_TRUE(isOpen());
    EXPECT_EQ(categories().first().name, u"Work") << "nothing changed in memory either";
    // Writes work again from here on, so the next Return can succeed in the same prompt that
    // failed twice.
    m_storage->exec("DROP TRIGGER refuse_rename;");

    type(*view, u"  Home "_s);
    QTest::keyClick(view->nameField(), Qt::Key_Return);
    EXPECT_FALSE(isOpen());
    EXPECT_EQ(categories().first().name, u"Home") << "a duplicate name is accepted";
    // Read from the database, since the list in memory alone would not prove that the name was
    // stored.
    EXPECT_EQ(m_storage->fetchCategories().first().name, u"Home");
}

TEST_F(CategoryPromptTest, ACategoryThatCannotBeStoredKeepsTheCreatePromptOpen)
{
    CategoryPromptView *view = open(CategoryPrompt::create());
    ASSERT_TRUE(view);
    // Aborts every insert into the table, so the store fails at the last step, after the name
    // itself was accepted.
    m_storage->exec("CREATE TEMP TRIGGER refuse_insert BEFORE INSERT ON categories "
                    "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    // Kept for comparison: switching to a category that was never stored would leave the panel on
    // a tab that does not exist.
    const ViewMode before = m_store->search().viewMode();
    type(*view, u"Work"_s);
    QTest::keyClick(view->nameField(), Qt::Key_Return);
    EXPECT_TRUE(isOpen());
    EXPECT_EQ(view->nameField()->text(), u"Work");
    EXPECT_TRUE(categories().isEmpty());
    EXPECT_EQ(m_store->search().viewMode(), before);
}

TEST_F(CategoryPromptTest, TheDeleteMessageCountsEveryFiledCardInBothLanguages)
{
    const Category one = addCategory(u"One"_s);
    const Category two = addCategory(u"Two"_s);
    const Category none = addCategory(u"Empty"_s);
    const ClipboardItem a = copy(u"a"_s);
    const ClipboardItem b = copy(u"b"_s);
    const ClipboardItem c = copy(u"c"_s);
    // One card goes to the first category, two to the second and none to the third, which gives
    // the counts 1, 2 and 0 that the rows expect.
    m_store->boards().categorize(a, one.id);
    m_store->boards().categorize(b, two.id);
    m_store->boards().categorize(c, two.id);
    // A pinned card filed in the category counts as well.
    m_store->boards().togglePin(c);
    // A reference to the current items, read after the filing and the pin. The values a, b and c
    // were returned before that and do not show either.
    const QList<ClipboardItem> &items = m_store->history().items();

    struct Row
    {
        const char *name;
        L10n::Language language;
        Category category;
        QString expected;
    };
    // English takes the singular for 1 alone, so 0 reads "0 items". The Chinese text has one form
    // for every count.
    const Row rows[] = {
        { "one item", L10n::Language::en, one,
          u"\"One\" has 1 item. No items are deleted; they all return to History."_s },
        { "two items", L10n::Language::en, two,
          u"\"Two\" has 2 items. No items are deleted; they all return to History."_s },
        { "no items", L10n::Language::en, none,
          u"\"Empty\" has 0 items. No items are deleted; they all return to History."_s },
        { "Traditional Chinese", L10n::Language::hant, two,
          u"「Two」有 2 個項目：項目不會被刪除，全部回到剪貼簿歷史。"_s },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Set before the call, because the message is put together in the language of that moment.
        L10n::setLanguage(row.language);
        EXPECT_EQ(CategoryPromptView::deleteMessage(row.category, items), row.expected);
    }
    L10n::setLanguage(L10n::Language::hans);
    EXPECT_EQ(CategoryPromptView::deleteMessage(two, items),
              u"“Two”有 2 个项目：项目不会被删除，全部回到剪贴板历史。"_s);
}

TEST_F(CategoryPromptTest, ReturnNeverDeletesAndEscClosesEachPromptWithoutAChange)
{
    const Category work = addCategory(u"Work"_s);
    const ClipboardItem filed = copy(u"filed"_s);
    m_store->boards().categorize(filed, work.id);
    // The panel stands on the very category that is deleted at the end, so the deletion has to
    // lead it to another view.
    session().selectTab(ViewMode::category(work.id));

    CategoryPromptView *view = open(CategoryPrompt::remove(work));
    ASSERT_TRUE(view);
    // Deleting asks for no name, so there is no field; code that serves all three prompts must
    // allow for null.
    EXPECT_EQ(view->nameField(), nullptr);
    EXPECT_EQ(view->titleLabel()->text(), u"Delete Category?");
    EXPECT_EQ(view->actionButton()->text(), u"Delete");
    // Both flags matter: in a Qt dialog a default button takes Return from elsewhere, and an
    // auto-default one takes it while it has the focus.
    EXPECT_FALSE(view->actionButton()->isDefault());
    EXPECT_FALSE(view->actionButton()->autoDefault());
    // The hardest case for the rule: even with the focus on Delete, Return must not press it.
    // Enter, a separate key in Qt, is then sent to the view itself.
    view->actionButton()->setFocus();
    QTest::keyClick(view->actionButton(), Qt::Key_Return);
    QTest::keyClick(view, Qt::Key_Enter);
    EXPECT_TRUE(isOpen());
    EXPECT_EQ(categories().size(), 1);

    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_FALSE(isOpen());
    EXPECT_EQ(categories().size(), 1);

    for (const CategoryPrompt &prompt : { CategoryPrompt::create(), CategoryPrompt::rename(work) }) {
        view = open(prompt);
        ASSERT_TRUE(view);
        // A changed name is typed first, so that Esc has something to throw away; otherwise the
        // later checks would hold without proving it.
        type(*view, u"Changed"_s);
        QTest::keyClick(view->nameField(), Qt::Key_Escape);
        EXPECT_FALSE(isOpen());
    }
    EXPECT_EQ(categories().size(), 1);
    EXPECT_EQ(categories().first().name, u"Work");

    // Delete deletes: the category goes and the panel shows the history.
    view = open(CategoryPrompt::remove(work));
    // Cancel comes first on the same kind of prompt, to show that closing it by that button leaves
    // the category in place for the real deletion below.
    view->cancelButton()->click();
    EXPECT_FALSE(isOpen());
    view = open(CategoryPrompt::remove(work));
    view->actionButton()->click();
    EXPECT_FALSE(isOpen());
    EXPECT_TRUE(categories().isEmpty());
    // The view went back to History because the category it showed no longer exists.
    EXPECT_EQ(m_store->search().viewMode(), ViewMode::history());
}

TEST_F(CategoryPromptTest, TheTextsFollowTheInterfaceLanguage)
{
    // Set before the prompt is opened, so the view is built with these texts; TearDown puts
    // English back.
    L10n::setLanguage(L10n::Language::hant);
    CategoryPromptView *view = open(CategoryPrompt::create());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->titleLabel()->text(), u"新增分類");
    EXPECT_EQ(view->messageLabel()->text(),
              u"把卡片拖到分類 tab 歸檔。從歷史刪除的項目仍會保留在分類中。");
    EXPECT_EQ(view->nameField()->placeholderText(), u"名稱");
    EXPECT_EQ(view->cancelButton()->text(), u"取消");
    EXPECT_EQ(view->actionButton()->text(), u"建立");
    const Category work = addCategory(u"Work"_s);
    // Opened while the create prompt is still up: setting a new prompt replaces the one shown,
    // with no need to close it first.
    view = open(CategoryPrompt::rename(work));
    EXPECT_EQ(view->titleLabel()->text(), u"重新命名分類");
    EXPECT_EQ(view->actionButton()->text(), u"儲存");
    view = open(CategoryPrompt::remove(work));
    EXPECT_EQ(view->titleLabel()->text(), u"刪除分類？");
    EXPECT_EQ(view->actionButton()->text(), u"刪除");
}

} // namespace
} // namespace mopsel
