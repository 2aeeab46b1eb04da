// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include <QColor>
#include <QImage>

#include "UI/OverlayWindow/Editor/ImageEditOverlay.h"
#include "editor/EditorFixture.h"

namespace mopsel::test {

// The image editor over a real store and database. Its questions are answered by the test:
// each records what it was asked and gives the answer set here.
class ImageEditorFixture : public EditorFixture
{
public:
    void TearDown() override;

    // An image item of a plain colour in the history.
    ClipboardItem addPlainImage(int width, int height, const QColor &color = Qt::white);
    // An image item of that picture in the history.
    ClipboardItem addImage(const QImage &image);
    ImageEditState::Prompts prompts();

    // A state for the item, its image loaded (or its load failed).
    ImageEditState &makeState(const ClipboardItem &item);
    // The editor as the window shows it, in a top-level window of `size`, loaded.
    ImageEditOverlay &makeOverlay(const ClipboardItem &item, QSize size = QSize(800, 600));
    // The real editor window opened through the edit flow on the item, with the image editor as
    // its content (its questions answered by the test), loaded; the window's content `size`.
    ImageEditOverlay &openEditorWindow(const ClipboardItem &item, QSize size = QSize(1200, 700));
    // Waits until no transform or cut-out runs.
    bool waitForOperations(int timeoutMs = 20000);
    ImageEditState &state() { return m_overlay ? m_overlay->state() : *m_state; }

    // An annotation committed through the state's gestures with `tool`, from `from` to `to`
    // (image fractions) on a fitted rectangle of 1000 × 1000 at the origin.
    static constexpr QRectF gestureArea { 0, 0, 1000, 1000 };
    void draw(MarkupTool tool, QPointF from, QPointF to);
    void click(QPointF at);
    // A committed text annotation at `at`.
    void addText(QPointF at, const QString &text);
    // Forgets what was published to the edit flow, so that a step can be seen publishing.
    void forgetPublished();
    bool published() const;

    CloseChoice m_closeAnswer = CloseChoice::keepEditing;
    SplitChoice m_splitAnswer = SplitChoice::cancel;
    int m_closeQuestions = 0;
    QList<FakePrompts::Question> m_splitQuestions;

    std::unique_ptr<ImageEditState> m_state;
    std::unique_ptr<QWidget> m_window;
    QPointer<ImageEditOverlay> m_overlay;
};

} // namespace mopsel::test
