// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QFuture>
#include <QSize>

#include "Core/Model/ClipboardItem.h"
#include "Services/Barcodes/QRCodeService.h"

class QWidget;

namespace mopsel {

// What the overlay routing needs of the previews: whether a card is light (shown in the card's
// own popover, never in the preview window), the preview window's size rules and its content.
// Sizes are logical pixels measured on the available area of the screen under the pointer.
// GUI thread only.
class PreviewPresenter
{
public:
    using QRResult = std::optional<QRCodeService::Resolved>;

    PreviewPresenter() = default;
    virtual ~PreviewPresenter() = default;
    PreviewPresenter(const PreviewPresenter &) = delete;
    PreviewPresenter &operator=(const PreviewPresenter &) = delete;

    virtual bool isLightweight(const ClipboardItem &item) = 0;
    // The size by item type, or by the barcode result when there is one.
    virtual QSize windowSize(const ClipboardItem &item, const QRResult &qrResolved) = 0;
    // The video's natural size fitted to the screen; none when it cannot be read.
    virtual QFuture<std::optional<QSize>> videoWindowSize(const QString &path) = 0;
    // The size for a single file shown by the system previewer; none for any other item.
    virtual QFuture<std::optional<QSize>> qlWindowSize(const ClipboardItem &item) = 0;
    // The preview window's content for one item, fresh for each call; `onClose` closes the
    // preview. None presents nothing.
    virtual QWidget *makeContent(const ClipboardItem &item, const QRResult &qrResolved,
                                 std::function<void()> onClose, QWidget *parent) = 0;
};

// Until the preview window's contents exist: nothing is light, every size is the window's
// minimum and a preparation presents nothing.
class NoPreviewPresenter final : public PreviewPresenter
{
public:
    bool isLightweight(const ClipboardItem &) override { return false; }
    QSize windowSize(const ClipboardItem &, const QRResult &) override { return { 360, 280 }; }
    QFuture<std::optional<QSize>> videoWindowSize(const QString &) override;
    QFuture<std::optional<QSize>> qlWindowSize(const ClipboardItem &) override;
    QWidget *makeContent(const ClipboardItem &, const QRResult &, std::function<void()>,
                         QWidget *) override
    {
        return nullptr;
    }
};

} // namespace mopsel
