// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Decorations/MascotPeek.h"

#include <cmath>

#include <QPainter>

#include "UI/Panel/Decorations/BrandImage.h"
#include "UI/Shared/WindowShapeMask.h"

namespace mopsel {

namespace {

// Lets a picture show partly outside the band it belongs to. The band makes the picture a child of
// its own parent, so both share one coordinate system, and every move, resize or show of the band
// runs place(), which puts the picture back in position. Hiding the band hides the picture by
// hand, and pictureRegion() answers only while it is shown.
class MascotPicture final : public QWidget
{
public:
    MascotPicture(const QImage &image, QWidget *parent)
        : QWidget(parent)
        , m_image(image)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("panelMascot"));
        const qreal h = MascotPeek::pictureHeight;
        // The width follows the artwork's proportions, rounded up: a 300 by 400 image gives 68 *
        // 300 / 400 = 51.
        setFixedSize(int(std::ceil(h * image.width() / image.height())), int(h));
    }

    QRegion outline() const
    {
        // Worked out at the first request and kept; the fixed size keeps it valid.
        if (m_outline.isEmpty())
            m_outline = WindowShapeMask::opaqueRegion(m_image, size());
        return m_outline;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(rect()), m_image);
    }

private:
    // A reference, not a copy: the image must outlive this widget.
    const QImage &m_image;
    mutable QRegion m_outline;
};

} // namespace

MascotPeek::MascotPeek(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(bandHeight);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (const QImage *image = BrandImage::image(artworkName); image && parent) {
        m_picture = new MascotPicture(*image, parent);
        m_picture->hide();
    }
}

MascotPeek::~MascotPeek()
{
    // The parent owns the picture, so it would outlive the band. If the parent has deleted it
    // first, the QPointer is null and this does nothing.
    delete m_picture;
}

void MascotPeek::place()
{
    if (!m_picture)
        return;
    const QRect band = geometry();
    // 56 + 12 - 68 = 0, so the picture's top meets the band's top.
    m_picture->move(band.x() + leadingInset, band.y() + band.height() + 12 - pictureHeight);
    m_picture->setVisible(isVisible());
    // The body is laid out after the band: the picture goes over it again.
    m_picture->raise();
}

QRegion MascotPeek::pictureRegion() const
{
    if (!m_picture || m_picture->isHidden())
        return {};
    return static_cast<const MascotPicture *>(m_picture.data())->outline().translated(m_picture->pos());
}

void MascotPeek::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    place();
}

void MascotPeek::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void MascotPeek::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    place();
}

void MascotPeek::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A sibling does not vanish along with the band.
    if (m_picture)
        m_picture->hide();
}

} // namespace mopsel
