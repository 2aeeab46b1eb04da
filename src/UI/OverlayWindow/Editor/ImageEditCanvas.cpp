// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/Editor/ImageEditCanvas.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <QFocusEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QtConcurrent>

#include "Core/Localization/L10n.h"
#include "Services/ImageEditing/MarkupRender.h"
#include "UI/OverlayWindow/CropRectOverlay.h"
#include "UI/OverlayWindow/Editor/ImageEditState.h"
#include "UI/OverlayWindow/MarkupLayer.h"

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace mopsel {

namespace {

// Shows the working image with its markup and turns mouse drags into markup gestures. The image,
// annotations, crop rectangle and text entry live in ImageEditState; its signals mark the caches
// here as stale, adjust the child widgets and ask for a repaint. paintEvent() rebuilds what is out
// of date, taking a quick scaling first while a worker thread makes the smooth one that onScaled()
// swaps in. Painting, gestures and child placement go through fitted(), so they agree on where the
// image lies.
constexpr int spinnerSize = 22;

// The text field's font size for a width class, over the longer side of the fitted image.
qreal textFieldFontSize(MarkupWidth width, const QRectF &fitted)
{
    // With a longer side of 800, medium gives 0.045 × 800 = 36; thin on a side of 200 would give 6
    // and is raised to 11.
    const qreal k = width == MarkupWidth::thin ? 0.03 : width == MarkupWidth::medium ? 0.045 : 0.065;
    return std::max(11.0, k * std::max(fitted.width(), fitted.height()));
}

} // namespace

// The inline entry. Its focus loss counts only when the focus went to another part of the
// editor: a switch to another program or an opening popup leaves the entry open. Ctrl+Z belongs
// to the markup bar's undo, never to the field's own.
class ImageEditCanvas::TextField final : public QLineEdit
{
public:
    TextField(ImageEditState &state, QWidget *parent)
        : QLineEdit(parent)
        , m_state(state)
    {
        setObjectName(u"markupTextField"_s);
    }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
            if (static_cast<QKeyEvent *>(event)->matches(QKeySequence::Undo)) {
                // Ignored as an override, the window's undo shortcut takes the key; as a press
                // (no shortcut enabled) it does nothing here.
                if (event->type() == QEvent::ShortcutOverride)
                    event->ignore();
                else
                    event->accept();
                // Returning here keeps the key from QLineEdit, which would claim it for its own
                // undo.
                return true;
            }
        }
        return QLineEdit::event(event);
    }

    void focusOutEvent(QFocusEvent *event) override
    {
        QLineEdit::focusOutEvent(event);
        const Qt::FocusReason reason = event->reason();
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
            return;
        // Hiding the field after an entry has ended also takes its focus; with no placement left
        // there is nothing to report.
        if (m_state.markup().textPlacement())
            m_state.markup().textFieldLostFocus();
    }

private:
    ImageEditState &m_state;
};

ImageEditCanvas::ImageEditCanvas(ImageEditState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
{
    setObjectName(u"imageEditCanvas"_s);
    setFocusPolicy(Qt::ClickFocus);
    // paintEvent() lays down a translucent tint, so Qt still has to prepare the background beneath
    // it.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setMinimumSize(100, 100);

    m_field = new TextField(state, this);
    m_field->hide();
    // textEdited fires for the user's typing but not for setText(), so the text written by
    // onControlsChanged() does not come back to the state.
    connect(m_field, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_state.markup().setTextInput(text); });
    connect(m_field, &QLineEdit::returnPressed, this,
            [this] { m_state.markup().commitPendingText(); });

    // The overlay gets the crop rectangle through these two callbacks, which keeps the state as
    // its one home.
    m_crop = new CropRectOverlay([this] { return m_state.cropRect(); },
                                 [this](const QRectF &rect) { m_state.setCropRect(rect); }, this);
    m_crop->hide();

    // One thread, so scalings run one after another and a quick series of resizes does not occupy
    // several cores.
    m_pool.setMaxThreadCount(1);
    connect(&m_scaling, &QFutureWatcherBase::finished, this, &ImageEditCanvas::onScaled);

    m_spin.setInterval(80ms);
    connect(&m_spin, &QTimer::timeout, this, [this] {
        m_spinStep = (m_spinStep + 1) % 12;
        update();
    });

    connect(&state, &ImageEditState::imageChanged, this, &ImageEditCanvas::onImageChanged);
    // Finished annotations sit in a cached pixmap that must be redrawn, whereas the draft is
    // painted fresh each time and needs just an update.
    connect(&state, &ImageEditState::markupChanged, this, [this] {
        m_markupStale = true;
        update();
    });
    connect(&state, &ImageEditState::draftChanged, this, [this] { update(); });
    connect(&state, &ImageEditState::controlsChanged, this, &ImageEditCanvas::onControlsChanged);
    onImageChanged();
}

