// SPDX-License-Identifier: GPL-3.0-or-later
// The image editor's toolbar in the real editor window over a real store, offscreen: its
// controls clicked, the Transform menu chosen from, the enabled rules, and the full and compact
// arrangements by width in each language.
#include <gtest/gtest.h>

#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QSemaphore>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include "Core/Localization/L10n.h"
#include "Core/Panel/EditFlow.h"
#include "Services/ImageEditing/ImageEditService.h"
#include "UI/OverlayWindow/Editor/ImageEditToolbar.h"
#include "UI/OverlayWindow/WindowDragArea.h"
#include "editor/ImageEditorFixture.h"
#include "services/ServiceTestImages.h"

using namespace Qt::StringLiterals;

namespace mopsel::test {
namespace {

using Control = ImageEditToolbar::Control;

// The order matters: enabled() writes one character per entry, and the expected strings of the
// tests are read by position. The fifth place is the Transform menu, the ninth is Apply Crop.
constexpr Control allControls[] = {
    Control::rotateLeft,    Control::rotateRight, Control::flip,    Control::resize,
    Control::transformMenu, Control::cutOut,      Control::filters, Control::crop,
    Control::applyCrop,     Control::reset,       Control::cancel,  Control::save,
};

// Opens the editor in a window and works it through the toolbar's own buttons. The overlay and the
// controller come from the fixture, so state() and toolbar() refer to whichever window was opened
// last.
class ImageEditToolbarTest : public ImageEditorFixture
{
public:
    ImageEditOverlay &open(const QImage &image, int width = 1400)
    {
        // Kept in the member so that a test can reopen the same item or read back what was saved
        // to it.
        m_item = addImage(image);
        return openEditorWindow(m_item, QSize(width, 700));
    }
    ImageEditOverlay &openPlain(QSize size, int width = 1400)
    {
        QImage image(size, QImage::Format_ARGB32);
        // A new QImage has undefined pixels until it is filled. A uniform white picture also gives
        // the cut-out no subject to find.
        image.fill(Qt::white);
        return open(image, width);
    }

    ImageEditToolbar &toolbar() { return *m_overlay->toolbar(); }
    // Gives null for a control that the current arrangement does not have, so fetch the button
    // again after a change of width.
    QAbstractButton *button(Control control) { return toolbar().control(control); }
    // This hides the fixture's click on a point of the picture, so inside this class click takes a
    // control. A failed assertion here ends only this helper, and the calling test goes on.
    void click(Control control)
    {
        QAbstractButton *b = button(control);
        ASSERT_TRUE(b);
        QTest::mouseClick(b, Qt::LeftButton);
    }

    // The editor window's content width, the toolbar's too.
    void setWidth(int width)
    {
        QWidget *window = m_controller->window();
        window->resize(width, window->height());
        // The layout can follow the resize later, so the width is waited for before anything about
        // the arrangement is checked.
        ASSERT_TRUE(QTest::qWaitFor([&] { return toolbar().width() == width; }, 2000))
            << toolbar().width();
    }

    // Opens the Transform menu with a click and chooses its entry `index`.
    void chooseFromMenu(int index)
    {
        // The index counts the separator as an entry too: 0 to 2 are the rotations and the flip, 3
        // is the separator and 4 is Resize.
        QMenu *menu = toolbar().transformMenu();
        bool chosen = false;
        // Queued before the click that opens the menu, so the choice is made from the event loop.
        // This works whether that click returns at once or only after the menu has closed.
        QTimer::singleShot(0, menu, [&] {
            ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 3000));
            QAction *entry = menu->actions().at(index);
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
            chosen = true;
        });
        click(Control::transformMenu);
        // Waits for both the choice and the closing, so that the caller does not go on with the
        // popup still open.
        ASSERT_TRUE(QTest::qWaitFor([&] { return chosen && !menu->isVisible(); }, 3000));
    }

    // Which controls of the shown arrangement react now, in allControls' order ('-' for absent).
    QString enabled()
    {
        QString flags;
        for (const Control control : allControls) {
            QAbstractButton *b = button(control);
            // A hidden button counts as absent, like one that does not exist. Visibility is asked
            // relative to the toolbar, so the state of the window around it does not matter.
            flags += !b || !b->isVisibleTo(&toolbar()) ? u'-' : b->isEnabled() ? u'1' : u'0';
        }
        return flags;
    }

