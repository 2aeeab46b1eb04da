// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/Editor/ImageFilterPreviews.h"

#include <algorithm>

#include <QThreadPool>
#include <QtConcurrent>

#include "Services/ImageEditing/MarkupRender.h"

namespace mopsel {

// Makes a small thumbnail of an image for each filter, and one full-size filtered preview, as jobs
// on a thread pool whose results come back through future watchers. Each thumbnail job carries a
// number from a shared atomic counter: the worker compares it to stop early, and onFilterThumbs
// compares it again before storing anything. A preview needs an unfiltered base first, which comes
// from prepareFilterThumbs when the image has no annotations and from takeBase otherwise.
QSizeF ImageFilterPreviews::originalThumbSize(QSize image)
{
    // Scaled as side × 72 ÷ longer side, which is exact where 72 ÷ longer side is not (3000 ×
    // 4000 gives 54, not 53.999…).
    const int longer = std::max({ image.width(), image.height(), 1 });
    if (longer <= filterThumbSide)
        return { std::max(qreal(image.width()), 1.0), std::max(qreal(image.height()), 1.0) };
    // A very flat image would scale below one pixel: 4000 × 20 gives 72 × 0.36, and the short side
    // is raised to 1.
    return { std::max(qreal(image.width()) * filterThumbSide / longer, 1.0),
             std::max(qreal(image.height()) * filterThumbSide / longer, 1.0) };
}

QSize ImageFilterPreviews::effectThumbSize(QSize image)
{
    const QSizeF exact = originalThumbSize(image);
    // The cast drops the fraction: 1000 × 700 gives 72 × 50.4 exactly and 72 × 50 here.
    return { std::max(1, int(exact.width())), std::max(1, int(exact.height())) };
}

// Worker.
ImageFilterPreviews::FilterThumbs ImageFilterPreviews::makeFilterThumbs(
    const QImage &image, const QList<MarkupAnnotation> &annotations,
    std::shared_ptr<std::atomic<quint64>> current, quint64 generation)
{
    FilterThumbs thumbs;
    thumbs.generation = generation;
    const auto superseded = [&] { return current->load() != generation; };
    QImage source = image;
    if (!annotations.isEmpty()) {
        // When flattening yields nothing, the thumbnails are made of the plain image instead.
        if (std::optional<QImage> flat = MarkupRender::flatten(image, annotations))
            source = std::move(*flat);
    }
    if (superseded()) {
        thumbs.cancelled = true;
        return thumbs;
    }
    thumbs.original = ImageEditService::resized(source, originalThumbSize(source.size()));
    // One smooth copy at the effects' size serves all eight.
    const QImage small = source
                             .scaled(effectThumbSize(source.size()), Qt::IgnoreAspectRatio,
                                     Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (const Filter filter : ImageEditService::allFilters) {
        if (superseded()) {
            thumbs.cancelled = true;
            return thumbs;
        }
        // With no usable scaled copy the effects stay empty, yet the result still counts as
        // finished, not cancelled.
        if (small.isNull())
            continue;
        // A filter that yields nothing is left out, so entries must be matched by their filter and
        // not by their position.
        if (std::optional<QImage> effect = ImageEditService::filtered(small, filter))
            thumbs.effects.append({ filter, *effect });
    }
    return thumbs;
}

ImageFilterPreviews::ImageFilterPreviews(QThreadPool &pool, QObject *parent)
    : QObject(parent)
    , m_pool(pool)
{
    connect(&m_thumbJob, &QFutureWatcherBase::finished, this, &ImageFilterPreviews::onFilterThumbs);
    connect(&m_previewJob, &QFutureWatcherBase::finished, this,
            &ImageFilterPreviews::onFilterPreview);
}

ImageFilterPreviews::~ImageFilterPreviews()
{
    // Work still running finishes on the pool (which waits for it); nothing applies it.
    m_thumbJob.disconnect(this);
    m_previewJob.disconnect(this);
    // A thumbnail job still running stops at its next check.
    ++*m_thumbGeneration;
}

void ImageFilterPreviews::prepareFilterThumbs(const QImage &image,
                                              const QList<MarkupAnnotation> &annotations,
                                              bool dirty)
{
    // With annotations present the earlier base stays as it is, because this image is not yet the
    // flattened one that filters are to work on.
    if (annotations.isEmpty()) {
        m_preFilterBase = image;
        m_preFilterDirty = dirty;
    }
    m_filterThumbs.clear();
    m_originalThumb.reset();
    // Raising the number before the start makes a running older job see itself superseded. The new
    // job gets its own copy of the shared pointer, so the counter outlives this object if the
    // worker does.
    const quint64 generation = ++*m_thumbGeneration;
    m_thumbJob.setFuture(QtConcurrent::run(&m_pool, &ImageFilterPreviews::makeFilterThumbs, image,
                                           annotations, m_thumbGeneration, generation));
    Q_EMIT filtersChanged();
}

void ImageFilterPreviews::onFilterThumbs()
{
    const FilterThumbs thumbs = m_thumbJob.future().result();
    // The worker's own checks are not enough: the number can move on after its last one.
    if (thumbs.cancelled || thumbs.generation != m_thumbGeneration->load())
        return;
    m_filterThumbs = thumbs.effects;
    m_originalThumb = thumbs.original;
    Q_EMIT filtersChanged();
}

void ImageFilterPreviews::takeBase(const QImage &base, bool dirty)
{
    m_preFilterBase = base;
    m_preFilterDirty = dirty;
}

void ImageFilterPreviews::preview(Filter filter)
{
    if (!m_preFilterBase)
        return;
    m_activeFilter = filter;
    m_previewFilter = filter;
    // A newer job replaces the older one, whose result is never looked at.
    m_previewJob.setFuture(QtConcurrent::run(&m_pool, [base = *m_preFilterBase, filter] {
        return ImageEditService::filtered(base, filter);
    }));
    Q_EMIT filtersChanged();
}

void ImageFilterPreviews::onFilterPreview()
{
    const std::optional<QImage> preview = m_previewJob.future().result();
    // close() or clearActiveFilter() during the job leaves no active filter, so its result is
    // dropped here, as is a filter that yielded nothing.
    if (!m_activeFilter || m_activeFilter != m_previewFilter || !preview)
        return;
    Q_EMIT previewReady(*preview);
}

void ImageFilterPreviews::close()
{
    // The thumbnails are kept; only the base and the chosen effect go, so preview() does nothing
    // until a base is taken again.
    m_preFilterBase.reset();
    m_activeFilter.reset();
    Q_EMIT filtersChanged();
}

void ImageFilterPreviews::clear()
{
    m_preFilterBase.reset();
    m_activeFilter.reset();
    m_filterThumbs.clear();
    m_originalThumb.reset();
}

} // namespace mopsel
