// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>

#include "Core/Localization/L10n.h"
#include "UI/OverlayWindow/PreviewClipboard.h"
#include "UI/OverlayWindow/RichPreviews/JSONTreeModel.h"
#include "UI/OverlayWindow/RichPreviews/JSONTreeView.h"
#include "support/FakePasteboard.h"

namespace mopsel {
namespace {

using namespace Qt::StringLiterals;

// Drives a JSONTreeView as a user would, through its rows, menus and clicks, and checks what is
// drawn and what reaches the clipboard. show() parses a document and builds the view with a model
// tester attached; tests then walk from the root row with child() and read rows with shown().
// Copies end in a fake pasteboard, whose write count and content tell what a command did. Members
// are sorted by key, so row numbers follow that order and not the order in the JSON text.
class JSONTree : public ::testing::Test
{
protected:
    // The language is global state. Resetting it here rather than at the end of a test also covers
    // a test that stops early on a failed assertion, so later tests still find English texts.
    ~JSONTree() override { L10n::setLanguage(L10n::Language::en); }

    std::unique_ptr<JSONTreeView> show(QStringView json)
    {
        const JSONNode::Ptr root = JSONNode::parse(json);
        EXPECT_TRUE(root);
        auto view = std::make_unique<JSONTreeView>(root, m_clipboard);
        // Checks the model's consistency from here on, while the view and the test use it. Fatal
        // mode aborts the run at the first broken rule instead of recording a failure.
        m_tester = std::make_unique<QAbstractItemModelTester>(
            &view->treeModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        view->resize(500, 400);
        view->show();
        return view;
    }

    static QModelIndex child(const QModelIndex &parent, int row)
    {
        return parent.model()->index(row, 0, parent);
    }

    static QString shown(const QModelIndex &index) { return index.data().toString(); }

    // QTest's double click on a widget sends only the second press; a view opens its editor only
    // where the first press fell.
    static void doubleClick(JSONTreeView &view, const QModelIndex &index)
    {
        // The row must be laid out, with its ancestors expanded: visualRect() is empty for an item
        // that is not shown, and the clicks would land elsewhere.
        const QPoint at = view.visualRect(index).center();
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, at);
    }

    static QStringList menuTexts(QMenu *menu)
    {
        QStringList texts;
        for (const QAction *action : menu->actions())
            texts.append(action->text());
        return texts;
    }

    // Runs the menu command of that text and gives what it put on the clipboard.
    QString run(JSONTreeView &view, const QModelIndex &index, const QString &command)
    {
        // Created without a parent, so the menu belongs to the caller and is freed here.
        std::unique_ptr<QMenu> menu(view.contextMenuFor(index, nullptr));
        for (QAction *action : menu->actions()) {
            if (action->text() == command) {
                // Compared with the count afterwards, so that several commands can run in one test
                // and each must write exactly once.
                const int before = m_pasteboard.copyWrites();
                action->trigger();
                EXPECT_EQ(m_pasteboard.copyWrites(), before + 1);
                EXPECT_FALSE(m_pasteboard.isOwnContent());
                // A single format: the command offers plain text and nothing beside it.
                EXPECT_EQ(m_pasteboard.content().formats.size(), 1);
                return *m_pasteboard.string();
            }
        }
        ADD_FAILURE() << "no command " << command.toStdString();
        return {};
    }

