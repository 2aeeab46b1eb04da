// SPDX-License-Identifier: GPL-3.0-or-later
// The image editor's resize popover: the integer rule, the ratio exchange of its two fields, the
// presets, Apply, and the popover opened from the toolbar in the real editor window, typed into
// and closed; offscreen.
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
#include "UI/Overlays/Editor/EditorPopover.h"
#include "UI/Overlays/Editor/ImageEditToolbar.h"
#include "UI/Overlays/Editor/ResizePopover.h"
#include "editor/ImageEditorFixture.h"

using namespace Qt::StringLiterals;

namespace mopsel::test {
namespace {

using Control = ImageEditToolbar::Control;

TEST(ResizeIntegerText, OnlyASignAndDigitsWithin64Bits)
{
    struct Case
    {
        QString text;
        std::optional<qint64> value;
    };
    const Case cases[] = {
        { u"640"_s, 640 },
        { u"+640"_s, 640 },
        { u"-5"_s, -5 },
        { u"0"_s, 0 },
        { u"9223372036854775807"_s, Q_INT64_C(9223372036854775807) },
        { u" 640"_s, std::nullopt },
        { u"640 "_s, std::nullopt },
        { u"640px"_s, std::nullopt },
        { u"64.0"_s, std::nullopt },
        { u"6,400"_s, std::nullopt },
        { u""_s, std::nullopt },
        { u"+"_s, std::nullopt },
        { u"+-5"_s, std::nullopt },
        { u"１２"_s, std::nullopt },
        { u"1234567890123456789012345"_s, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(ImageResizeForm::integerText(c.text), c.value);
    }
}

class ResizePopoverTest : public ImageEditorFixture
{
public:
    ImageEditState &openState(QSize size)
    {
        m_item = addPlainImage(size.width(), size.height());
        store().edit().setImageEditingItem(m_item);
        return makeState(m_item);
    }
    ImageEditOverlay &openWindow(QSize size, int width = 1400)
    {
        m_item = addPlainImage(size.width(), size.height());
        return openEditorWindow(m_item, QSize(width, 700));
    }

    ImageEditToolbar &toolbar() { return *m_overlay->toolbar(); }
    EditorPopover &popover() { return *toolbar().resizePopover(); }
    ResizePopover &content() { return *static_cast<ResizePopover *>(popover().content()); }
    void click(Control control) { QTest::mouseClick(toolbar().control(control), Qt::LeftButton); }
    // Replaces a field's text in one change, as pasting over a selection does. (Typed key by
    // key, every keystroke runs the exchange: "2" on a 4 : 3 image comes back as "3".)
    void type(QLineEdit *field, const QString &text)
    {
        field->selectAll();
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Backspace);
        else
            field->insert(text);
    }
    QString fields()
    {
        return state().resizeForm().resizeWidth() + u" × "_s + state().resizeForm().resizeHeight();
    }

    ClipboardItem m_item;
};

TEST_F(ResizePopoverTest, TheOtherFieldFollowsTheRatio)
{
    struct Case
    {
        const char *name;
        QSize image;
        bool width;
        QString typed;
        QString fields;
    };
    const Case cases[] = {
        { "800 wide gives 600, nothing further", { 1000, 750 }, true, u"800"_s, u"800 × 600"_s },
        { "300 high gives 400", { 1000, 750 }, false, u"300"_s, u"400 × 300"_s },
        { "on 10 × 3, 5 gives 2, which gives 7", { 10, 3 }, true, u"5"_s, u"7 × 2"_s },
        { "no upper bound while typing", { 1000, 750 }, true, u"99999"_s, u"99999 × 74999"_s },
        // The height's answer rewrites the width: "640" is not the text "+640".
        { "a sign counts", { 1000, 750 }, true, u"+640"_s, u"640 × 480"_s },
        { "a cleared width leaves the height", { 1000, 750 }, true, u""_s, u" × 750"_s },
        { "a unit leaves the height", { 1000, 750 }, true, u"640px"_s, u"640px × 750"_s },
        { "a decimal point leaves the height", { 1000, 750 }, true, u"64.0"_s, u"64.0 × 750"_s },
        { "zero leaves the height", { 1000, 750 }, true, u"0"_s, u"0 × 750"_s },
        { "a negative width leaves the height", { 1000, 750 }, true, u"-5"_s, u"-5 × 750"_s },
        { "beyond 64 bits leaves the height",
          { 1000, 750 },
          true,
          u"1234567890123456789012345"_s,
          u"1234567890123456789012345 × 750"_s },
        // The counterpart of the largest 64-bit width on a tall image lies beyond 64 bits.
        { "a counterpart beyond 64 bits leaves the other field",
          { 10, 1000 },
          true,
          u"9223372036854775807"_s,
          u"9223372036854775807 × 1000"_s },
        { "a counterpart below one is one", { 1000, 1 }, true, u"10"_s, u"10 × 1"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImageEditState &s = openState(c.image);
        s.resizeForm().prepareResize();
        if (c.width)
            s.resizeForm().setResizeWidth(c.typed);
        else
            s.resizeForm().setResizeHeight(c.typed);
        EXPECT_EQ(fields(), c.fields);
    }
}

TEST_F(ResizePopoverTest, PresetsAndWhatApplyAccepts)
{
    struct Preset
    {
        QSize image;
        qreal scale;
        QString fields;
    };
    const Preset presets[] = {
        { { 1000, 750 }, 0.5, u"500 × 375"_s },
        { { 4000, 3000 }, 0.75, u"3000 × 2250"_s },
        { { 1, 10 }, 0.5, u"1 × 10"_s },
    };
    for (const Preset &p : presets) {
        SCOPED_TRACE(p.fields.toStdString());
        ImageEditState &s = openState(p.image);
        s.resizeForm().prepareResize();
        s.resizeForm().fillResize(p.scale);
        EXPECT_EQ(fields(), p.fields);
    }

    struct Target
    {
        bool width;
        QString typed;
        QString fields;
        std::optional<QSize> target;
    };
    const Target targets[] = {
        { true, u"20000"_s, u"20000 × 15000"_s, QSize(20000, 15000) },
        { true, u"1"_s, u"1 × 1"_s, QSize(1, 1) },
        { true, u"+800"_s, u"800 × 600"_s, QSize(800, 600) },
        { true, u"20001"_s, u"20001 × 15001"_s, std::nullopt },
        { false, u"20001"_s, u"26668 × 20001"_s, std::nullopt },
        { true, u""_s, u" × 3000"_s, std::nullopt },
        { true, u"0"_s, u"0 × 3000"_s, std::nullopt },
    };
    ImageEditState &s = openState({ 4000, 3000 });
    for (const Target &t : targets) {
        SCOPED_TRACE(t.fields.toStdString());
        s.resizeForm().prepareResize();
        if (t.width)
            s.resizeForm().setResizeWidth(t.typed);
        else
            s.resizeForm().setResizeHeight(t.typed);
        EXPECT_EQ(fields(), t.fields);
        EXPECT_EQ(s.resizeForm().resizeTarget(), t.target);
    }
}

TEST_F(ResizePopoverTest, TheResizeButtonOpensThePopoverBelowIt)
{
    openWindow({ 1000, 750 });
    click(Control::resize);
    ASSERT_TRUE(state().showResize());
    ASSERT_TRUE(popover().isVisible());
    const QWidget *anchor = toolbar().control(Control::resize);
    EXPECT_EQ(popover().frameGeometry().top(),
              anchor->mapToGlobal(QPoint(0, anchor->height())).y());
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
    type(content().widthField(), u""_s);
    EXPECT_EQ(content().heightField()->text(), u"15001"_s);
    EXPECT_FALSE(content().applyButton()->isEnabled());
    // Return in a field applies nothing.
    type(content().widthField(), u"800"_s);
    QTest::keyClick(content().widthField(), Qt::Key_Return);
    EXPECT_TRUE(popover().isVisible());
    EXPECT_EQ(state().workingImage()->size(), QSize(1000, 750));

    // Closed by a click outside: the texts stay; opened again, the current size.
    popover().close();
    EXPECT_FALSE(state().showResize());
    EXPECT_EQ(fields(), u"800 × 600"_s);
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
    EXPECT_FALSE(state().showResize());
    EXPECT_FALSE(popover().isVisible());
    ASSERT_TRUE(waitForOperations());
    EXPECT_EQ(state().workingImage()->size(), QSize(751, 563));
    EXPECT_EQ(toolbar().sizeLabel()->text(), u"751 × 563"_s);
    EXPECT_TRUE(state().dirty());
}

TEST_F(ResizePopoverTest, ApplyWithTheImagesOwnSizeStillResizes)
{
    openWindow({ 300, 200 });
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
    const auto gate = std::make_shared<QSemaphore>();
    s.applyTransform([gate](const QImage &image) {
        gate->acquire();
        return ImageEditService::flippedHorizontally(image);
    });
    s.resizeForm().prepareResize();
    s.setShowResize(true);
    s.resizeForm().setResizeWidth(u"150"_s);
    s.applyResize();
    EXPECT_FALSE(s.showResize());
    gate->release();
    ASSERT_TRUE(waitForOperations());
    EXPECT_EQ(s.workingImage()->size(), QSize(300, 200));
}

TEST_F(ResizePopoverTest, InTheCompactToolbarItHangsBelowTheTransformMenu)
{
    openWindow({ 1000, 750 }, 700);
    ASSERT_TRUE(toolbar().isCompact());
    QMenu *menu = toolbar().transformMenu();
    QTimer::singleShot(0, menu, [menu] {
        if (QTest::qWaitFor([&] { return menu->isVisible(); }, 3000))
            QTest::mouseClick(menu, Qt::LeftButton, {},
                              menu->actionGeometry(menu->actions().at(4)).center());
    });
    click(Control::transformMenu);
    ASSERT_TRUE(QTest::qWaitFor([&] { return popover().isVisible(); }, 3000));
    const QWidget *anchor = toolbar().control(Control::transformMenu);
    EXPECT_EQ(popover().frameGeometry().top(),
              anchor->mapToGlobal(QPoint(0, anchor->height())).y());
    EXPECT_EQ(content().widthField()->text(), u"1000"_s);
}

TEST_F(ResizePopoverTest, EscapeInAFieldClosesItThroughTheEditorsLayers)
{
    openWindow({ 1000, 750 });
    state().markup().chooseTool(MarkupTool::pen);
    click(Control::resize);
    ASSERT_TRUE(popover().isVisible());
    content().widthField()->setFocus();
    QTest::keyClick(content().widthField(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !state().showResize(); }, 2000));
    EXPECT_FALSE(popover().isVisible());
    // Only that layer: the tool is still chosen, and the editor still open.
    EXPECT_EQ(state().markup().activeTool(), MarkupTool::pen);
    EXPECT_TRUE(store().edit().imageEditingItem());
}

TEST_F(ResizePopoverTest, TextsInTraditionalChinese)
{
    L10n::setLanguage(L10n::Language::hant);
    openWindow({ 1000, 750 });
    click(Control::resize);
    EXPECT_EQ(content().applyButton()->text(), u"套用"_s);
    EXPECT_EQ(content().widthField()->placeholderText(), u"寬"_s);
    EXPECT_EQ(content().heightField()->placeholderText(), u"高"_s);
    QStringList labels;
    for (const QLabel *label : content().findChildren<QLabel *>())
        labels << label->text();
    EXPECT_TRUE(labels.contains(u"調整尺寸（等比）"_s)) << labels.join(u'|').toStdString();
    if (const QString folder = qEnvironmentVariable("MOPSEL_SCREENSHOT_DIR"); !folder.isEmpty())
        popover().grab().save(folder + u"/resize-popover-offscreen-zh-Hant.png"_s);
}

} // namespace
} // namespace mopsel::test
