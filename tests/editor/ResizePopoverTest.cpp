// SPDX-License-Identifier: GPL-3.0-or-later
// The image editor's resize popover: Apply, and the popover opened from the toolbar in the real
// editor window, typed into and closed; offscreen.
#include <gtest/gtest.h>

#include <memory>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSemaphore>
#include <QTest>
#include <QTimer>

#include "Core/Localization/L10n.h"
#include "Core/Panel/EditFlow.h"
#include "Services/ImageEditing/ImageEditService.h"
#include "UI/OverlayWindow/Editor/EditorPopover.h"
#include "UI/OverlayWindow/Editor/ImageEditToolbar.h"
#include "UI/OverlayWindow/Editor/ResizePopover.h"
#include "editor/ImageEditorFixture.h"

using namespace Qt::StringLiterals;

namespace mopsel::test {
namespace {

using Control = ImageEditToolbar::Control;

// Two ways in: openState() for tests that drive the state directly, openWindow() for those that
// click and type in real widgets.
class ResizePopoverTest : public ImageEditorFixture
{
public:
    // The store learns which item is being edited before the state for that item is made.
    ImageEditState &openState(QSize size)
    {
        m_item = addPlainImage(size.width(), size.height());
        store().edit().setImageEditingItem(m_item);
        return makeState(m_item);
    }
    // At the default width the resize button can be clicked in the toolbar itself; a test that
    // wants the compact toolbar passes a smaller width.
    ImageEditOverlay &openWindow(QSize size, int width = 1400)
    {
        m_item = addPlainImage(size.width(), size.height());
        return openEditorWindow(m_item, QSize(width, 700));
    }

    // This and the helpers built on it go through the overlay, so a test has to call openWindow()
    // before using them.
    ImageEditToolbar &toolbar() { return *m_overlay->toolbar(); }
    EditorPopover &popover() { return *toolbar().resizePopover(); }
    // The cast is unchecked and holds as long as the content of the resize popover is a
    // ResizePopover.
    ResizePopover &content() { return *static_cast<ResizePopover *>(popover().content()); }
    void click(Control control) { QTest::mouseClick(toolbar().control(control), Qt::LeftButton); }
    // Replaces a field's text in one change, as pasting over a selection does. (Typed key by
    // key, every keystroke runs the exchange: "2" on a 4 : 3 image comes back as "3".)
    void type(QLineEdit *field, const QString &text)
    {
        // With everything selected, one insertion or one Backspace replaces the whole text, so the
        // form does not see a half-typed number.
        field->selectAll();
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Backspace);
        else
            field->insert(text);
    }
    // Read from the form, not from the line edits, so it can also be asked after the popover has
    // closed.
    QString fields()
    {
        return state().resizeForm().resizeWidth() + u" × "_s + state().resizeForm().resizeHeight();
    }