    test::FakePasteboard m_pasteboard;
    PreviewClipboard m_clipboard { m_pasteboard };
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

TEST_F(JSONTree, OpensTheRootAndItsChildrenOnly)
{
    auto view = show(u"{\"outer\": {\"y\": {\"deep\": 1}, \"x\": 2}}");
    const QModelIndex root = view->treeModel().index(0, 0);
    EXPECT_EQ(view->treeModel().rowCount(), 1);
    EXPECT_EQ(shown(root), u"{ } 1 key");
    EXPECT_FALSE(root.data(JSONTreeModel::LabelRole).isValid());
    EXPECT_TRUE(view->isExpanded(root));

    const QModelIndex outer = child(root, 0);
    EXPECT_EQ(shown(outer), u"outer: { } 2 keys");
    EXPECT_TRUE(view->isExpanded(outer));
    // "x" takes row 0 although "y" is written first, because members are sorted by key.
    EXPECT_EQ(shown(child(outer, 0)), u"x: 2");
    EXPECT_EQ(shown(child(outer, 1)), u"y: { } 1 key");
    // Expansion stops below the root's children: "y" has a child, but starts closed.
    EXPECT_FALSE(view->isExpanded(child(outer, 1)));
}

TEST_F(JSONTree, LabelsArrayElementsByPositionAndSummarisesContainers)
{
    auto view = show(u"[true, null, [], [5], \"a\\nb\", {}]");
    const QModelIndex root = view->treeModel().index(0, 0);
    EXPECT_EQ(shown(root), u"[ ] 6 items");
    EXPECT_EQ(shown(child(root, 0)), u"0: true");
    EXPECT_EQ(shown(child(root, 1)), u"1: null");
    EXPECT_EQ(shown(child(root, 2)), u"2: [ ] 0 items");
    EXPECT_EQ(shown(child(root, 3)), u"3: [ ] 1 item");
    EXPECT_EQ(shown(child(root, 5)), u"5: { } 0 keys");

    // The line break is shown as a break: two drawn lines, and a taller row.
    const QModelIndex text = child(root, 4);
    // The string is quoted as a whole and then split, so the opening quote is on the first line
    // and the closing one on the last.
    EXPECT_EQ(text.data(JSONTreeModel::LinesRole).toStringList(),
              QStringList({ u"\"a"_s, u"b\""_s }));
    const int twoLines = view->sizeHintForIndex(text).height();
    const int oneLine = view->sizeHintForIndex(child(root, 0)).height();
    // Asks for only half a line more than a one-line row, so the check does not hang on exact
    // padding or line spacing.
    EXPECT_GT(twoLines, oneLine + view->fontMetrics().height() / 2);
}

TEST_F(JSONTree, CutsOnlyTheDrawnTextOfAHugeString)
{
    // With its brackets and quotes this is 3,000,004 bytes, below the parser's limit of 5,000,000,
    // so the document still opens as a tree.
    const QString huge(3'000'000, u'x');
    auto view = show(QString(u"[\"" + huge + u"\"]"));
    const QModelIndex element = child(view->treeModel().index(0, 0), 0);
    const QStringList lines = element.data(JSONTreeModel::LinesRole).toStringList();
    ASSERT_EQ(lines.size(), 1);
    // The extra character is the ellipsis that marks the cut.
    EXPECT_EQ(lines[0].size(), JSONTreeModel::kMaxDrawnLineLength + 1);
    EXPECT_TRUE(lines[0].endsWith(u'…'));
    // The copy takes the node's full text, not the shortened line. The JSON text was a temporary
    // that is gone by now, so the tree must hold its own copy.
    EXPECT_EQ(run(*view, element, u"Copy Value"_s), huge);
}

TEST_F(JSONTree, MenusCopyJSONValuesAndKeysAsPlainText)
{
    auto view = show(u"{\"list\": [0,1,2,3,4,5,6,7,8,9,\"ten\"], \"note\": \"a\\nb\\\"c\"}");
    JSONTreeModel &model = view->treeModel();
    const QModelIndex root = model.index(0, 0);
    const QModelIndex list = child(root, 0);
    const QModelIndex note = child(root, 1);

    std::unique_ptr<QMenu> rootMenu(view->contextMenuFor(root, nullptr));
    // The root stands under no key or position, so it has no key to copy.
    EXPECT_EQ(menuTexts(rootMenu.get()), QStringList { u"Copy JSON"_s });
    std::unique_ptr<QMenu> listMenu(view->contextMenuFor(list, nullptr));
    EXPECT_EQ(menuTexts(listMenu.get()), QStringList({ u"Copy JSON"_s, u"Copy Key"_s }));
    std::unique_ptr<QMenu> leafMenu(view->contextMenuFor(note, nullptr));
    EXPECT_EQ(menuTexts(leafMenu.get()), QStringList({ u"Copy Value"_s, u"Copy Key"_s }));
    EXPECT_FALSE(leafMenu->actions().first()->icon().isNull());

    // An array element's key is its position, counted from zero.
    EXPECT_EQ(run(*view, child(list, 10), u"Copy Key"_s), u"10");
    EXPECT_EQ(run(*view, child(list, 10), u"Copy Value"_s), u"ten");
    // A copied value is the decoded string: a real line break and a bare quote, with no
    // surrounding quotes. The JSON copy of the root below keeps the escapes.
    EXPECT_EQ(run(*view, note, u"Copy Value"_s), u"a\nb\"c");
    EXPECT_EQ(run(*view, note, u"Copy Key"_s), u"note");
    EXPECT_EQ(run(*view, child(list, 3), u"Copy Value"_s), u"3");
    EXPECT_EQ(run(*view, root, u"Copy JSON"_s),
              u"{\n  \"list\": [\n    0,\n    1,\n    2,\n    3,\n    4,\n    5,\n    6,\n"
              u"    7,\n    8,\n    9,\n    \"ten\"\n  ],\n  \"note\": \"a\\nb\\\"c\"\n}");
    // One line break after the opening bracket and one after each of the 11 elements make 12.
    EXPECT_EQ(run(*view, list, u"Copy JSON"_s).count(u'\n'), 12);
}

TEST_F(JSONTree, ASecondaryClickOnAChildRowOpensThatRowsMenu)
{
    auto view = show(u"{\"a\": {\"b\": 1}}");
    const QModelIndex b = child(child(view->treeModel().index(0, 0), 0), 0);
    const QPoint inRow = view->visualRect(b).center() + QPoint(100, 0);
    QContextMenuEvent click(QContextMenuEvent::Mouse, inRow, view->viewport()->mapToGlobal(inRow));
    // Delivered synchronously, so the menu must be opened without blocking: one that ran its own
    // loop would keep this call from returning.
    QApplication::sendEvent(view->viewport(), &click);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menuTexts(menu), QStringList({ u"Copy Value"_s, u"Copy Key"_s }));
    menu->actions().at(1)->trigger();
    menu->close();
    // The key of the clicked row. Its parent's menu would have given "a", and Copy Value would
    // have given 1.
    EXPECT_EQ(*m_pasteboard.string(), u"b");
}

TEST_F(JSONTree, ADoubleClickOpensAFieldWhoseSelectionCopies)
{
    // The number has more digits than a double can hold, so the field shows it unchanged only if
    // it uses the source text.
    auto view = show(u"{\"id\": 12345678901234567890, \"ok\": true}");
    const QModelIndex id = child(view->treeModel().index(0, 0), 0);
    doubleClick(*view, id);
    auto *field = view->viewport()->findChild<QPlainTextEdit *>();
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->isReadOnly());
    EXPECT_EQ(field->toPlainText(), u"12345678901234567890");
    field->selectAll();
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    // The field's copy key goes through the preview's clipboard, so the fake pasteboard sees it,
    // and exactly once.
    EXPECT_EQ(m_pasteboard.copyWrites(), 1);
    EXPECT_EQ(*m_pasteboard.string(), u"12345678901234567890");

