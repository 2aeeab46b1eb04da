// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/OverlayRouting/PreviewPresenter.h"

#include <QFuture>

namespace mopsel {

// Answers both asynchronous size queries with an already finished future holding no size, so
// callers can wait on it as usual.
QFuture<std::optional<QSize>> NoPreviewPresenter::videoWindowSize(const QString &)
{
    return QtFuture::makeReadyFuture(std::optional<QSize>());
}

QFuture<std::optional<QSize>> NoPreviewPresenter::qlWindowSize(const ClipboardItem &)
{
    return QtFuture::makeReadyFuture(std::optional<QSize>());
}

} // namespace mopsel
