// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QUuid>

#include "Services/ImageEditing/MarkupAnnotation.h"

namespace mopsel {

// The image editor's markup: the annotations, the one being drawn, the text being typed, the
// selection, and the chosen tool, colour and width; the markup bar's actions and the canvas's
// gestures as operations on them, so that they behave the same whatever widget starts them.
// Positions are fractions 0 to 1 of the working image's width and height, origin top-left.
//
// What it cannot know itself (whether the editor takes input, the annotations a running cut-out
// bakes, crop mode) it asks its host, and it tells the host each change the edit flow must hear
// of. One per image editor state, which owns it; GUI thread only.
class ImageMarkupLayer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImageMarkupLayer)

public:
    struct Host
    {
        // Nothing of the editor takes input: a transform or a save is under way.
        std::function<bool()> inert;
        // A save is under way.
        std::function<bool()> saving;
        // The annotation is being baked by a running cut-out.
        std::function<bool(const QUuid &)> locked;
        // An image is shown, outside crop mode, and the editor takes input.
        std::function<bool()> canvasReady;
        // A tool was chosen: crop mode ends (the change is announced with the tool's).
        std::function<void()> endCropMode;
        // The annotations or the typed text changed: the edit is published.
        std::function<void()> publish;
    };

    // What the markup bar's context area shows, by the first rule that holds.
    enum class ContextHint {
        textSize, // a text annotation is selected: A− / A+ and their hint
        placeText, // the text tool is chosen
        deleteSelected, // something is selected
        selectOrMove, // no tool, and annotations to select
        none,
    };

    // Text sizes the A− and A+ buttons keep a text annotation within.
    static constexpr qreal minFontScale = 0.4;
    static constexpr qreal maxFontScale = 4.0;
    static constexpr qreal fontScaleStep = 1.2;
    // A gesture moving less than this (logical pixels) is a click.
    static constexpr qreal clickThreshold = 3;
    // A text-tool click this soon after a focus loss committed a text opens no new entry.
    static constexpr qint64 focusCommitWindowMs = 300;

    // The rectangle the working image is shown in within an area of `area`: scaled to fit, never
    // above one logical pixel per image pixel, centred.
    static QRectF fittedRect(QSizeF area, QSize imageSize);
    // A point of the canvas in image fractions, clamped to 0…1.
    static QPointF normalized(QPointF point, const QRectF &fitted);

    explicit ImageMarkupLayer(Host host, QObject *parent = nullptr);
    ~ImageMarkupLayer() override;

    // --- the fields --------------------------------------------------------------------------

    const QList<MarkupAnnotation> &annotations() const { return m_annotations; }
    const std::optional<MarkupAnnotation> &draft() const { return m_draft; }
    std::optional<MarkupTool> activeTool() const { return m_activeTool; }
    int colorIndex() const { return m_colorIndex; }
    MarkupWidth markupWidth() const { return m_markupWidth; }
    const std::optional<QPointF> &textPlacement() const { return m_textPlacement; }
    const QString &textInput() const { return m_textInput; }
    // The field's text changed as the user typed: published at once.
    void setTextInput(const QString &text);
    const std::optional<QDateTime> &lastFocusCommitAt() const { return m_lastFocusCommitAt; }
    const std::optional<QUuid> &draggingID() const { return m_draggingID; }
    const std::optional<QUuid> &selectedAnnotationID() const { return m_selectedAnnotationID; }

    // A text entry is open and its text is not blank (spaces and tabs; a line break is not).
    bool hasPendingText() const;
    // The annotation the open text would become (a new id each time); none without pending text.
    std::optional<MarkupAnnotation> pendingTextAnnotation() const;

    // --- the markup bar ------------------------------------------------------------------------

    void commitPendingText();
    void deleteSelectedAnnotation();
    // Turns the tool off when it is chosen, else chooses it (which ends crop mode).
    void chooseTool(MarkupTool tool);
    // Sets the colour (the width) for new annotations, and restyles the selected annotation.
    void chooseColor(int index);
    void chooseWidth(MarkupWidth width);
    // A− and A+ on the text annotation `id`.
    void scaleText(const QUuid &id, bool larger);
    // Removes the newest annotation (after committing the typed text).
    void undo();
    // Not while the newest annotation is locked by a running cut-out.
    bool canUndo() const
    {
        return !m_annotations.isEmpty() && !m_host.inert()
            && !m_host.locked(m_annotations.constLast().id);
    }
    ContextHint contextHint() const;
    // The selected annotation when it is a text annotation.
    std::optional<QUuid> selectedTextAnnotation() const;

    // --- the canvas --------------------------------------------------------------------------

    // Whether presses on the canvas are gestures now.
    bool takesGestures() const;
    // The gesture's press and every move after it: start and current point in canvas
    // coordinates, with the fitted rectangle of that layout.
    void gestureChanged(QPointF start, QPointF current, const QRectF &fitted);
    void gestureEnded(QPointF start, QPointF end, const QRectF &fitted);
    // The inline field lost the focus to another part of the editor.
    void textFieldLostFocus();
    // A text entry at a point, as a text-tool click opens it (for the views' tests).
    void openTextEntry(QPointF point);

    // The clock the focus-commit window is measured on (tests move it).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    // --- for the editor state; none of these announces or publishes its change --------------

    // Closes the text entry and drops its text.
    void dropTextEntry();
    void clearSelection() { m_selectedAnnotationID.reset(); }
    void clearTool() { m_activeTool.reset(); }
    // Removes the annotations `ids` (baked into the image), and the selection with them.
    void removeBaked(const QList<QUuid> &ids);
    // Drops every annotation (baked into the image).
    void clearAnnotations() { m_annotations.clear(); }
    // Drops everything but the tool's colour and width (the edit was thrown away).
    void clear();

Q_SIGNALS:
    // The annotations or the selection changed.
    void markupChanged();
    // The annotation being drawn changed (every pointer move of a drag).
    void draftChanged();
    // The tool, colour, width or text entry changed.
    void controlsChanged();

private:
    MarkupAnnotation *annotation(const QUuid &id);
    void restyleSelected(const std::function<void(MarkupAnnotation &)> &change);
    QDateTime now() const;

    Host m_host;
    QList<MarkupAnnotation> m_annotations;
    std::optional<MarkupAnnotation> m_draft;
    std::optional<MarkupTool> m_activeTool;
    int m_colorIndex = 0;
    MarkupWidth m_markupWidth = MarkupWidth::medium;
    std::optional<QPointF> m_textPlacement;
    QString m_textInput;
    std::optional<QDateTime> m_lastFocusCommitAt;
    std::optional<QUuid> m_draggingID;
    QList<QPointF> m_dragAnchors;
    std::optional<QUuid> m_selectedAnnotationID;
    std::function<QDateTime()> m_clock;
};

} // namespace mopsel
