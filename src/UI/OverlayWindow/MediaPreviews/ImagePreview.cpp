// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/MediaPreviews/ImagePreview.h"

#include <QEasingCurve>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "Core/Localization/L10n.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Settings/Motion.h"
#include "Services/Thumbnails/ThumbnailService.h"
#include "UI/OverlayWindow/MediaPreviews/AnimatedImageView.h"
#include "UI/OverlayWindow/MediaPreviews/VideoPlayerView.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Fonts.h"
#include "UI/Shared/Symbols.h"

namespace mopsel {

namespace {

// Draws one picture file on black inside rounded corners, or hosts an animated view for GIFs, and
// lays an information panel over the bottom edge. The constructor picks the picture's source;
// setPicture takes the result, at once or later, and the repaint it asks for draws a copy scaled
// to the widget. placePanel sets the geometry after the panel is built, on resize and while the
// EXIF grid opens or closes. Whether the grid is open lives in a bool of the caller's. A second,
// simpler widget holds a video player in the same rounded shape.
constexpr qreal kImagePreviewCornerRadius = 12;
constexpr qreal kBarTextSize = 12;
constexpr qreal kGridTextSize = 11;
constexpr qreal kButtonTextSize = 9;
constexpr int kBarSpacing = 14;
constexpr int kPanelInset = 16;
constexpr int kBarVertical = 10;
constexpr int kGridTop = 10;
constexpr int kGridRowSpacing = 5;
constexpr int kCellSpacing = 6;
constexpr int kLabelWidth = 64;
constexpr int kToggleMs = 200;

QColor white(qreal opacity)
{
    QColor colour(Qt::white);
    colour.setAlphaF(float(opacity));
    return colour;
}

QLabel *textLabel(const QString &text, qreal size, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // File facts and EXIF values come from the file: never read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(Fonts::system(size));
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colour);
    label->setPalette(colours);
    return label;
}

// One item of the bar: a symbol and its text.
QWidget *barItem(const QString &name, QStringView symbol, const QString &text, QWidget *parent)
{
    auto *item = new QWidget(parent);
    item->setObjectName(name);
    auto *row = new QHBoxLayout(item);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto *icon = new QLabel(item);
    icon->setPixmap(Symbols::pixmap(symbol, int(kBarTextSize), white(0.85), parent->devicePixelRatioF()));
    row->addWidget(icon);
    auto *label = textLabel(text, kBarTextSize, white(0.85), item);
    label->setObjectName(name + QStringLiteral("Text"));
    row->addWidget(label);
    return item;
}

QPainterPath roundedOutline(const QRectF &rect)
{
    QPainterPath path;
    path.addRoundedRect(rect, kImagePreviewCornerRadius, kImagePreviewCornerRadius);
    return path;
}

// The curve is flattened to a polygon with whole-pixel points, so this edge is coarser than the
// antialiased outline. It serves widgets that a painter's clip does not reach.
QRegion roundedMask(const QRect &rect)
{
    return QRegion(roundedOutline(rect).toFillPolygon().toPolygon());
}

} // namespace

// Keeps the references and pointers in `context` and the `showEXIF` pointer, so what they point to
// must outlive this widget. `showEXIF` must not be null when the file has EXIF rows. Where the
// picture settles inside this constructor, pictureSettled() goes out before a caller can connect
// to it; ask isPictureSettled() first.
ImagePreview::ImagePreview(const QString &path, Context context, bool *showEXIF, QWidget *parent)
    : QWidget(parent)
    , m_path(path)
    , m_context(std::move(context))
    , m_showEXIF(showEXIF)
{
    setObjectName(QStringLiteral("imagePreview"));
    // The corners outside the rounded outline are not painted, so the widget must not claim to
    // cover its whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent, false);

    // The extension decides, not the content, and case does not matter: "a.GIF" takes this branch.
    // picture() stays empty here and pictureSettled() is not emitted, though the preview counts as
    // settled.
    if (QFileInfo(path).suffix().toLower() == u"gif") {
        m_animation = new AnimatedImageView(path, this);
        m_settled = true;
    } else if (!m_context.thumbnails) {
        setPicture(std::nullopt);
    } else if (std::optional<QImage> hit = m_context.thumbnails->cached(path, ThumbnailService::previewDimension)) {
        setPicture(hit);
    } else {
        // A miss shows black until the shared decode answers.
        m_context.thumbnails
            ->decodeTask(path, ThumbnailService::previewDimension,
                         ThumbnailService::Priority::userInitiated)
            ->whenFinished(this, [this](const std::optional<QImage> &image) { setPicture(image); });
    }
    // Built after the animated view, so the panel is stacked above it. Without information there
    // is no panel, and placePanel and paintEvent test m_panel for null.
    if (const std::optional<ImageInfo> info = m_context.imageInfo.load(path))
        buildPanel(*info);
}

ImagePreview::~ImagePreview() = default;

