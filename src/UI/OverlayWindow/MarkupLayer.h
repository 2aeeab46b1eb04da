// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QColor>
#include <QList>
#include <QUuid>
#include <QWidget>

#include "Services/ImageEditing/MarkupAnnotation.h"

class QPainter;

namespace mopsel {

// The markup the image editor's canvas shows over the image: the committed annotations in order,
// the one being drawn above them, and a dashed outline around the selected annotation. The canvas
// frames it to the fitted image; it is redrawn whole on every change and takes no mouse input,
// so the canvas's own gestures get every press. GUI thread.
class MarkupLayer final : public QWidget
{
    Q_OBJECT

public:
    explicit MarkupLayer(QWidget *parent = nullptr);

    void setAnnotations(const QList<MarkupAnnotation> &annotations);
    void setDraft(const std::optional<MarkupAnnotation> &draft);
    void setSelectedID(const std::optional<QUuid> &selectedID);

    const QList<MarkupAnnotation> &annotations() const { return m_annotations; }
    const std::optional<MarkupAnnotation> &draft() const { return m_draft; }
    const std::optional<QUuid> &selectedID() const { return m_selectedID; }

    // The whole layer in a target of this size; the widget paints through it with its own size
    // and its palette's highlight colour as the accent. The outline goes only around an
    // annotation of the list, never the draft.
    static void paint(QPainter &painter, QSizeF size, const QList<MarkupAnnotation> &annotations,
                      const std::optional<MarkupAnnotation> &draft,
                      const std::optional<QUuid> &selectedID, const QColor &accent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<MarkupAnnotation> m_annotations;
    std::optional<MarkupAnnotation> m_draft;
    std::optional<QUuid> m_selectedID;
};

} // namespace mopsel
