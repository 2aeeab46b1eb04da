// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QPointF>
#include <QRectF>
#include <QWidget>

namespace mopsel {

// The crop rectangle over the image while the image editor is in crop mode: everything outside
// it dimmed, its frame with a rule-of-thirds grid, a move area inside it and four round corner
// handles. A transparent child widget over the canvas; the rectangle itself is the editor's,
// normalised to the image (fractions of its width and height, origin top-left), read and written
// through the getter and setter given at creation. An all-zero rectangle means none was chosen
// yet and shows as the whole image. GUI thread.
class CropRectOverlay final : public QWidget
{
    Q_OBJECT

public:
    enum class Corner { topLeft, topRight, bottomLeft, bottomRight };

    using RectGetter = std::function<QRectF()>;
    using RectSetter = std::function<void(const QRectF &)>;

    static constexpr qreal handleSize = 14;
    // The smallest width and height the handles leave, as a fraction of the image's.
    static constexpr qreal minSize = 0.05;

    CropRectOverlay(RectGetter rect, RectSetter setRect, QWidget *parent = nullptr);

    // Where the image is shown, in this widget's coordinates (the canvas's fitted rectangle).
    void setBounds(const QRectF &bounds);
    QRectF bounds() const { return m_bounds; }

    // The shown rectangle in this widget's coordinates.
    QRectF cropBox() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // The rectangle shown: the editor's, or the whole image while it is all zero.
    QRectF shownRect() const;

    // What a press landed on: the move area, or the handle of one corner.
    struct Grip
    {
        std::optional<Corner> corner;
    };

    std::optional<Grip> gripAt(QPointF position) const;
    void dragTo(QPointF position);

    RectGetter m_rect;
    RectSetter m_setRect;
    QRectF m_bounds;
    // The press in progress: what it took and where it began.
    std::optional<Grip> m_grip;
    QPointF m_pressPosition;
    // The normalised rectangle when the drag began; none while no drag is under way.
    std::optional<QRectF> m_dragStart;
};

} // namespace mopsel