// SI units count in thousands, with one decimal: 1234567 bytes read as "1.2 MB" in English.
QString ImagePreview::byteSizeText(qint64 bytes)
{
    const QLocale locale = L10n::language() == L10n::Language::en
        ? QLocale(QLocale::English, QLocale::UnitedStates)
        : QLocale(QLocale::Chinese, QLocale::Taiwan);
    return locale.formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QString ImagePreview::pixelSizeText(const ImageInfo &info)
{
    return QString::number(info.pixelWidth) + QStringLiteral(" \u00D7 ")
        + QString::number(info.pixelHeight);
}

// Ends the wait, with or without a picture. The state is complete before pictureSettled() goes
// out, so a slot may read picture() and isPictureSettled() right away.
void ImagePreview::setPicture(const std::optional<QImage> &image)
{
    m_picture = image;
    m_settled = true;
    if (!image) {
        m_failure = textLabel(L10n::text({ .en = u"Failed to load image", .zh = u"圖片載入失敗" }),
                              13, DynamicColors::resolved(DynamicColors::secondaryText(), *this),
                              this);
        m_failure->setObjectName(QStringLiteral("imageFailure"));
        m_failure->setFont(font());
        m_failure->setAlignment(Qt::AlignCenter);
        m_failure->setGeometry(rect());
        // A late failure arrives when the panel is already there: lower() puts the text beneath
        // it, and show() is needed because a child added to a visible parent stays hidden.
        m_failure->lower();
        m_failure->show();
    }
    update();
    Q_EMIT pictureSettled();
}

QRectF ImagePreview::pictureRect() const
{
    if (!m_picture || m_picture->isNull())
        return {};
    const QSizeF logical = m_picture->deviceIndependentSize();
    // Fits the picture inside the widget and centres it, enlarging small ones as well: 1600×800 in
    // a 400×400 widget becomes 400×200 at (0, 100).
    const QSizeF fitted = logical.scaled(size(), Qt::KeepAspectRatio);
    return { QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted };
}

void ImagePreview::buildPanel(const ImageInfo &info)
{
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("imageInfoPanel"));
    auto *column = new QVBoxLayout(m_panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    if (!info.exif.isEmpty()) {
        m_grid = new QWidget(m_panel);
        m_grid->setObjectName(QStringLiteral("exifGrid"));
        auto *grid = new QGridLayout(m_grid);
        grid->setContentsMargins(kPanelInset, kGridTop, kPanelInset, 0);
        grid->setVerticalSpacing(kGridRowSpacing);
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(1, 1);
        for (qsizetype i = 0; i < info.exif.size(); ++i) {
            const ImageInfo::Row &row = info.exif.at(i);
            auto *cell = new QWidget(m_grid);
            cell->setObjectName(QStringLiteral("exifCell"));
            // An explicit minimum overrides the one from the labels, so a long value cannot push
            // the columns wider.
            cell->setMinimumWidth(10);
            auto *line = new QHBoxLayout(cell);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(kCellSpacing);
            auto *label = textLabel(row.label, kGridTextSize, white(0.55), cell);
            label->setObjectName(QStringLiteral("exifLabel"));
            label->setFixedWidth(kLabelWidth);
            label->setWordWrap(true);
            line->addWidget(label);
            auto *value = textLabel(row.value, kGridTextSize, white(0.9), cell);
            value->setObjectName(QStringLiteral("exifValue"));
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            line->addWidget(value);
            line->addStretch(1);
            // Fills row by row, two cells to a row: the sixth entry (i = 5) lands in row 2, column
            // 1, counted from 0.
            grid->addWidget(cell, int(i / 2), int(i % 2), Qt::AlignLeft | Qt::AlignVCenter);
        }
        column->addWidget(m_grid);
        // A closed grid is one capped at height 0; it is not hidden, so the animation needs to
        // move just this cap.
        if (!*m_showEXIF)
            m_grid->setMaximumHeight(0);
        m_gridAnimation = new QVariantAnimation(this);
        m_gridAnimation->setDuration(kToggleMs);
        // A critically damped spring settles without passing its end.
        m_gridAnimation->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_gridAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            // The cap changes the panel's wanted height, so the panel is placed again on the same
            // step and its lower edge stays at the bottom.
            m_grid->setMaximumHeight(v.toInt());
            placePanel();
        });
    }

    auto *bar = new QWidget(m_panel);
    bar->setObjectName(QStringLiteral("imageInfoBar"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(kPanelInset, kBarVertical, kPanelInset, kBarVertical);
    row->setSpacing(kBarSpacing);
    row->addWidget(barItem(QStringLiteral("pixelSize"), u"ruler", pixelSizeText(info), bar));
    row->addWidget(barItem(QStringLiteral("byteSize"), u"internaldrive", byteSizeText(info.fileSize), bar));
    row->addWidget(barItem(QStringLiteral("format"), u"photo", info.format, bar));
    row->addStretch(1);
    if (m_grid) {
        m_exifButton = new QToolButton(bar);
        m_exifButton->setObjectName(QStringLiteral("exifButton"));
        m_exifButton->setAutoRaise(true);
        m_exifButton->setFocusPolicy(Qt::NoFocus);
        m_exifButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        m_exifButton->setLayoutDirection(Qt::RightToLeft);
        m_exifButton->setText(QStringLiteral("EXIF"));
        m_exifButton->setFont(Fonts::system(kButtonTextSize));
        m_exifButton->setIconSize(QSize(int(kButtonTextSize), int(kButtonTextSize)));
        m_exifButton->setStyleSheet(QStringLiteral(
            "QToolButton { border: none; background: transparent; color: rgba(255,255,255,217); }"));
        connect(m_exifButton, &QToolButton::clicked, this, &ImagePreview::toggleEXIF);
        updateExifButton();
        row->addWidget(m_exifButton);
    }
    column->addWidget(bar);
    m_panel->show();
    placePanel();
}

void ImagePreview::updateExifButton()
{
    if (!m_exifButton)
        return;
    const QStringView chevron = *m_showEXIF ? u"chevron.down" : u"chevron.up";
    m_exifButton->setProperty("symbol", chevron.toString());
    m_exifButton->setIcon(QIcon(Symbols::pixmap(chevron, int(kButtonTextSize), white(0.85),
                                                devicePixelRatioF())));
}

// Flips the caller's flag first, as the icon and the direction of the run are read from it. With a
// grid 80 pixels high, opening runs from 0 to 80 and closing from 80 to 0.
void ImagePreview::toggleEXIF()
{
    if (!m_grid)
        return;
    *m_showEXIF = !*m_showEXIF;
    updateExifButton();
    m_grid->setMaximumHeight(QWIDGETSIZE_MAX);
    const int open = m_grid->sizeHint().height();
    const int from = *m_showEXIF ? 0 : open;
    const int to = *m_showEXIF ? open : 0;
    // Stops a run still under way, or its next step would overwrite the height set below.
    m_gridAnimation->stop();
    const bool animate = m_context.settings.interfaceAnimations()
        && !(m_context.motion && m_context.motion->reduceMotion());
    if (!animate) {
        m_grid->setMaximumHeight(to);
        placePanel();
        return;
    }
    m_grid->setMaximumHeight(from);
    m_gridAnimation->setStartValue(from);
    m_gridAnimation->setEndValue(to);
    m_gridAnimation->start();
}

void ImagePreview::placePanel()
{
    if (m_failure)
        m_failure->setGeometry(rect());
    if (m_animation)
        m_animation->setGeometry(rect());
    if (!m_panel)
        return;
    m_panel->setFixedWidth(width());
    // heightForWidth gives -1 when nothing in the layout wraps, as without the EXIF grid and its
    // wrapped labels; the size hint serves then. In a widget 400 pixels high, a panel of 90 starts
    // at y = 310.
    const int height = m_panel->layout()->heightForWidth(width()) > 0
        ? m_panel->layout()->heightForWidth(width())
        : m_panel->sizeHint().height();
    // The panel grows upwards from the bottom edge.
    m_panel->setGeometry(0, this->height() - height, width(), height);
    update();
}

void ImagePreview::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Children that paint themselves keep inside the rounded corners.
    if (m_animation)
        m_animation->setMask(roundedMask(rect()));
    placePanel();
}

