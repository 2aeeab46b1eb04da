// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/MediaPreviews/AnimatedImageView.h"

#include <QMovie>
#include <QPainter>

#include "Services/Images/ImageFileReader.h"

namespace mopsel {

AnimatedImageView::AnimatedImageView(const QString &path, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("animatedImage"));
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    // A header may declare far more pixels than the file holds; such an image is never played.
    const auto size = ImageFileReader::storedSize(path);
    if (!size)
        return;
    const qint64 bytes = qint64(size.value().width()) * size.value().height() * 4;
    if (size.value().isEmpty()
        || bytes > qint64(ImageFileReader::kAllocationLimitMB) * 1024 * 1024)
        return;
    // Opened as a regular file, checked on the open descriptor: a FIFO never reaches the decoder,
    // and frames are read as they are shown.
    if (!ImageFileReader::openRegularFile(path, m_file))
        return;
    auto *movie = new QMovie(&m_file, QByteArray(), this);
    if (!movie->isValid()) {
        delete movie;
        return;
    }
    m_movie = movie;
    connect(m_movie, &QMovie::frameChanged, this, qOverload<>(&QWidget::update));
    m_movie->start();
}

AnimatedImageView::~AnimatedImageView()
{
    // The movie reads from the file: it goes first.
    delete m_movie;
}

QRectF AnimatedImageView::frameRect() const
{
    if (!m_movie)
        return {};
    const QSizeF frame = m_movie->currentImage().size();
    if (frame.isEmpty())
        return {};
    const QSizeF fitted = frame.scaled(size(), Qt::KeepAspectRatio);
    return { QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted };
}

void AnimatedImageView::paintEvent(QPaintEvent *)
{
    if (!m_movie)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(frameRect(), m_movie->currentImage());
}

} // namespace mopsel
