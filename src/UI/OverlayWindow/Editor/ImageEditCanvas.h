// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

class QLineEdit;

namespace mopsel {

class CropRectOverlay;
class ImageEditState;

// The image editor's working area: the working image fitted into the widget (never above one
// logical pixel per image pixel, centred) over a dim backdrop, the markup over it, and the
// spinner while the image loads or a transform or save runs, or the failure text once the file
// could not be read. Presses, moves and releases become the state's gestures; the inline text
// field and the crop rectangle are child widgets placed on the fitted image.
//
// The image is painted from a pixmap scaled once per fitted size, and the committed markup from
// a layer redrawn only when the markup changes, so a frame of a pen stroke draws just the stroke.
// GUI thread.
class ImageEditCanvas final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int textFieldWidth = 220;

    // The state must outlive the canvas.
    explicit ImageEditCanvas(ImageEditState &state, QWidget *parent = nullptr);
    ~ImageEditCanvas() override;

    // Where the working image is shown now; empty while there is none.
    QRectF fitted() const;
    QLineEdit *textField() const;
    CropRectOverlay *cropOverlay() const;
    // Whether the spinner shows.
    bool showsSpinner() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    class TextField;

    void onImageChanged();
    void onControlsChanged();
    void placeChildren();
    void updateSpinner();
    void paintSpinner(QPainter &painter) const;
    void prepareImage(const QImage &image, QSize pixels, qreal ratio);
    void onScaled();

    ImageEditState &m_state;
    TextField *m_field = nullptr;
    CropRectOverlay *m_crop = nullptr;

    // The image at the fitted size and the screen's pixel ratio, made again when either changes:
    // at once by sampling, then replaced by the smoothly scaled image made on the pool, so that
    // a large photo never holds the GUI thread while it is scaled.
    QPixmap m_imagePixmap;
    qint64 m_imageKey = 0;
    bool m_imageSmooth = false;
    qint64 m_scalingKey = 0;
    QSize m_scalingSize;
    // The committed markup at the fitted size; redrawn when stale.
    QPixmap m_markupPixmap;
    bool m_markupStale = true;

    bool m_pressing = false;
    QPointF m_pressPoint;
    QTimer m_spin;
    int m_spinStep = 0;

    QThreadPool m_pool;
    QFutureWatcher<QImage> m_scaling;
};

} // namespace mopsel
