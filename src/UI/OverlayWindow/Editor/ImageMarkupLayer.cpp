// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/Editor/ImageMarkupLayer.h"

#include <algorithm>
#include <cmath>

#include "Services/ImageEditing/MarkupRender.h"

namespace mopsel {

namespace {

// Spaces and tabs only: a line break is something typed.
bool isBlank(const QString &text)
{
    // Empty text counts as blank too, since all_of holds for an empty range.
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c == u' ' || c == u'\t'; });
}

} // namespace

// The host's functions are called without a check, so each of them must be set. A gesture runs
// through gestureChanged, which either moves an annotation found under the press or grows a draft,
// and gestureEnded then turns that state into a selection, a finished annotation or a text entry.
ImageMarkupLayer::ImageMarkupLayer(Host host, QObject *parent)
    : QObject(parent)
    , m_host(std::move(host))
{
}

ImageMarkupLayer::~ImageMarkupLayer() = default;

void ImageMarkupLayer::dropTextEntry()
{
    m_textPlacement.reset();
    m_textInput.clear();
}

void ImageMarkupLayer::removeBaked(const QList<QUuid> &ids)
{
    // Exactly what was baked leaves the list: annotations drawn or removed meanwhile are not
    // confused with it.
    m_annotations.removeIf(
        [&](const MarkupAnnotation &annotation) { return ids.contains(annotation.id); });
    if (m_selectedAnnotationID && ids.contains(*m_selectedAnnotationID))
        m_selectedAnnotationID.reset();
}

void ImageMarkupLayer::clear()
{
    m_annotations.clear();
    m_draft.reset();
    m_draggingID.reset();
    m_dragAnchors.clear();
    m_selectedAnnotationID.reset();
    // The typed text is dropped, not committed.
    m_textPlacement.reset();
    m_textInput.clear();
    m_activeTool.reset();
}

void ImageMarkupLayer::setTextInput(const QString &text)
{
    // Without an open entry the text would belong to no position, and unchanged text would publish
    // an edit that is none.
    if (!m_textPlacement || m_textInput == text)
        return;
    m_textInput = text;
    m_host.publish();
    Q_EMIT controlsChanged();
}

bool ImageMarkupLayer::hasPendingText() const
{
    return m_textPlacement && !isBlank(m_textInput);
}

std::optional<MarkupAnnotation> ImageMarkupLayer::pendingTextAnnotation() const
{
    if (!hasPendingText())
        return std::nullopt;
    MarkupAnnotation text;
    text.tool = MarkupTool::text;
    text.points = { *m_textPlacement };
    text.colorIndex = m_colorIndex;
    text.width = m_markupWidth;
    text.text = m_textInput;
    text.fontScale = 1.0;
    return text;
}

// The pointer leads into the list's own storage, so it must not be kept across anything that adds
// or removes annotations.
MarkupAnnotation *ImageMarkupLayer::annotation(const QUuid &id)
{
    const auto found = std::find_if(m_annotations.begin(), m_annotations.end(),
                                    [&](const MarkupAnnotation &a) { return a.id == id; });
    return found == m_annotations.end() ? nullptr : &*found;
}

void ImageMarkupLayer::commitPendingText()
{
    const std::optional<QPointF> point = m_textPlacement;
    // The annotation is built before the resets below, because it reads both the placement and the
    // typed text.
    const std::optional<MarkupAnnotation> annotation = pendingTextAnnotation();
    m_textPlacement.reset();
    m_textInput.clear();
    if (point && annotation)
        m_annotations.append(*annotation);
    // This runs even when the text was blank and nothing was appended, since closing the entry
    // also changes the typed text.
    m_host.publish();
    if (annotation)
        Q_EMIT markupChanged();
    Q_EMIT controlsChanged();
}

void ImageMarkupLayer::deleteSelectedAnnotation()
{
    if (m_host.saving() || !m_selectedAnnotationID || m_host.locked(*m_selectedAnnotationID))
        return;
    const auto found
        = std::find_if(m_annotations.cbegin(), m_annotations.cend(),
                       [&](const MarkupAnnotation &a) { return a.id == *m_selectedAnnotationID; });
    if (found == m_annotations.cend())
        return;
    m_annotations.erase(found);
    m_selectedAnnotationID.reset();
    m_host.publish();
    Q_EMIT markupChanged();
    Q_EMIT controlsChanged();
}