    ClipboardItem m_item;
};

TEST_F(ResizePopoverTest, TheResizeButtonOpensThePopoverBelowIt)
{
    openWindow({ 1000, 750 });
    click(Control::resize);
    ASSERT_TRUE(state().showResize());
    ASSERT_TRUE(popover().isVisible());
    // The position is compared in global coordinates, since button and popover are separate
    // windows' widgets. The top of the popover has to be the first row below the button.
    const QWidget *anchor = toolbar().control(Control::resize);
    EXPECT_EQ(popover().frameGeometry().top(),
              anchor->mapToGlobal(QPoint(0, anchor->height())).y());
    // One pixel of tolerance, because the centre of a rectangle with an even width is rounded to a
    // whole pixel.
    EXPECT_NEAR(popover().frameGeometry().center().x(),
                anchor->mapToGlobal(anchor->rect().center()).x(), 1);
    EXPECT_EQ(content().widthField()->text(), u"1000"_s);
    EXPECT_EQ(content().heightField()->text(), u"750"_s);
    EXPECT_EQ(content().width(), ResizePopover::popoverWidth);
    EXPECT_EQ(content().widthField()->width(), ResizePopover::fieldWidth);
    EXPECT_EQ(content().applyButton()->text(), u"Apply"_s);
    EXPECT_EQ(content().widthField()->placeholderText(), u"W"_s);

    // Typed: the height follows; 20001 still moves the height but disables Apply.
    type(content().widthField(), u"800"_s);
    EXPECT_EQ(content().heightField()->text(), u"600"_s);
    EXPECT_TRUE(content().applyButton()->isEnabled());
    type(content().widthField(), u"20001"_s);
    EXPECT_EQ(content().heightField()->text(), u"15001"_s);
    EXPECT_FALSE(content().applyButton()->isEnabled());
    // With the width cleared there is no ratio to apply: the height keeps the 15001 of the step
    // before, and Apply stays disabled.
    type(content().widthField(), u""_s);
    EXPECT_EQ(content().heightField()->text(), u"15001"_s);
    EXPECT_FALSE(content().applyButton()->isEnabled());
    // Return in a field applies nothing.
    type(content().widthField(), u"800"_s);
    QTest::keyClick(content().widthField(), Qt::Key_Return);
    EXPECT_TRUE(popover().isVisible());
    // The fields read 800 × 600 by now, so an image still at 1000 × 750 shows that Return did not
    // apply them.
    EXPECT_EQ(state().workingImage()->size(), QSize(1000, 750));

    // Closed by a click outside: the texts stay; opened again, the current size.
    popover().close();
    // The popover was closed as a widget, and the flag in the state has to follow it.
    EXPECT_FALSE(state().showResize());
    EXPECT_EQ(fields(), u"800 × 600"_s);
    // Opening fills the fields from the image again, which drops the 800 × 600 that was left in
    // them.
    click(Control::resize);
    EXPECT_TRUE(popover().isVisible());
    EXPECT_EQ(content().widthField()->text(), u"1000"_s);

    // The presets, then Apply: the popover closes at once and the image gets the size.
    QTest::mouseClick(content().halfButton(), Qt::LeftButton);
    EXPECT_EQ(fields(), u"500 × 375"_s);
    // 750 gives 563, whose answer is 751 (563 ÷ 0.75 = 750.67), which gives 563 again.
    QTest::mouseClick(content().threeQuartersButton(), Qt::LeftButton);
    EXPECT_EQ(fields(), u"751 × 563"_s);
    QTest::mouseClick(content().applyButton(), Qt::LeftButton);
    // Checked before the wait below: the popover closes without waiting for the resize to finish.
    EXPECT_FALSE(state().showResize());
    EXPECT_FALSE(popover().isVisible());
    // The new size may be read only after the operation has ended.
    ASSERT_TRUE(waitForOperations());
    EXPECT_EQ(state().workingImage()->size(), QSize(751, 563));
    EXPECT_EQ(toolbar().sizeLabel()->text(), u"751 × 563"_s);
    EXPECT_TRUE(state().dirty());
}

TEST_F(ResizePopoverTest, ApplyWithTheImagesOwnSizeStillResizes)
{
    openWindow({ 300, 200 });
    // The size cannot tell whether anything happened here, as it is the same before and after. The
    // cache key identifies the image's content, so a different key shows that a new image took its
    // place.
    const qint64 before = state().workingImage()->cacheKey();
    click(Control::resize);
    QTest::mouseClick(content().applyButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForOperations());
    EXPECT_EQ(state().workingImage()->size(), QSize(300, 200));
    EXPECT_NE(state().workingImage()->cacheKey(), before);
    EXPECT_TRUE(state().dirty());
}

TEST_F(ResizePopoverTest, ApplyWhileATransformRunsOnlyCloses)
{
    ImageEditState &s = openState({ 300, 200 });
    // Starts at zero, so the transform blocks in acquire() until the test releases it. Test and
    // transform share ownership, so the semaphore lives until the last of them is done with it.
    const auto gate = std::make_shared<QSemaphore>();
    s.applyTransform([gate](const QImage &image) {
        gate->acquire();
        return ImageEditService::flippedHorizontally(image);
    });
    // No window is open here, so the steps of opening the popover and typing are done by hand. A
    // width of 150 would make the image 150 × 100.
    s.resizeForm().prepareResize();
    s.setShowResize(true);
    s.resizeForm().setResizeWidth(u"150"_s);
    s.applyResize();
    EXPECT_FALSE(s.showResize());
    // Released only after applyResize(), which guarantees that the transform was still running
    // when Apply was tried.
    gate->release();
    ASSERT_TRUE(waitForOperations());
    // A flip keeps the size. Still 300 × 200 once all operations are over means that the resize
    // was dropped, not queued behind the flip.
    EXPECT_EQ(s.workingImage()->size(), QSize(300, 200));
}

TEST_F(ResizePopoverTest, InTheCompactToolbarItHangsBelowTheTransformMenu)
{
    openWindow({ 1000, 750 }, 700);
    ASSERT_TRUE(toolbar().isCompact());
    QMenu *menu = toolbar().transformMenu();
    // Scheduled before the click, so that the menu entry is chosen even if the click does not
    // return while the menu is open.
    QTimer::singleShot(0, menu, [menu] {
        // The entry is picked by its index, so a change in the order of the menu's actions has to
        // be carried over here. If the menu does not appear in time nothing is clicked, and the
        // wait for the popover below fails.
        if (QTest::qWaitFor([&] { return menu->isVisible(); }, 3000))
            QTest::mouseClick(menu, Qt::LeftButton, {},
                              menu->actionGeometry(menu->actions().at(4)).center());
    });
    click(Control::transformMenu);
    ASSERT_TRUE(QTest::qWaitFor([&] { return popover().isVisible(); }, 3000));
    // The resize button is not the anchor in this layout; the popover hangs from the button that
    // opened the menu.
    const QWidget *anchor = toolbar().control(Control::transformMenu);
    EXPECT_EQ(popover().frameGeometry().top(),
              anchor->mapToGlobal(QPoint(0, anchor->height())).y());
    EXPECT_EQ(content().widthField()->text(), u"1000"_s);
}

TEST_F(ResizePopoverTest, EscapeInAFieldClosesItThroughTheEditorsLayers)
{
    openWindow({ 1000, 750 });
    // A chosen tool gives Escape something else it could undo, which the checks at the end rule
    // out.
    state().markup().chooseTool(MarkupTool::pen);
    click(Control::resize);
    ASSERT_TRUE(popover().isVisible());
    content().widthField()->setFocus();
    QTest::keyClick(content().widthField(), Qt::Key_Escape);
    // Waits on the state, since the closing need not be complete when the key click returns.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !state().showResize(); }, 2000));
    EXPECT_FALSE(popover().isVisible());
    // Only that layer: the tool is still chosen, and the editor still open.
    EXPECT_EQ(state().markup().activeTool(), MarkupTool::pen);
    EXPECT_TRUE(store().edit().imageEditingItem());
}

TEST_F(ResizePopoverTest, TextsInTraditionalChinese)
{
    // Set before the window is opened, so that the widgets are built with the texts of this
    // language.
    L10n::setLanguage(L10n::Language::hant);
    openWindow({ 1000, 750 });
    click(Control::resize);
    EXPECT_EQ(content().applyButton()->text(), u"套用"_s);
    EXPECT_EQ(content().widthField()->placeholderText(), u"寬"_s);
    EXPECT_EQ(content().heightField()->placeholderText(), u"高"_s);
    // The heading is looked for among all labels of the popover by its text; if it is missing, the
    // message lists the labels that were found.
    QStringList labels;
    for (const QLabel *label : content().findChildren<QLabel *>())
        labels << label->text();
    EXPECT_TRUE(labels.contains(u"調整尺寸（等比）"_s)) << labels.join(u'|').toStdString();
    // The picture is written only when the environment names a folder, and no check depends on it.
    if (const QString folder = qEnvironmentVariable("MOPSEL_SCREENSHOT_DIR"); !folder.isEmpty())
        popover().grab().save(folder + u"/resize-popover-offscreen-zh-Hant.png"_s);
}

} // namespace
} // namespace mopsel::test
