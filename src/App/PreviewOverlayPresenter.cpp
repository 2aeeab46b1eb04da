// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/PreviewOverlayPresenter.h"

#include "UI/OverlayWindow/PreviewOverlay/PreviewOverlay.h"
#include "UI/OverlayWindow/PreviewOverlay/PreviewServices.h"

namespace mopsel {

namespace {

// Answers the panel's questions about a preview by passing them to PreviewOverlay along with the
// stored services. Sizes are fractional there and whole here, so 640.4 by 360.6 becomes 640 by
// 361; rounded() does this for the two sizes that arrive through futures and keeps a missing size
// missing.
std::optional<QSize> rounded(const std::optional<QSizeF> &size)
{
    if (!size)
        return std::nullopt;
    return size->toSize();
}

} // namespace

PreviewOverlayPresenter::PreviewOverlayPresenter(const PreviewServices &services)
    : m_services(services)
{
}

bool PreviewOverlayPresenter::isLightweight(const ClipboardItem &item)
{
    return PreviewOverlay::isLightweight(item, m_services);
}

QSize PreviewOverlayPresenter::windowSize(const ClipboardItem &item, const QRResult &qrResolved)
{
    return PreviewOverlay::windowSize(item, qrResolved, m_services).toSize();
}

QFuture<std::optional<QSize>> PreviewOverlayPresenter::videoWindowSize(const QString &path)
{
    // The rounding is attached as a continuation, so nothing here waits for the size.
    return PreviewOverlay::videoWindowSize(path, m_services).then(&rounded);
}

QFuture<std::optional<QSize>> PreviewOverlayPresenter::qlWindowSize(const ClipboardItem &item)
{
    return PreviewOverlay::qlWindowSize(item, m_services).then(&rounded);
}

QWidget *PreviewOverlayPresenter::makeContent(const ClipboardItem &item,
                                              const QRResult &qrResolved,
                                              std::function<void()> onClose, QWidget *parent)
{
    // A plain pointer is returned; the Qt parent, when given, owns the widget.
    return new PreviewOverlay(item, qrResolved, std::move(onClose), m_services, parent);
}

} // namespace mopsel