void ImageMarkupLayer::chooseTool(MarkupTool tool)
{
    if (m_host.inert())
        return;
    // The typed text is committed first, so that changing or switching off the tool does not lose
    // it.
    commitPendingText();
    if (m_activeTool == tool)
        m_activeTool.reset();
    else
        m_activeTool = tool;
    if (m_activeTool)
        m_host.endCropMode();
    Q_EMIT controlsChanged();
}

void ImageMarkupLayer::restyleSelected(const std::function<void(MarkupAnnotation &)> &change)
{
    if (!m_selectedAnnotationID)
        return;
    MarkupAnnotation *selected = annotation(*m_selectedAnnotationID);
    // A locked annotation keeps its style, while the colour or width just chosen still applies to
    // new ones.
    if (!selected || m_host.locked(selected->id))
        return;
    change(*selected);
    m_host.publish();
    Q_EMIT markupChanged();
}

void ImageMarkupLayer::chooseColor(int index)
{
    if (m_host.inert())
        return;
    m_colorIndex = index;
    restyleSelected([index](MarkupAnnotation &a) { a.colorIndex = index; });
    Q_EMIT controlsChanged();
}

void ImageMarkupLayer::chooseWidth(MarkupWidth width)
{
    if (m_host.inert())
        return;
    m_markupWidth = width;
    restyleSelected([width](MarkupAnnotation &a) { a.width = width; });
    Q_EMIT controlsChanged();
}

void ImageMarkupLayer::scaleText(const QUuid &id, bool larger)
{
    if (m_host.inert())
        return;
    MarkupAnnotation *text = annotation(id);
    if (!text || m_host.locked(id))
        return;
    // Starting from 1.0, seven steps up reach about 3.58 and the eighth is held at 4.0 instead of
    // 4.30. A step down from there gives 3.33, so steps do not retrace exactly once a limit was
    // hit.
    text->fontScale = larger ? std::min(text->fontScale * fontScaleStep, maxFontScale)
                             : std::max(text->fontScale / fontScaleStep, minFontScale);
    m_host.publish();
    Q_EMIT markupChanged();
}

void ImageMarkupLayer::undo()
{
    if (!canUndo())
        return;
    commitPendingText();
    // The commit may have appended the typed text, which is then the newest annotation and the one
    // removed, so the list and the lock are tested again after canUndo().
    if (m_annotations.isEmpty() || m_host.locked(m_annotations.constLast().id))
        return;
    const MarkupAnnotation removed = m_annotations.takeLast();
    if (m_selectedAnnotationID == removed.id)
        m_selectedAnnotationID.reset();
    m_host.publish();
    Q_EMIT markupChanged();
    Q_EMIT controlsChanged();
}

std::optional<QUuid> ImageMarkupLayer::selectedTextAnnotation() const
{
    if (!m_selectedAnnotationID)
        return std::nullopt;
    const auto found
        = std::find_if(m_annotations.cbegin(), m_annotations.cend(),
                       [&](const MarkupAnnotation &a) { return a.id == *m_selectedAnnotationID; });
    if (found == m_annotations.cend() || found->tool != MarkupTool::text)
        return std::nullopt;
    return found->id;
}

ImageMarkupLayer::ContextHint ImageMarkupLayer::contextHint() const
{
    if (selectedTextAnnotation())
        return ContextHint::textSize;
    if (m_activeTool == MarkupTool::text)
        return ContextHint::placeText;
    if (m_selectedAnnotationID)
        return ContextHint::deleteSelected;
    if (!m_activeTool && !m_annotations.isEmpty())
        return ContextHint::selectOrMove;
    return ContextHint::none;
}

