// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/ImageEditorFixture.h"

#include <QBuffer>
#include <QTest>
#include <QVBoxLayout>

#include "Core/Panel/EditFlow.h"

namespace mopsel::test {

// Builds what the image editor tests run on: stored pictures, an editing state alone or a whole
// editor in a window, and shortcuts that draw, click and type through the state's gestures without
// a widget. The builders return only when the image has finished loading or a wait has run out.
// Whatever they create is kept in the fixture's members, and the teardown releases it before the
// base fixture goes, because it was all built on the base's store.
void ImageEditorFixture::TearDown()
{
    m_window.reset();
    m_controller.reset();
    m_overlay = nullptr;
    m_state.reset();
    EditorFixture::TearDown();
}

ClipboardItem ImageEditorFixture::addPlainImage(int width, int height, const QColor &color)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    return addImage(image);
}

ClipboardItem ImageEditorFixture::addImage(const QImage &image)
{
    // The buffer writes into this array, so it has to be declared first and outlive the buffer.
    // PNG is lossless and keeps transparency, so a test can compare exact pixels.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return addUser(CapturedContent::image(bytes));
}

ImageEditState::Prompts ImageEditorFixture::prompts()
{
    // The callbacks read the answers when a question is asked, so a test may set m_closeAnswer or
    // m_splitAnswer after building the editor. They hold the fixture by pointer, so it must
    // outlive the editor.
    return { .askClose =
                 [this] {
                     ++m_closeQuestions;
                     return m_closeAnswer;
                 },
             .askSplit =
                 [this](const ViewMode &viewMode, const std::optional<QString> &categoryName,
                        bool pinned) {
                     m_splitQuestions.append({ viewMode, categoryName, pinned });
                     return m_splitAnswer;
                 } };
}

ImageEditState &ImageEditorFixture::makeState(const ClipboardItem &item)
{
    m_state = std::make_unique<ImageEditState>(item, store(), prompts());
    m_state->startLoading();
    // A failed load ends the wait as well. EXPECT is used because ASSERT can't leave a function
    // that returns a value.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_state->isLoading(); }, 10000));
    return *m_state;
}

ImageEditOverlay &ImageEditorFixture::makeOverlay(const ClipboardItem &item, QSize size)
{
    m_window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(m_window.get());
    // Without margins the editor fills the window exactly, which tests that work in pixels rely
    // on.
    layout->setContentsMargins(0, 0, 0, 0);
    // Owned by the window through Qt's parent link; m_overlay only watches it and turns null when
    // the window is destroyed.
    m_overlay = new ImageEditOverlay(item, store(), prompts(), m_window.get());
    layout->addWidget(m_overlay);
    m_window->resize(size);
    m_window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_overlay->state().isLoading(); }, 10000));
    return *m_overlay;
}

ImageEditOverlay &ImageEditorFixture::openEditorWindow(const ClipboardItem &item, QSize size)
{
    EditorWindowController::Options options = testContents();
    // Runs when the controller builds its window, and is the only place that sets m_overlay on
    // this path.
    options.imageContent = [this](const EditorWindowController::Kind &kind, QWidget *parent) {
        m_overlay = new ImageEditOverlay(kind.item, store(), prompts(), parent);
        return m_overlay;
    };
    EditorWindowController &controller = makeController(std::move(options));
    // Has to follow makeController(): this is the step that makes the waiting controller open its
    // window.
    store().edit().setImageEditingItem(item);
    EXPECT_TRUE(controller.hasWindow());
    QWidget *window = controller.window();
    // A size below the window's minimum gives the minimum.
    const QSize shown = size.expandedTo(window->minimumSize());
    window->resize(shown);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_overlay->state().isLoading(); }, 10000));
    // Compared with the size really given: if 700 were asked for with a minimum of 900, the editor
    // would settle at 900.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_overlay->width() == shown.width(); }, 2000));
    return *m_overlay;
}

bool ImageEditorFixture::waitForOperations(int timeoutMs)
{
    return QTest::qWaitFor([&] { return !state().transforming() && !state().removingBackground(); },
                           timeoutMs);
}

void ImageEditorFixture::draw(MarkupTool tool, QPointF from, QPointF to)
{
    ImageEditState &s = state();
    // Choosing the active tool again would switch it off, so it is chosen only when it isn't
    // active yet.
    if (s.markup().activeTool() != tool)
        s.markup().chooseTool(tool);
    const QPointF start(from.x() * 1000, from.y() * 1000);
    const QPointF end(to.x() * 1000, to.y() * 1000);
    // Plays a drag as the canvas would report it: press, halfway, end, release. On the 1000 × 1000
    // area, the fraction (0.1, 0.2) becomes the point (100, 200).
    s.markup().gestureChanged(start, start, gestureArea);
    s.markup().gestureChanged(start, (start + end) / 2, gestureArea);
    s.markup().gestureChanged(start, end, gestureArea);
    s.markup().gestureEnded(start, end, gestureArea);
}

void ImageEditorFixture::click(QPointF at)
{
    const QPointF point(at.x() * 1000, at.y() * 1000);
    state().markup().gestureChanged(point, point, gestureArea);
    state().markup().gestureEnded(point, point, gestureArea);
}

void ImageEditorFixture::addText(QPointF at, const QString &text)
{
    ImageEditState &s = state();
    if (s.markup().activeTool() != MarkupTool::text)
        s.markup().chooseTool(MarkupTool::text);
    // The spot must be free and no other entry open: a click on an existing text selects it, and a
    // click during an entry only commits that one.
    click(at);
    s.markup().setTextInput(text);
    s.markup().commitPendingText();
}

void ImageEditorFixture::forgetPublished()
{
    // An empty composer is what published() reads as nothing published. The changed mark is
    // cleared separately, as published() does not look at it.
    store().edit().setImageEditComposer({});
    store().edit().setImageEditDirty(false);
}

bool ImageEditorFixture::published() const
{
    return bool(store().edit().imageEditComposer());
}

} // namespace mopsel::test
