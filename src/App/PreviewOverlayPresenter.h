// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "UI/Panel/OverlayRouting/PreviewPresenter.h"

namespace mopsel {

struct PreviewServices;

// The preview window's content and sizing rules as the panel's overlay routing asks for them.
// Owned by the panel adapter; GUI thread only.
class PreviewOverlayPresenter final : public PreviewPresenter
{
public:
    // The services must outlive the presenter.
    explicit PreviewOverlayPresenter(const PreviewServices &services);

    bool isLightweight(const ClipboardItem &item) override;
    QSize windowSize(const ClipboardItem &item, const QRResult &qrResolved) override;
    QFuture<std::optional<QSize>> videoWindowSize(const QString &path) override;
    QFuture<std::optional<QSize>> qlWindowSize(const ClipboardItem &item) override;
    QWidget *makeContent(const ClipboardItem &item, const QRResult &qrResolved,
                         std::function<void()> onClose, QWidget *parent) override;

private:
    const PreviewServices &m_services;
};

} // namespace mopsel
