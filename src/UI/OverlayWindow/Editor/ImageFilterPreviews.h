// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

#include <QFutureWatcher>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QSizeF>

#include "Services/ImageEditing/ImageEditService.h"
#include "Services/ImageEditing/MarkupAnnotation.h"

class QThreadPool;

namespace mopsel {

// The filter popover's previews: the thumbnail of each effect and of the original, made on the
// pool with the annotations drawn in, and the preview of the chosen effect on the whole image,
// made from the unfiltered base taken when previewing began. The editor state puts a preview
// into the working image and takes the base back for "Original".
//
// One per image editor state, which owns it and its pool; GUI thread only. Results arrive
// through watchers that die with it, so a late result of a closed editor is never applied.
class ImageFilterPreviews final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImageFilterPreviews)

public:
    using Filter = ImageEditService::Filter;
    // The longer side of the filter popover's thumbnails.
    static constexpr int filterThumbSide = 72;
    // The size of the Original thumbnail (rounded) and of the effect thumbnails (truncated) of an
    // image: the longer side 72, never enlarged, each side at least 1.
    static QSizeF originalThumbSize(QSize image);
    static QSize effectThumbSize(QSize image);

    explicit ImageFilterPreviews(QThreadPool &pool, QObject *parent = nullptr);
    ~ImageFilterPreviews() override;

    const QList<std::pair<Filter, QImage>> &filterThumbs() const { return m_filterThumbs; }
    const std::optional<QImage> &originalThumb() const { return m_originalThumb; }
    // The unfiltered image every preview is made from; none while no previewing is under way.
    const std::optional<QImage> &preFilterBase() const { return m_preFilterBase; }
    // The unsaved flag of the edit when the base was taken.
    bool preFilterDirty() const { return m_preFilterDirty; }
    // The effect shown or being made; none for the unfiltered base.
    std::optional<Filter> activeFilter() const { return m_activeFilter; }

    // Clears the thumbnails and starts making them of `image` with `annotations` drawn in; an
    // image without annotations becomes the base at once, with the edit's unsaved flag.
    void prepareFilterThumbs(const QImage &image, const QList<MarkupAnnotation> &annotations,
                             bool dirty);
    // Takes the unfiltered base (annotations baked in) and the edit's unsaved flag.
    void takeBase(const QImage &base, bool dirty);
    // Starts the preview of `filter` on the base, which must be taken.
    void preview(Filter filter);
    // No effect is chosen any more (the base stays); not announced.
    void clearActiveFilter() { m_activeFilter.reset(); }
    // The popover closed: the base and the effect go.
    void close();
    // The edit was thrown away: everything goes; not announced.
    void clear();

Q_SIGNALS:
    // The thumbnails, base or chosen effect changed.
    void filtersChanged();
    // The preview of the chosen effect is ready for the working image.
    void previewReady(const QImage &preview);

private:
    struct FilterThumbs
    {
        quint64 generation = 0;
        bool cancelled = false;
        std::optional<QImage> original;
        QList<std::pair<Filter, QImage>> effects;
    };
    static FilterThumbs makeFilterThumbs(const QImage &image,
                                         const QList<MarkupAnnotation> &annotations,
                                         std::shared_ptr<std::atomic<quint64>> current,
                                         quint64 generation);
    void onFilterThumbs();
    void onFilterPreview();

    QThreadPool &m_pool;
    QList<std::pair<Filter, QImage>> m_filterThumbs;
    std::optional<QImage> m_originalThumb;
    std::optional<QImage> m_preFilterBase;
    bool m_preFilterDirty = false;
    std::optional<Filter> m_activeFilter;
    // The current thumbnail job's number, shared with the workers so that a superseded job
    // stops early; and the effect the current preview job makes.
    std::shared_ptr<std::atomic<quint64>> m_thumbGeneration
        = std::make_shared<std::atomic<quint64>>(0);
    std::optional<Filter> m_previewFilter;
    QFutureWatcher<FilterThumbs> m_thumbJob;
    QFutureWatcher<std::optional<QImage>> m_previewJob;
};

} // namespace mopsel