QRectF ImageMarkupLayer::fittedRect(QSizeF area, QSize imageSize)
{
    if (imageSize.width() < 1 || imageSize.height() < 1)
        return {};
    const qreal width = imageSize.width();
    const qreal height = imageSize.height();
    // An 800 × 600 area and a 1600 × 800 image give min(0.5, 0.75, 1) = 0.5, so the image is shown
    // at 800 × 400 with its top-left corner at (0, 100).
    const qreal scale = std::min({ area.width() / width, area.height() / height, 1.0 });
    const QSizeF fitted(scale * width, scale * height);
    return { QPointF((area.width() - fitted.width()) * 0.5,
                     (area.height() - fitted.height()) * 0.5),
             fitted };
}

QPointF ImageMarkupLayer::normalized(QPointF point, const QRectF &fitted)
{
    // The divisor is at least 1, so an empty rectangle causes no division by zero. With left 100
    // and width 800, x = 500 becomes 0.5.
    const qreal x = (point.x() - fitted.left()) / std::max(fitted.width(), 1.0);
    const qreal y = (point.y() - fitted.top()) / std::max(fitted.height(), 1.0);
    return { std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0) };
}

bool ImageMarkupLayer::takesGestures() const
{
    return m_host.canvasReady() && (m_activeTool || !m_annotations.isEmpty());
}

void ImageMarkupLayer::gestureChanged(QPointF start, QPointF current, const QRectF &fitted)
{
    if (!takesGestures())
        return;
    const QPointF translation = current - start;

    // The press point decides what is grabbed; once a drag or a draft is under way, passing over
    // other annotations changes nothing.
    if (!m_draggingID && !m_draft) {
        const QPointF local = start - fitted.topLeft();
        // Newest first, so where annotations overlap the later one is grabbed.
        for (auto it = m_annotations.crbegin(); it != m_annotations.crend(); ++it) {
            // The pen grabs nothing, so a stroke can start on top of an existing annotation.
            if (m_activeTool == MarkupTool::pen)
                break;
            if (m_activeTool == MarkupTool::text && it->tool != MarkupTool::text)
                continue;
            // A locked annotation is passed over, and an older one at the same spot can be grabbed
            // instead.
            if (m_host.locked(it->id))
                continue;
            const std::optional<QRectF> bounds = MarkupRender::bounds(*it, fitted.size());
            if (bounds && bounds->contains(local)) {
                m_draggingID = it->id;
                // The points at the press are kept, and each move is worked out from them with the
                // whole translation, so clamping and rounding do not add up over a drag.
                m_dragAnchors = it->points;
                break;
            }
        }
    }

    if (m_draggingID && !m_dragAnchors.isEmpty()) {
        if (MarkupAnnotation *moving = annotation(*m_draggingID)) {
            qreal minX = 1, maxX = 0, minY = 1, maxY = 0;
            for (const QPointF &p : std::as_const(m_dragAnchors)) {
                minX = std::min(minX, p.x());
                maxX = std::max(maxX, p.x());
                minY = std::min(minY, p.y());
                maxY = std::max(maxY, p.y());
            }
            // The shift is limited as a whole, which keeps the shape intact at the edge. With
            // points from x = 0.2 to 0.5 and a width of 800, a drag of 480 to the right asks for
            // 0.6 and gets 0.5, while one of 400 to the left asks for -0.5 and gets -0.2.
            const qreal dx
                = std::clamp(translation.x() / std::max(fitted.width(), 1.0), -minX, 1 - maxX);
            const qreal dy
                = std::clamp(translation.y() / std::max(fitted.height(), 1.0), -minY, 1 - maxY);
            QList<QPointF> moved;
            moved.reserve(m_dragAnchors.size());
            for (const QPointF &p : std::as_const(m_dragAnchors))
                moved.append(p + QPointF(dx, dy));
            // Moves are only signalled here; the edit is published once, when the drag ends.
            moving->points = moved;
            Q_EMIT markupChanged();
            return;
        }
    }

    if (!m_activeTool || *m_activeTool == MarkupTool::text)
        return;

    const QPointF p = normalized(current, fitted);
    // The first call stores the press point and goes on to append the current one below, so a
    // draft has two points from the start.
    if (!m_draft) {
        MarkupAnnotation draft;
        draft.tool = *m_activeTool;
        draft.points = { normalized(start, fitted) };
        draft.colorIndex = m_colorIndex;
        draft.width = m_markupWidth;
        draft.fontScale = 1;
        m_draft = draft;
    }
    // The pen collects every point, while the other tools keep the press point and replace the
    // second.
    if (m_draft->tool == MarkupTool::pen || m_draft->points.size() < 2)
        m_draft->points.append(p);
    else
        m_draft->points[1] = p;
    Q_EMIT draftChanged();
}