ImageEditCanvas::~ImageEditCanvas()
{
    // A scaling may still finish while the members are being destroyed; its signal must not reach
    // onScaled() then.
    m_scaling.disconnect(this);
}

QRectF ImageEditCanvas::fitted() const
{
    const std::optional<QImage> &image = m_state.workingImage();
    // Without an image the rectangle is empty, so callers must not count on a usable area.
    if (!image)
        return {};
    return ImageMarkupLayer::fittedRect(size(), image->size());
}

QLineEdit *ImageEditCanvas::textField() const
{
    return m_field;
}

CropRectOverlay *ImageEditCanvas::cropOverlay() const
{
    return m_crop;
}

bool ImageEditCanvas::showsSpinner() const
{
    return m_state.isLoading() || m_state.isInert();
}

void ImageEditCanvas::onImageChanged()
{
    // Dropping the pixmap makes the next paint prepare a new one. With the key at 0, a result that
    // arrives before that paint does not match in onScaled() and is discarded.
    m_imagePixmap = QPixmap();
    m_imageKey = 0;
    m_markupStale = true;
    onControlsChanged();
}

void ImageEditCanvas::onControlsChanged()
{
    const bool entry = m_state.markup().textPlacement().has_value() && m_state.workingImage();
    if (entry) {
        // setText() moves the cursor to the end, so writing back an equal text would disturb
        // typing in the middle of a word.
        if (m_field->text() != m_state.markup().textInput())
            m_field->setText(m_state.markup().textInput());
        QFont font = this->font();
        font.setBold(true);
        font.setPixelSize(
            int(std::lround(textFieldFontSize(m_state.markup().markupWidth(), fitted()))));
        m_field->setFont(font);
        m_field->setPlaceholderText(L10n::text({ .en = u"Type text…", .zh = u"輸入文字…" }));
        if (!m_field->isVisible()) {
            // Placed before it is shown, so that it does not appear for a moment at the previous
            // entry's position.
            placeChildren();
            m_field->show();
            m_field->raise();
            m_field->setFocus(Qt::OtherFocusReason);
            // The window manager may still be handing the focus over.
            QTimer::singleShot(60ms, m_field, [field = m_field] {
                // The entry may have ended within the 60 ms, and a hidden field must not be given
                // the focus.
                if (field->isVisible())
                    field->setFocus(Qt::OtherFocusReason);
            });
        }
    } else if (m_field->isVisible()) {
        m_field->hide();
    }
    m_crop->setVisible(m_state.cropMode() && m_state.workingImage());
    if (m_crop->isVisible())
        m_crop->raise();
    // Runs after the font is set, because the field's height comes from a size hint that depends
    // on the font.
    placeChildren();
    updateSpinner();
    update();
}