    ClipboardItem m_item;
};

TEST_F(ImageEditToolbarTest, WhatReactsFollowsTheEdit)
{
    struct Case
    {
        const char *name;
        std::function<void(ImageEditToolbarTest &)> setup;
        // rotate left, rotate right, flip, resize, menu, cut out, filters, crop, apply crop,
        // reset, cancel, save
        QString enabled;
    };
    // Starts with no permits, so a job that calls acquire stops there until the test releases it.
    // It is shared by value with the jobs, which keeps it alive for as long as one of them may use
    // it.
    const auto gated = std::make_shared<QSemaphore>();
    const auto wait = [gated](const QImage &image) -> std::optional<QImage> {
        gated->acquire();
        // Returns the picture unchanged, but still as a result, so the job counts as having
        // succeeded.
        return image.copy();
    };
    // At the default width the full arrangement shows, so the menu's place is '-' throughout. In
    // "1111-111-010" the last three are reset off, cancel on and save off. Crop mode alone turns
    // reset on but not save, since there is something to leave but nothing to store.
    const Case cases[] = {
        { "nothing changed", [](ImageEditToolbarTest &) {}, u"1111-111-010"_s },
        { "annotations only",
          [](ImageEditToolbarTest &t) {
              t.draw(MarkupTool::rect, { 0.1, 0.1 }, { 0.5, 0.5 });
          },
          u"1111-111-111"_s },
        { "a text being typed",
          [](ImageEditToolbarTest &t) {
              t.state().markup().chooseTool(MarkupTool::text);
              t.state().markup().openTextEntry({ 0.5, 0.5 });
              t.state().markup().setTextInput(u"typed"_s);
          },
          u"1111-111-111"_s },
        { "crop mode alone", [](ImageEditToolbarTest &t) { t.click(Control::crop); },
          u"1111-1111110"_s },
        { "a cut-out running: only Cut Out is off",
          [wait](ImageEditToolbarTest &t) {
              t.state().jobs().setBackgroundRemover(wait);
              t.click(Control::cutOut);
          },
          u"1111-011-010"_s },
        { "a transform running: nothing reacts",
          [wait](ImageEditToolbarTest &t) {
              // The rectangle would turn reset and save on, as the annotation case shows, so the
              // zeros here come from the running transform.
              t.draw(MarkupTool::rect, { 0.1, 0.1 }, { 0.5, 0.5 });
              t.state().applyTransform(wait);
          },
          u"0000-000-000"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        openPlain({ 200, 100 });
        c.setup(*this);
        EXPECT_EQ(enabled(), c.enabled);
        // Only the last two cases have a job waiting. A permit released without one would stay in
        // the semaphore and let the next job through at once, before its buttons were checked.
        if (state().transforming() || state().removingBackground())
            gated->release();
        ASSERT_TRUE(waitForOperations());
        // The window goes only after its operations have finished, and the next case opens a new
        // one.
        m_controller.reset();
    }
}

TEST_F(ImageEditToolbarTest, ClicksDuringACutOutStillAct)
{
    openPlain({ 200, 100 });
    const auto gate = std::make_shared<QSemaphore>();
    state().jobs().setBackgroundRemover([gate](const QImage &image) -> std::optional<QImage> {
        gate->acquire();
        return image.copy();
    });
    click(Control::cutOut);
    ASSERT_TRUE(state().removingBackground());
    EXPECT_EQ(button(Control::cutOut)->text(), u"Removing…"_s);
    // The button is off while the job runs, so this click must start nothing. Only one permit is
    // released below, and a second job would wait for another.
    click(Control::cutOut);
    click(Control::filters);
    EXPECT_TRUE(state().showFilters());
    // Closes the filters again, so that the crop steps start without that popover.
    click(Control::filters);
    click(Control::crop);
    EXPECT_TRUE(state().cropMode());
    // Reset is available because of crop mode alone, as the picture itself has not changed, and it
    // ends that mode.
    click(Control::reset);
    EXPECT_FALSE(state().cropMode());
    gate->release();
    ASSERT_TRUE(waitForOperations());
    EXPECT_EQ(button(Control::cutOut)->text(), u"Cut Out"_s);
    EXPECT_TRUE(button(Control::cutOut)->isEnabled());
}

TEST_F(ImageEditToolbarTest, TheRunningCutOutInEachLanguage)
{
    struct Case
    {
        L10n::Language language;
        const char *code;
        QString running;
        QString idle;
    };
    const Case cases[] = {
        { L10n::Language::en, "en", u"Removing…"_s, u"Cut Out"_s },
        { L10n::Language::hant, "zh-Hant", u"去背中…"_s, u"去背"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        // Set before the window is built, so its texts are made in this language from the start.
        L10n::setLanguage(c.language);
        open(noisyBackgroundWithDiscs(600, 400, { { 300, 200, 110 } }));
        const auto gate = std::make_shared<QSemaphore>();
        // The real background removal runs here, but only after the gate opens, which leaves time
        // to look at the running state.
        state().jobs().setBackgroundRemover([gate](const QImage &image) {
            gate->acquire();
            return ImageEditService::backgroundRemoved(image);
        });
        click(Control::cutOut);
        // The same pointer is used after the job as well, so the button has to change its text in
        // place instead of being replaced.
        QAbstractButton *cutOut = button(Control::cutOut);
        EXPECT_EQ(cutOut->text(), c.running);
        EXPECT_FALSE(cutOut->isEnabled());
        // The spinner turns.
        const qint64 frame = cutOut->icon().cacheKey();
        EXPECT_TRUE(QTest::qWaitFor([&] { return cutOut->icon().cacheKey() != frame; }, 2000));
        // A picture is saved only when the variable names a folder. No expectation depends on it.
        if (const QString folder = qEnvironmentVariable("MOPSEL_SCREENSHOT_DIR"); !folder.isEmpty())
            m_controller->window()->grab().save(folder + u"/image-toolbar-running-cut-out-"_s
                                                + QLatin1String(c.code) + u".png"_s);
        gate->release();
        ASSERT_TRUE(waitForOperations());
        EXPECT_EQ(cutOut->text(), c.idle);
        EXPECT_TRUE(cutOut->isEnabled());
        m_controller.reset();
    }
}

TEST_F(ImageEditToolbarTest, TheFullArrangementWhenItFitsElseTheCompactOne)
{
    struct Case
    {
        L10n::Language language;
        QString title;
        QString save;
        QString menu;
    };
    // The expected Simplified texts are derived from the Traditional ones with L10n::simplified,
    // not written out a second time.
    const Case cases[] = {
        { L10n::Language::en, u"Edit Image"_s, u"Save"_s, u"Transform"_s },
        { L10n::Language::hant, u"編輯圖片"_s, u"儲存"_s, u"變形"_s },
        { L10n::Language::hans, L10n::simplified(u"編輯圖片"), L10n::simplified(u"儲存"),
          L10n::simplified(u"變形") },
    };
    openPlain({ 1920, 1080 });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        L10n::setLanguage(c.language);
        // One window stays open for all languages, so the toolbar is told to take up the new
        // texts.
        toolbar().refresh();
        setWidth(1500);
        EXPECT_FALSE(toolbar().isCompact());
        // Measured anew in each language, since the width of the full row depends on its texts.
        const int ideal = toolbar().fullIdealWidth();
        // The row can use the width less a margin on each side. If it did not fit into 1500, the
        // checks for the full arrangement would have no basis.
        ASSERT_LT(ideal, 1500 - 2 * ImageEditToolbar::margin);
        EXPECT_EQ(toolbar().sizeLabel()->text(), u"1920 × 1080"_s);
        EXPECT_TRUE(toolbar().sizeLabel()->isVisibleTo(&toolbar()));
        EXPECT_EQ(button(Control::save)->text(), c.save);
        EXPECT_TRUE(button(Control::rotateLeft));
        EXPECT_FALSE(button(Control::transformMenu));

        // The exact limit: the full row stays as long as it fits with both margins. With an ideal
        // width of 1000 and a margin of 10, for example, 1020 would be full and 1019 compact.
        setWidth(ideal + 2 * ImageEditToolbar::margin);
        EXPECT_FALSE(toolbar().isCompact());
        EXPECT_TRUE(button(Control::rotateLeft)->isVisible());

        setWidth(ideal + 2 * ImageEditToolbar::margin - 1);
        EXPECT_TRUE(toolbar().isCompact());
        // The compact row has no such buttons at all, and its Transform menu takes their place.
        EXPECT_FALSE(button(Control::rotateLeft));
        EXPECT_FALSE(button(Control::resize));
        ASSERT_TRUE(button(Control::transformMenu));
        EXPECT_TRUE(button(Control::transformMenu)->isVisible());
        EXPECT_EQ(button(Control::transformMenu)->text(), c.menu);
        EXPECT_EQ(button(Control::save)->text(), c.save);
        EXPECT_FALSE(toolbar().sizeLabel()->isVisible());
        QStringList texts;
        // findChildren returns hidden labels too, so the size text must not be in the title group
        // at all, hidden or not.
        for (const QLabel *label : toolbar().titleGroup()->findChildren<QLabel *>())
            texts << label->text();
        EXPECT_TRUE(texts.contains(c.title));
        EXPECT_FALSE(texts.contains(u"1920 × 1080"_s));

        // The window goes no narrower than the whole compact row.
        setWidth(m_controller->window()->minimumWidth());
        EXPECT_TRUE(toolbar().isCompact());
        // Checks the way back to the full row, and the next language starts from it.
        setWidth(1500);
        EXPECT_FALSE(toolbar().isCompact());
    }
}

TEST_F(ImageEditToolbarTest, ApplyCropAppearingCanSwitchToTheCompactArrangement)
{
    openPlain({ 400, 200 });
    // Sets the narrowest width at which the full row fits while Apply Crop is hidden. One more
    // button is then too much for it.
    setWidth(toolbar().fullIdealWidth() + 2 * ImageEditToolbar::margin);
    ASSERT_FALSE(toolbar().isCompact());
    EXPECT_FALSE(button(Control::applyCrop)->isVisible());
    click(Control::crop);
    EXPECT_TRUE(toolbar().isCompact());
    // Looked up after the switch, because the button wanted is the one in the compact row.
    ASSERT_TRUE(button(Control::applyCrop)->isVisible());
    // Half the width and half the height from the middle on, which is the lower right quarter: 400
    // × 200 becomes 200 × 100.
    state().setCropRect({ 0.5, 0.5, 0.5, 0.5 });
    click(Control::applyCrop);
    EXPECT_FALSE(state().cropMode());
    EXPECT_EQ(state().workingImage()->size(), QSize(200, 100));
    // The size text is shorter now, so the full row fits again.
    EXPECT_FALSE(toolbar().isCompact());
    EXPECT_EQ(toolbar().sizeLabel()->text(), u"200 × 100"_s);
}

TEST_F(ImageEditToolbarTest, TheSizeTextShowsOnlyOnceTheImageIsThere)
{
    m_item = addPlainImage(200, 100);
    {
        ImageEditOverlay unshown(m_item, store(), prompts());
        // The overlay is never shown, so isVisible would be false in any case. isVisibleTo tells
        // whether the label itself is hidden while the picture is not there.
        EXPECT_FALSE(unshown.toolbar()->sizeLabel()->isVisibleTo(unshown.toolbar()));
    }
    openEditorWindow(m_item);
    EXPECT_EQ(toolbar().sizeLabel()->text(), u"200 × 100"_s);
    click(Control::rotateRight);
    ASSERT_TRUE(waitForOperations());
    // A quarter turn swaps width and height, and the label has to follow.
    EXPECT_EQ(toolbar().sizeLabel()->text(), u"100 × 200"_s);
}

TEST_F(ImageEditToolbarTest, RotateAndFlipButtonsAndMenuEntries)
{
    const QImage source = patternImage(60, 40);
    open(source);
    // Later results are compared with the picture as the editor loaded it, not with the source
    // handed to the store.
    const QImage start = *state().workingImage();
    for (const Control control : { Control::rotateLeft, Control::rotateRight, Control::flip }) {
        EXPECT_FALSE(button(control)->toolTip().isEmpty());
        click(control);
        // Nothing reacts while a transform runs, so each must finish before the next click counts.
        ASSERT_TRUE(waitForOperations());
    }
    // The left and the right turn cancel out, which leaves only the flip. The pattern makes a
    // mirrored picture differ from the original.
    EXPECT_EQ(*state().workingImage(), *ImageEditService::flippedHorizontally(start));
    EXPECT_EQ(button(Control::rotateLeft)->toolTip(), u"Rotate 90° Counterclockwise"_s);
    EXPECT_EQ(button(Control::rotateRight)->toolTip(), u"Rotate 90° Clockwise"_s);
    EXPECT_EQ(button(Control::flip)->toolTip(), u"Flip Horizontal"_s);
    EXPECT_TRUE(state().dirty());

    setWidth(m_controller->window()->minimumWidth());
    ASSERT_TRUE(toolbar().isCompact());
    QStringList entries;
    for (const QAction *entry : toolbar().transformMenu()->actions())
        entries << (entry->isSeparator() ? u"---"_s : entry->text());
    EXPECT_EQ(entries,
              (QStringList { u"Rotate 90° Counterclockwise"_s, u"Rotate 90° Clockwise"_s,
                             u"Flip Horizontal"_s, u"---"_s, u"Resize…"_s }));
    const QImage before = *state().workingImage();
    // Entry 0 turns left and is checked by itself. Entry 1 turns back, so after entry 2 only the
    // flip of the picture from before remains.
    chooseFromMenu(0);
    ASSERT_TRUE(waitForOperations());
    EXPECT_EQ(*state().workingImage(), *ImageEditService::rotated(before, false));
    chooseFromMenu(1);
    ASSERT_TRUE(waitForOperations());
    chooseFromMenu(2);
    ASSERT_TRUE(waitForOperations());
    EXPECT_EQ(*state().workingImage(), *ImageEditService::flippedHorizontally(before));
}

TEST_F(ImageEditToolbarTest, ResizeAndFiltersSetTheirPopoverFlags)
{
    openPlain({ 200, 100 });
    // The Resize button toggles.
    EXPECT_EQ(button(Control::resize)->text(), u"Resize"_s);
    // The popover is attached to the button that opens it: Resize in the full row, the Transform
    // menu in the compact one.
    EXPECT_EQ(toolbar().resizeAnchor(), button(Control::resize));
    click(Control::resize);
    EXPECT_TRUE(state().showResize());
    click(Control::resize);
    EXPECT_FALSE(state().showResize());

    // The menu entry sets, and keeps set.
    setWidth(m_controller->window()->minimumWidth());
    ASSERT_TRUE(toolbar().isCompact());
    EXPECT_EQ(toolbar().resizeAnchor(), button(Control::transformMenu));
    chooseFromMenu(4);
    EXPECT_TRUE(state().showResize());
    chooseFromMenu(4);
    EXPECT_TRUE(state().showResize());
    // The menu entry never clears the flag, so it is cleared here before the filters are tried.
    state().setShowResize(false);

    // Filters commits a typed text first, and toggles.
    EXPECT_EQ(toolbar().filtersAnchor(), button(Control::filters));
    state().markup().chooseTool(MarkupTool::text);
    state().markup().openTextEntry({ 0.5, 0.5 });
    state().markup().setTextInput(u"typed"_s);
    click(Control::filters);
    EXPECT_TRUE(state().showFilters());
    EXPECT_FALSE(state().markup().textPlacement());
    ASSERT_EQ(state().markup().annotations().size(), 1);
    EXPECT_EQ(state().markup().annotations().first().text, u"typed"_s);
    // Typed while the filters are open: the click that closes them commits the text as well, which
    // gives the second annotation.
    state().markup().openTextEntry({ 0.2, 0.2 });
    state().markup().setTextInput(u"again"_s);
    click(Control::filters);
    EXPECT_FALSE(state().showFilters());
    EXPECT_EQ(state().markup().annotations().size(), 2);
}

TEST_F(ImageEditToolbarTest, CropApplyCropResetCancelAndSave)
{
    const QImage source = patternImage(80, 60);
    open(source);
    const QImage start = *state().workingImage();
    draw(MarkupTool::rect, { 0.1, 0.1 }, { 0.4, 0.4 });

    click(Control::crop);
    EXPECT_TRUE(state().cropMode());
    // Entering crop mode empties the list of annotations.
    EXPECT_TRUE(state().markup().annotations().isEmpty());
    EXPECT_EQ(button(Control::applyCrop)->text(), u"Apply Crop"_s);
    // Pressed again: crop mode ends without cropping.
    click(Control::crop);
    EXPECT_FALSE(state().cropMode());
    EXPECT_EQ(state().workingImage()->size(), QSize(80, 60));

    click(Control::crop);
    // The lower right quarter again: 80 × 60 becomes 40 × 30.
    state().setCropRect({ 0.5, 0.5, 0.5, 0.5 });
    click(Control::applyCrop);
    EXPECT_EQ(state().workingImage()->size(), QSize(40, 30));
    EXPECT_FALSE(button(Control::applyCrop)->isVisible());

    click(Control::reset);
    // Reset loads the picture again in the background, so the wait is for the loading to end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state().isLoading(); }, 10000));
    EXPECT_EQ(*state().workingImage(), start);
    // Back at the stored picture there is nothing left to reset or to save.
    EXPECT_FALSE(button(Control::reset)->isEnabled());
    EXPECT_FALSE(button(Control::save)->isEnabled());

    // Cancel with nothing changed leaves without asking.
    click(Control::cancel);
    EXPECT_EQ(m_closeQuestions, 0);
    EXPECT_FALSE(store().edit().imageEditingItem());
    // The old window must be gone before the same item is opened again below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_controller->hasWindow(); }, 3000));

    // Save writes the rotated picture and closes.
    openEditorWindow(m_item);
    click(Control::rotateRight);
    ASSERT_TRUE(waitForOperations());
    click(Control::save);
    // The item being edited is cleared once the save is through, so the history is read only after
    // that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store().edit().imageEditingItem(); }, 10000));
    // The item's content names the picture's file, so this loads what was really written. A
    // quarter turn makes 80 × 60 into 60 × 80.
    const QImage saved(store().history().item(m_item.id)->content);
    EXPECT_EQ(saved.size(), QSize(60, 80));
}

TEST_F(ImageEditToolbarTest, CutOutShowsItsResultOrTheToastInTheEditorWindow)
{
    // The disc sits in the middle, which leaves the corner pixel checked below as background that
    // must become transparent.
    open(noisyBackgroundWithDiscs(400, 300, { { 200, 150, 80 } }));
    EXPECT_EQ(button(Control::cutOut)->toolTip(),
              u"Detect subject and remove background (transparent output)"_s);
    click(Control::cutOut);
    ASSERT_TRUE(waitForOperations());
    EXPECT_EQ(qAlpha(state().workingImage()->pixel(0, 0)), 0);
    m_controller.reset();

    struct Case
    {
        L10n::Language language;
        QString toast;
    };
    for (const Case &c : { Case { L10n::Language::en, u"No clear subject detected to cut out"_s },
                           Case { L10n::Language::hant, u"偵測不到明顯主體，無法去背"_s } }) {
        SCOPED_TRACE(c.toast.toStdString());
        L10n::setLanguage(c.language);
        // The plain white picture has no subject, so the cut-out fails: the message appears and
        // the edit stays unchanged.
        openPlain({ 300, 200 });
        click(Control::cutOut);
        ASSERT_TRUE(waitForOperations());
        QLabel *toast = m_controller->toastLabel();
        ASSERT_TRUE(toast);
        EXPECT_TRUE(toast->isVisible());
        EXPECT_EQ(toast->text(), c.toast);
        EXPECT_FALSE(state().dirty());
        m_controller.reset();
    }
}

TEST_F(ImageEditToolbarTest, TheTitleLiesOverTheWindowDragArea)
{
    openPlain({ 200, 100 });
    // The two widths cover both arrangements, the full one and the compact one.
    for (const int width : { 1400, m_controller->window()->minimumWidth() }) {
        setWidth(width);
        QWidget *title = toolbar().titleGroup();
        ASSERT_TRUE(title->isVisible());
        EXPECT_EQ(toolbar().dragArea()->geometry(), title->rect());
        for (const QPoint at : { title->rect().center(), QPoint(2, 2),
                                 QPoint(title->width() - 2, title->height() - 2) })
            EXPECT_EQ(title->childAt(at), toolbar().dragArea());
        EXPECT_GE(title->height(), 2 * 14);
    }
}

TEST_F(ImageEditToolbarTest, TheWindowOpensAndStaysWideEnoughForTheWholeToolbarInEachLanguage)
{
    // Each control of the arrangement shown gets at least the width it asks for, the title too,
    // and none reaches past the toolbar's trailing margin.
    const auto wholeToolbar = [this] {
        ImageEditToolbar &bar = toolbar();
        EXPECT_GE(bar.width(), bar.compactWidth());
        QList<QWidget *> shown;
        for (const Control control : allControls) {
            if (QAbstractButton *b = button(control); b && b->isVisibleTo(&bar))
                shown.append(b);
        }
        for (QLabel *label : bar.titleGroup()->findChildren<QLabel *>())
            shown.append(label);
        for (QWidget *widget : shown) {
            // Labels are collected whether they show or not, and a hidden one has no width to
            // keep.
            if (!widget->isVisibleTo(&bar))
                continue;
            SCOPED_TRACE(widget->metaObject()->className());
            // Less than the size hint would mean that a text is cut off.
            EXPECT_GE(widget->width(), widget->sizeHint().width());
            // Maps the widget's right edge into the toolbar's coordinates, since a label sits
            // inside the title group and its own position is relative to that.
            EXPECT_LE(widget->mapTo(&bar, QPoint(widget->width(), 0)).x(),
                      bar.width() - ImageEditToolbar::margin);
        }
    };
    const L10n::Language languages[] = { L10n::Language::en, L10n::Language::hant,
                                          L10n::Language::hans };
    for (const L10n::Language language : languages) {
        SCOPED_TRACE(int(language));
        L10n::setLanguage(language);
        // No remembered size: the window opens at its default size for a small image.
        m_settings->store().remove(u"editorWindowSize.image"_s);
        EditorWindowController::Options options = testContents();
        // The overlay made here is stored in the fixture's member, because toolbar() and state()
        // reach the editor through it.
        options.imageContent = [this](const EditorWindowController::Kind &kind, QWidget *parent) {
            m_overlay = new ImageEditOverlay(kind.item, store(), prompts(), parent);
            return m_overlay;
        };
        EditorWindowController &controller = makeController(std::move(options));
        m_item = addPlainImage(100, 100);
        store().edit().setImageEditingItem(m_item);
        QWidget *window = controller.window();
        ASSERT_TRUE(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !state().isLoading(); }, 10000));
        // The toolbar must have taken the window's width before its controls are measured.
        ASSERT_TRUE(QTest::qWaitFor([&] { return toolbar().width() == window->width(); }, 2000));
        EXPECT_GE(window->width(), EditorWindowController::imageMinimumSize.width());
        wholeToolbar();
        const QString shot = qEnvironmentVariable("MOPSEL_SCREENSHOT_DIR");
        if (!shot.isEmpty())
            window->grab().save(QDir(shot).filePath(u"image-editor-default-%1.png"_s.arg(int(language))));

        // Made as narrow as it goes, in crop mode too (Apply Crop shows).
        EXPECT_GE(window->minimumWidth(), toolbar().compactWidth());
        window->resize(window->minimumSize());
        ASSERT_TRUE(QTest::qWaitFor([&] { return toolbar().width() == window->minimumWidth(); },
                                    2000));
        wholeToolbar();
        // The width stays at the minimum while Apply Crop joins the row, so that minimum must
        // already have room for it.
        click(Control::crop);
        ASSERT_TRUE(state().cropMode());
        wholeToolbar();
        click(Control::crop);
        // Clearing the item closes the window, and the wait below makes sure it is gone before the
        // next language opens its own.
        store().edit().setImageEditingItem(std::nullopt);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.hasWindow(); }, 2000));
    }
    // The language is one setting for the whole program, so it is put back for whatever runs next.
    L10n::setLanguage(L10n::Language::en);
}

} // namespace
} // namespace mopsel::test