void ImageMarkupLayer::gestureEnded(QPointF start, QPointF end, const QRectF &fitted)
{
    // A drag or draft already begun is still finished when gestures are no longer taken, or its
    // state would carry over into the next press.
    if (!takesGestures() && !m_draggingID && !m_draft)
        return;
    const QPointF translation = end - start;
    const qreal distance = std::hypot(translation.x(), translation.y());

    if (distance < clickThreshold) {
        if (m_draggingID) {
            m_selectedAnnotationID = m_draggingID;
            if (const MarkupAnnotation *clicked = annotation(*m_draggingID)) {
                // The bar takes over the clicked annotation's colour and width, so new annotations
                // get them as well.
                m_colorIndex = clicked->colorIndex;
                m_markupWidth = clicked->width;
            }
            m_draggingID.reset();
            m_dragAnchors.clear();
            m_draft.reset();
            Q_EMIT markupChanged();
            Q_EMIT controlsChanged();
            return;
        }
        if (!m_activeTool) {
            m_selectedAnnotationID.reset();
            Q_EMIT markupChanged();
            Q_EMIT controlsChanged();
            return;
        }
        // These tools need an extent, so a click discards the draft. The pen goes on to leave a
        // dot and the text tool to open or commit an entry.
        if (*m_activeTool != MarkupTool::pen && *m_activeTool != MarkupTool::text) {
            m_draft.reset();
            Q_EMIT draftChanged();
            return;
        }
    }

    if (m_draggingID) {
        m_selectedAnnotationID = m_draggingID;
        m_draggingID.reset();
        m_dragAnchors.clear();
        m_host.publish();
        Q_EMIT markupChanged();
        Q_EMIT controlsChanged();
        return;
    }

    if (m_activeTool == MarkupTool::text) {
        if (!m_textPlacement) {
            // The click that takes the focus from the text field can first commit the text through
            // textFieldLostFocus. A release 120 ms later then opens nothing, one after 300 ms
            // does. The time is used up here, so the next click works at once.
            if (m_lastFocusCommitAt && m_lastFocusCommitAt->msecsTo(now()) < focusCommitWindowMs) {
                m_lastFocusCommitAt.reset();
                return;
            }
            openTextEntry(normalized(end, fitted));
        } else {
            // A click while an entry is open only closes it, committing its text; a new entry
            // takes another click.
            commitPendingText();
        }
        return;
    }

    if (!m_activeTool)
        return;

    if (m_draft) {
        MarkupAnnotation finished = *m_draft;
        m_draft.reset();
        bool commit = finished.points.size() > 1;
        // A draft holds its press point from creation, so first() has a point to return. A press
        // and release on one spot gives two or more equal points, which are reduced to one below.
        if (finished.tool == MarkupTool::pen
            && std::all_of(finished.points.cbegin(), finished.points.cend(),
                           [&](const QPointF &p) { return p == finished.points.first(); })) {
            // A click: one point, which draws a dot as wide as the line.
            finished.points = { finished.points.first() };
            commit = true;
        }
        if (commit) {
            m_annotations.append(finished);
            m_host.publish();
            Q_EMIT markupChanged();
            Q_EMIT controlsChanged();
        }
        Q_EMIT draftChanged();
    }
}

void ImageMarkupLayer::openTextEntry(QPointF point)
{
    m_textPlacement = point;
    m_textInput.clear();
    Q_EMIT controlsChanged();
}

void ImageMarkupLayer::textFieldLostFocus()
{
    // The time is noted before the commit, which empties the text. Blank text leaves no time
    // behind, so the next click is free to open an entry.
    if (hasPendingText())
        m_lastFocusCommitAt = now();
    commitPendingText();
}

QDateTime ImageMarkupLayer::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

} // namespace mopsel