// Layers from the bottom up: black, picture, gradient; the child widgets paint on top afterwards.
// The clip path rounds picture and gradient, so it is set before both.
void ImagePreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPainterPath outline = roundedOutline(rect());
    painter.fillPath(outline, Qt::black);
    painter.setClipPath(outline);
    if (m_picture && !m_picture->isNull()) {
        // Scaled once per size: the EXIF panel's animation repaints many times a second, and
        // scaling a 4800-pixel picture on each of them would stall the window.
        const QRectF target = pictureRect();
        const qreal ratio = devicePixelRatioF();
        const QSize pixels = (target.size() * ratio).toSize();
        // The copy is in device pixels: a 400×200 target at ratio 2 gives 800×400. Size is the
        // sole key of this cache, so code that swaps the picture must also clear m_scaled.
        // Ignoring the aspect ratio yields exactly `pixels`; a size off by one from rounding would
        // be scaled again on each paint.
        if (m_scaled.size() != pixels) {
            m_scaled = m_picture->scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            m_scaled.setDevicePixelRatio(ratio);
        }
        painter.drawImage(target.topLeft(), m_scaled);
    }
    if (m_panel) {
        const QRect panel = m_panel->geometry();
        // Painted here rather than by the panel, so that it shares the rounded clip. It fades from
        // clear to about 75 % black (191 of 255) behind the white text.
        QLinearGradient gradient(panel.topLeft(), panel.bottomLeft());
        gradient.setColorAt(0, QColor(0, 0, 0, 0));
        gradient.setColorAt(1, QColor(0, 0, 0, 191));
        painter.fillRect(panel, gradient);
    }
}

VideoPreview::VideoPreview(const QString &path, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("videoPreview"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_player = new VideoPlayerView(path, this);
    layout->addWidget(m_player);
}

VideoPreview::~VideoPreview() = default;

void VideoPreview::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The video surface paints itself: a mask keeps it inside the rounded corners.
    setMask(roundedMask(rect()));
}

// The black shows where the player leaves the widget uncovered.
void VideoPreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(roundedOutline(rect()), Qt::black);
}

} // namespace mopsel