void ImageEditCanvas::placeChildren()
{
    const QRectF area = fitted();
    // The overlay covers the whole canvas; the bounds tell it which part of that is the image.
    m_crop->setGeometry(rect());
    m_crop->setBounds(area);
    if (const std::optional<QPointF> &placement = m_state.markup().textPlacement()) {
        // The placement is a fraction of the image, not a pixel position: with the area starting
        // at 50 and 800 wide, x = 0.25 lands at 250. The text thus keeps its spot when the canvas
        // is resized.
        const QPointF topLeft(area.left() + placement->x() * area.width(),
                              area.top() + placement->y() * area.height());
        const int height = m_field->sizeHint().height();
        m_field->setGeometry(int(std::lround(topLeft.x())), int(std::lround(topLeft.y())),
                             textFieldWidth, height);
    }
}

void ImageEditCanvas::updateSpinner()
{
    if (showsSpinner()) {
        // Starting a running timer would restart its interval, and frequent control changes could
        // then hold the spinner still.
        if (!m_spin.isActive())
            m_spin.start();
    } else {
        m_spin.stop();
    }
}

void ImageEditCanvas::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The image pixmap needs no such mark, since paintEvent() compares its size with the one
    // required.
    m_markupStale = true;
    placeChildren();
}

void ImageEditCanvas::paintSpinner(QPainter &painter) const
{
    const QPointF centre = QRectF(rect()).center();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(centre);
    QColor tick = palette().color(QPalette::WindowText);
    for (int i = 0; i < 12; ++i) {
        const int age = (m_spinStep - i + 12) % 12;
        // Alpha drops by 1/12 for each step of age; the oldest tick, at age 11, is held at 0.15 so
        // that the ring stays complete.
        tick.setAlphaF(float(std::max(0.15, 1.0 - age / 12.0)));
        painter.setPen(QPen(tick, 2.2, Qt::SolidLine, Qt::RoundCap));
        painter.save();
        painter.rotate(i * 30.0);
        painter.drawLine(QPointF(0, -spinnerSize * 0.25), QPointF(0, -spinnerSize * 0.5));
        painter.restore();
    }
    painter.restore();
}

void ImageEditCanvas::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 64));

    const std::optional<QImage> &image = m_state.workingImage();
    if (!image) {
        if (m_state.isLoading()) {
            paintSpinner(painter);
        } else {
            QColor dim = palette().color(QPalette::WindowText);
            dim.setAlphaF(0.55f);
            painter.setPen(dim);
            painter.drawText(rect(), Qt::AlignCenter,
                             L10n::text({ .en = u"Failed to load image", .zh = u"圖片載入失敗" }));
        }
        return;
    }

    const QRectF area = fitted();
    const qreal ratio = devicePixelRatioF();
    // The caches are kept in device pixels to stay sharp on scaled screens: a side of 400.4 at a
    // ratio of 1.5 gives 600.6, rounded to 601. The minimum of 1 keeps a very flat image from
    // yielding a null pixmap.
    const QSize pixels(std::max(1, int(std::lround(area.width() * ratio))),
                       std::max(1, int(std::lround(area.height() * ratio))));
    // A new pixmap is due when there is none, when the image data changed, or when the size in
    // device pixels did, be it through a resize or a move to a screen with another ratio.
    if (m_imagePixmap.isNull() || m_imageKey != image->cacheKey()
        || m_imagePixmap.size() != pixels)
        prepareImage(*image, pixels, ratio);
    painter.drawPixmap(area.topLeft(), m_imagePixmap);

    // Caching the finished annotations keeps a drag cheap, as each mouse move then repaints the
    // draft alone over two ready pixmaps.
    if (m_markupStale || m_markupPixmap.size() != pixels) {
        m_markupPixmap = QPixmap(pixels);
        // Set before the painter is opened, so that it works in logical coordinates and
        // area.size() spans the pixmap. The fill is needed because a new pixmap's content is
        // undefined.
        m_markupPixmap.setDevicePixelRatio(ratio);
        m_markupPixmap.fill(Qt::transparent);
        QPainter layer(&m_markupPixmap);
        MarkupLayer::paint(layer, area.size(), m_state.markup().annotations(), std::nullopt,
                           m_state.markup().selectedAnnotationID(),
                           palette().color(QPalette::Highlight));
        m_markupStale = false;
    }
    painter.drawPixmap(area.topLeft(), m_markupPixmap);
    if (const std::optional<MarkupAnnotation> &draft = m_state.markup().draft()) {
        painter.save();
        // The draft is drawn relative to the image's corner and clipped to it, as the cached layer
        // is by its own edges.
        painter.translate(area.topLeft());
        painter.setClipRect(QRectF(QPointF(0, 0), area.size()));
        MarkupRender::draw(painter, *draft, area.size());
        painter.restore();
    }
    // While the state is inert the image stays visible beneath the spinner.
    if (m_state.isInert())
        paintSpinner(painter);
}