    // Escape closes the field; booleans are not selectable and get none.
    QPointer<QPlainTextEdit> open = field;
    QTest::keyClick(field, Qt::Key_Escape);
    // The field is gone only after the event loop has run. The guarded pointer turns null at that
    // moment, while the plain one must not be used again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return open.isNull(); }, 5'000));
    const QModelIndex ok = child(view->treeModel().index(0, 0), 1);
    doubleClick(*view, ok);
    EXPECT_EQ(view->viewport()->findChild<QPlainTextEdit *>(), nullptr);
}

TEST_F(JSONTree, SpeaksTheInterfaceLanguageWhenDrawn)
{
    auto view = show(u"{\"k\": [1, 2, 3]}");
    const QModelIndex k = child(view->treeModel().index(0, 0), 0);
    // The index was taken before the switch and the view is not rebuilt, so the new texts show
    // that summaries are composed when they are read.
    L10n::setLanguage(L10n::Language::hant);
    EXPECT_EQ(shown(k), u"k: [ ] 3 項");
    EXPECT_EQ(shown(view->treeModel().index(0, 0)), u"{ } 1 個鍵");
    std::unique_ptr<QMenu> menu(view->contextMenuFor(k, nullptr));
    EXPECT_EQ(menuTexts(menu.get()), QStringList({ u"複製 JSON"_s, u"複製鍵名"_s }));

    L10n::setLanguage(L10n::Language::hans);
    EXPECT_EQ(shown(k), u"k: " + L10n::simplified(u"[ ] 3 項"));
    // A menu keeps the texts it was built with, so each language needs a new one.
    std::unique_ptr<QMenu> simplified(view->contextMenuFor(k, nullptr));
    EXPECT_EQ(menuTexts(simplified.get()),
              QStringList({ L10n::simplified(u"複製 JSON"), L10n::simplified(u"複製鍵名") }));
}

} // namespace
} // namespace mopsel
