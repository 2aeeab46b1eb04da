// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Shared/WindowShapeMask.h"

#include <QBitmap>
#include <QEvent>
#include <QImage>
#include <QPainterPath>
#include <QWidget>

namespace mopsel {

// Keeps a window's mask equal to a region that is worked out anew each time. setShape stores the
// function that yields the region, follow builds one from a content widget, and both end in
// refresh, which asks whether compositing runs and then sets, keeps or clears the mask. The event
// filters, put on the window here and on its parts by watch, call refresh again when size, place
// or visibility changes. region and opaqueRegion turn a path or an image into a region.
WindowShapeMask::WindowShapeMask(QWidget &window, std::function<bool()> isCompositing)
    : QObject(&window)
    , m_window(window)
    , m_isCompositing(std::move(isCompositing))
{
    window.installEventFilter(this);
}

void WindowShapeMask::setShape(Shape shape)
{
    m_shape = std::move(shape);
    refresh();
}

void WindowShapeMask::follow(QWidget *content, const PaintedShape *shape)
{
    if (!content || !shape) {
        setShape({});
        return;
    }
    watch(content);
    for (QWidget *part : shape->shapeParts())
        watch(part);
    // `shape` is a plain pointer, read just while `content` lives, so it must live as long as
    // `content` does. Once `content` is deleted the function yields an empty region.
    QPointer<QWidget> guarded(content);
    setShape([this, guarded, shape]() -> QRegion {
        if (!guarded)
            return {};
        return shape->paintedRegion().translated(guarded->mapTo(&m_window, QPoint(0, 0)));
    });
}

void WindowShapeMask::watch(QWidget *part)
{
    if (!part)
        return;
    m_parts.removeAll(nullptr);
    for (const QPointer<QWidget> &known : std::as_const(m_parts)) {
        if (known == part)
            return;
    }
    m_parts.append(part);
    part->installEventFilter(this);
}

void WindowShapeMask::refresh()
{
    const bool compositing = m_isCompositing && m_isCompositing();
    QRegion shape = compositing || !m_shape ? QRegion() : m_shape();
    if (m_shape && !compositing && shape.isEmpty()) {
        // An empty mask would mean none at all: a window that paints nothing keeps one pixel.
        shape = QRegion(0, 0, 1, 1);
    }
    if (shape.isEmpty()) {
        if (!m_window.mask().isEmpty())
            m_window.clearMask();
        return;
    }
    if (shape != m_window.mask())
        m_window.setMask(shape);
}

QRegion WindowShapeMask::region(const QPainterPath &path)
{
    return QRegion(path.toFillPolygon().toPolygon());
}

QRegion WindowShapeMask::opaqueRegion(const QImage &image, const QSize &size)
{
    if (image.isNull() || size.isEmpty())
        return {};
    const QImage scaled = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_ARGB32);
    QImage bits(size, QImage::Format_MonoLSB);
    bits.setColorCount(2);
    // QBitmap takes index 1, the black one, as set, and QRegion is made of the set pixels: alpha
    // 127 stays out, 128 goes in.
    bits.setColor(0, qRgb(255, 255, 255));
    bits.setColor(1, qRgb(0, 0, 0));
    bits.fill(0);
    for (int y = 0; y < scaled.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(scaled.constScanLine(y));
        for (int x = 0; x < scaled.width(); ++x) {
            if (qAlpha(line[x]) >= 128)
                bits.setPixel(x, y, 1);
        }
    }
    return QRegion(QBitmap::fromImage(bits));
}

bool WindowShapeMask::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Show:
        refresh();
        break;
    case QEvent::Move:
    case QEvent::Hide:
        // The mask is in the window's own coordinates, so it stays right when the window moves. A
        // part that moves or hides changes the region.
        if (watched != &m_window)
            refresh();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace mopsel