void ImageEditCanvas::prepareImage(const QImage &image, QSize pixels, qreal ratio)
{
    m_imageKey = image.cacheKey();
    // Nothing to scale, so the pixmap is final at once; marking it smooth also makes onScaled()
    // ignore a late result.
    if (pixels == image.size()) {
        m_imagePixmap = QPixmap::fromImage(image);
        m_imagePixmap.setDevicePixelRatio(ratio);
        m_imageSmooth = true;
        return;
    }
    // The quick scaling fills the gap until the smooth one is ready. Ignoring the aspect ratio
    // gives exactly the requested size, which already follows the image's shape; a side off by one
    // pixel would fail the size check in paintEvent() and start this again on each paint.
    m_imagePixmap
        = QPixmap::fromImage(image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    m_imagePixmap.setDevicePixelRatio(ratio);
    m_imageSmooth = false;
    // A job for the same image and size is already under way, and its result will fit.
    if (m_scaling.isRunning() && m_scalingKey == m_imageKey && m_scalingSize == pixels)
        return;
    m_scalingKey = m_imageKey;
    m_scalingSize = pixels;
    // Capturing the image by value shares its pixels and keeps them alive for the worker, even if
    // the state moves on. The worker returns a QImage, and the conversion to a pixmap is left to
    // onScaled() on the GUI thread. Setting a new future makes the watcher drop the earlier one,
    // whose result is no longer reported.
    m_scaling.setFuture(QtConcurrent::run(&m_pool, [image, pixels] {
        return image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }));
}

void ImageEditCanvas::onScaled()
{
    // Does not block, since the watcher has just reported this future as finished.
    const QImage scaled = m_scaling.future().result();
    // Only for the image and size still shown.
    if (m_scalingKey != m_imageKey || scaled.size() != m_imagePixmap.size() || m_imageSmooth)
        return;
    // Read before the pixmap is replaced, because the new one starts with a ratio of 1.
    const qreal ratio = m_imagePixmap.devicePixelRatio();
    m_imagePixmap = QPixmap::fromImage(scaled);
    m_imagePixmap.setDevicePixelRatio(ratio);
    m_imageSmooth = true;
    update();
}

void ImageEditCanvas::mousePressEvent(QMouseEvent *event)
{
    // Done for any button and tool: it takes the focus from an open text entry, whose
    // focusOutEvent() then tells the markup before a gesture can begin.
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton || !m_state.markup().takesGestures()) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressing = true;
    m_pressPoint = event->position();
    // The press itself counts as a gesture of zero length, with start and current point equal.
    m_state.markup().gestureChanged(m_pressPoint, m_pressPoint, fitted());
    event->accept();
}

void ImageEditCanvas::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressing) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // Passes the original press point each time, together with the image area as it is now.
    // takesGestures() is not asked again, so a gesture once begun is carried through to its
    // release.
    m_state.markup().gestureChanged(m_pressPoint, event->position(), fitted());
    event->accept();
}

void ImageEditCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    // Letting go of another button during a drag does not end the gesture.
    if (!m_pressing || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Cleared before the state is told, so anything that call sets off already finds the gesture
    // over.
    m_pressing = false;
    m_state.markup().gestureEnded(m_pressPoint, event->position(), fitted());
    event->accept();
}

} // namespace mopsel
