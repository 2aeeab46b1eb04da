// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Cards/BlankLayerReserve.h"

#include <algorithm>

#include <QtConcurrent/QtConcurrentRun>

namespace mopsel {

namespace {

QList<QImage> makeBlankLayers(QSize pixels, qsizetype count)
{
    QList<QImage> layers;
    layers.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        QImage layer(pixels, QImage::Format_ARGB32_Premultiplied);
        if (layer.isNull())
            break;
        // Writes every page, which is the point of making it here.
        layer.fill(Qt::transparent);
        layers.append(std::move(layer));
    }
    return layers;
}

} // namespace

BlankLayerReserve::BlankLayerReserve(QObject *parent)
    : QObject(parent)
{
    m_pool.setMaxThreadCount(1);
    connect(&m_watcher, &QFutureWatcher<QList<QImage>>::finished, this, &BlankLayerReserve::onMade);
}

BlankLayerReserve::~BlankLayerReserve()
{
    m_watcher.disconnect(this);
    m_pool.waitForDone();
}

QPixmap BlankLayerReserve::take(const QSize &pixels, int wanted)
{
    if (pixels != m_pixels) {
        m_ready.clear();
        m_pixels = pixels;
    }
    const qint64 bytes = std::max<qint64>(1, qint64(pixels.width()) * pixels.height() * 4);
    m_wanted = int(std::clamp<qint64>(wanted, 0, budgetBytes / bytes));
    QPixmap layer;
    if (!m_ready.isEmpty()) {
        // The pixmap takes the image's memory over; a copy would touch new pages again.
        layer = QPixmap::fromImage(m_ready.takeLast(), Qt::NoFormatConversion);
        ++m_handedOut;
    }
    // Once the frame is out, so that the worker's first touches do not compete with its painting.
    if (!m_refillQueued) {
        m_refillQueued = true;
        QMetaObject::invokeMethod(this, &BlankLayerReserve::refill, Qt::QueuedConnection);
    }
    return layer;
}

void BlankLayerReserve::clear()
{
    m_ready.clear();
    m_pixels = QSize();
    m_wanted = 0;
}

void BlankLayerReserve::refill()
{
    m_refillQueued = false;
    if (m_watcher.isRunning() || m_pixels.isEmpty())
        return;
    const qsizetype missing = m_wanted - m_ready.size();
    if (missing > 0)
        m_watcher.setFuture(QtConcurrent::run(&m_pool, makeBlankLayers, m_pixels, missing));
}

void BlankLayerReserve::onMade()
{
    QFuture<QList<QImage>> future = m_watcher.future();
    if (future.resultCount() == 0)
        return;
    QList<QImage> made = future.takeResult();
    // Made for a size the view has since left.
    if (!made.isEmpty() && made.first().size() == m_pixels) {
        for (QImage &layer : made) {
            if (m_ready.size() >= m_wanted)
                break;
            m_ready.append(std::move(layer));
        }
    }
    Q_EMIT refilled();
    refill();
}

} // namespace mopsel
