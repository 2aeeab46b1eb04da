// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/Editor/ImageEditOverlay.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <QFrame>
#include <QVBoxLayout>

#include "UI/OverlayWindow/Editor/EditorWindowController.h"
#include "UI/OverlayWindow/Editor/ImageEditCanvas.h"
#include "UI/OverlayWindow/Editor/ImageEditToolbar.h"
#include "UI/OverlayWindow/Editor/MarkupBar.h"

using namespace Qt::StringLiterals;

namespace mopsel {

namespace {

// Builds the editor window's content as a column of toolbar, markup bar and canvas, all given the
// same state object, and works out how large that window should be. Loading starts from the first
// show event and not from the constructor, while a failed save travels from the state's signal to
// the window's alert. The size rules are static, so they can be asked before an editor exists.
constexpr QSize fallbackSize { 640, 560 };
constexpr int smallestWidth = 640;
constexpr int smallestImageHeight = 320;
// The image editor's tool bar and markup bar.
constexpr int barsHeight = 90;

QFrame *horizontalDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setFixedHeight(1);
    return line;
}

} // namespace

ImageEditOverlay::ImageEditOverlay(const ClipboardItem &item, ClipboardStore &store,
                                   ImageEditState::Prompts prompts, QWidget *parent)
    : QWidget(parent)
    , m_state(new ImageEditState(item, store, std::move(prompts), this))
{
    setObjectName(u"imageEditOverlay"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_toolbar = new ImageEditToolbar(*m_state, this);
    layout->addWidget(m_toolbar);
    layout->addWidget(horizontalDivider(this));
    m_markupBar = new MarkupBar(*m_state, this);
    layout->addWidget(m_markupBar);
    layout->addWidget(horizontalDivider(this));
    m_canvas = new ImageEditCanvas(*m_state, this);
    layout->addWidget(m_canvas, 1);

    // The toolbar follows isInert(), so it is greyed during a transform or a save and comes back
    // with the controlsChanged that ends either.
    connect(m_state, &ImageEditState::controlsChanged, this, [this] {
        m_toolbar->setEnabled(!m_state->isInert());
    });
    connect(m_state, &ImageEditState::saveFailed, this, &ImageEditOverlay::onSaveFailed);
}

ImageEditOverlay::~ImageEditOverlay() = default;

void ImageEditOverlay::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Show events can come again, for instance after the window was hidden; a second load would
    // replace the edited image with the one in the file.
    if (m_started)
        return;
    m_started = true;
    m_state->startLoading();
}

void ImageEditOverlay::onSaveFailed(bool lockedOut)
{
    EditorWindowController::showSaveFailure(window(), lockedOut);
}

QSize ImageEditOverlay::windowSize(const ClipboardItem &item, const ImageInfoLoader &load,
                                   QSize available)
{
    const std::optional<QString> path = item.imagePath();
    if (!path || !load)
        return fallbackSize;
    const std::optional<ImageInfo> info = load(*path);
    if (!info)
        return fallbackSize;
    // Clamped before the cast to int, since a larger 64-bit size would not fit.
    return windowSize(QSize(int(std::min<qint64>(info->pixelWidth, INT_MAX)),
                            int(std::min<qint64>(info->pixelHeight, INT_MAX))),
                      available);
}

QSize ImageEditOverlay::windowSize(QSize pixelSize, QSize available)
{
    if (pixelSize.width() < 1 || pixelSize.height() < 1)
        return fallbackSize;
    const double pixelWidth = pixelSize.width();
    const double pixelHeight = pixelSize.height();
    // A 4000 × 3000 image on a 1920 × 1040 area gives min(0.3456, 0.26) = 0.26, so 1040 × 780, and
    // 870 in height with the bars.
    const double scale
        = std::min(0.72 * available.width() / pixelWidth, 0.75 * available.height() / pixelHeight);
    double width = pixelWidth;
    double height = pixelHeight;
    if (scale <= 1) {
        width = scale * pixelWidth;
        height = scale * pixelHeight;
    }
    // Each side is raised on its own, so the window need not keep the image's proportions: 200 ×
    // 100 becomes 640 × 320, then 640 × 410.
    width = std::max(width, double(smallestWidth));
    height = std::max(height, double(smallestImageHeight));
    return { int(std::lround(width)), int(std::lround(height)) + barsHeight };
}

} // namespace mopsel
