// SPDX-License-Identifier: GPL-3.0-or-later
// The preview's state, its routing and the load of a text or rich-text item.
#include "UI/OverlayWindow/PreviewOverlay/PreviewOverlay.h"

#include <utility>

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QtConcurrent>

#include "Core/Content/ColorText.h"
#include "Core/Model/FilePaths.h"
#include "Core/Model/TextUtils.h"
#include "Core/Recognition/ContentRecognition.h"
#include "Core/RichText/RichText.h"
#include "Core/Settings/AppSettings.h"
#include "Platform/CompositingManager.h"
#include "UI/OverlayWindow/FilePreviews/MarkdownRenderer.h"
#include "UI/OverlayWindow/MediaPreviews/ImagePreview.h"
#include "UI/OverlayWindow/MediaPreviews/PDFPreviewView.h"
#include "UI/OverlayWindow/PreviewWorkers.h"
#include "UI/Shared/WindowShapeMask.h"

namespace mopsel {

namespace {

constexpr qreal kOverlayCornerRadius = 14;
constexpr qreal kSurfaceOpacity = 0.9;

} // namespace

PreviewOverlay::PreviewOverlay(const ClipboardItem &item,
                               std::optional<QRCodeService::Resolved> qrResolved,
                               std::function<void()> onClose, const PreviewServices &services,
                               QWidget *parent)
    : QWidget(parent)
    , m_item(item)
    , m_qrResolved(std::move(qrResolved))
    , m_onClose(std::move(onClose))
    , m_services(services)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    connect(&m_textWatcher, &QFutureWatcher<Outcome<TextAnalysis>>::finished, this,
            &PreviewOverlay::onTextAnalysed);
    connect(&m_markdownWatcher, &QFutureWatcher<Outcome<QList<MDBlock>>>::finished, this,
            &PreviewOverlay::onMarkdownRendered);
    // Links and link barcodes show a page only while link previews are on.
    connect(&m_services.settings, &AppSettings::generateLinkPreviewsChanged, this,
            &PreviewOverlay::reroute);
    // The colour is known before the frame is first built, so a colour never shows as text.
    startLoad();
    reroute();
}

// The watchers let go of their futures without waiting: the work runs to its end on the pool
// and its result is dropped.
PreviewOverlay::~PreviewOverlay() = default;

void PreviewOverlay::setQrResolved(std::optional<QRCodeService::Resolved> qrResolved)
{
    if (qrResolved == m_qrResolved)
        return;
    m_qrResolved = std::move(qrResolved);
    reroute();
}

void PreviewOverlay::close()
{
    if (m_onClose)
        m_onClose();
}

std::optional<QString> PreviewOverlay::pdfPath(const ClipboardItem &item)
{
    if (item.type != ItemType::file)
        return std::nullopt;
    const QStringList paths = FilePaths::split(item.content);
    if (paths.size() != 1)
        return std::nullopt;
    const QString &path = paths.first();
    if (QFileInfo(path).suffix().toLower() != u"pdf")
        return std::nullopt;
    // A regular file only: a FIFO or device named "x.pdf" is never opened.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

PreviewOverlay::Route PreviewOverlay::routeFor(
    const ClipboardItem &item, const std::optional<QRCodeService::Resolved> &qrResolved,
    const PreviewServices &services)
{
    if (qrResolved)
        return Route::barcode;
    if (item.imagePath())
        return Route::image;
    if (item.videoPath())
        return Route::video;
    if (pdfPath(item))
        return Route::pdf;
    // The web page preview loads web addresses only; any other link keeps the standard frame.
    if (item.type == ItemType::url && services.settings.generateLinkPreviews()
        && QRCodeService::asOpenableURL(item.content))
        return Route::web;
    return Route::standard;
}

void PreviewOverlay::reroute()
{
    const Route route = routeFor(m_item, m_qrResolved, m_services);
    // A barcode is shown again when its payload or its layout changes.
    const bool qrLinkLayout = route == Route::barcode && isQrLinkLayout();
    if (m_presentation && route == m_route
        && (route != Route::barcode
            || (qrLinkLayout == m_qrLinkLayout && m_qrShown == m_qrResolved)))
        return;
    m_route = route;
    m_qrLinkLayout = qrLinkLayout;
    m_qrShown = m_qrResolved;
    if (m_presentation) {
        m_layout->removeWidget(m_presentation);
        delete m_presentation;
    }
    m_contentLayout = nullptr;
    m_contentWidget = nullptr;
    m_content = Content::none;
    switch (route) {
    case Route::barcode:
        m_presentation = qrBody(*m_qrResolved);
        break;
    // These presentations come with their own work; until then each is an empty area.
    case Route::image:
        m_presentation = new ImagePreview(
            m_item.imagePath().value_or(QString()),
            ImagePreview::Context { m_services.thumbnails, m_services.imageInfo,
                                    m_services.settings, m_services.motion },
            &showEXIF, this);
        break;
    case Route::video:
        m_presentation = new VideoPreview(m_item.videoPath().value_or(QString()), this);
        break;
    case Route::pdf:
        m_presentation = new PDFPreviewView(pdfPath(m_item).value_or(QString()), this);
        break;
    case Route::web:
        m_presentation = webBody();
        break;
    case Route::standard:
        m_presentation = standardBody();
        break;
    }
    m_layout->addWidget(m_presentation);
    update();
    Q_EMIT contentChanged();
}

QWidget *PreviewOverlay::standIn(const char *name)
{
    auto *area = new QWidget(this);
    area->setObjectName(QString::fromLatin1(name));
    return area;
}

PreviewOverlay::TextAnalysis PreviewOverlay::analyseText(const QString &content, bool isMarkdown)
{
    TextAnalysis result;
    if (JSONNode::Ptr root = JSONNode::parse(content)) {
        result.jsonRoot = std::move(root);
        return result;
    }
    if (isMarkdown) {
        result.mdBlocks = MarkdownRenderer::renderBlocks(content);
        return result;
    }
    if (ContentRecognition::codeHeuristic(content)) {
        CodeDisplay code { content, {} };
        if (TextUtils::graphemeCount(content) < kHighlightLimit)
            code.highlights = CodeHighlighter::highlight(content);
        result.codeDisplay = std::move(code);
    }
    return result;
}

std::optional<QString> PreviewOverlay::readableAttachment() const
{
    if (!m_services.ownsAttachment || !m_services.ownsAttachment(m_item))
        return std::nullopt;
    if (!QFileInfo(m_item.content).isFile())
        return std::nullopt;
    return m_item.content;
}

void PreviewOverlay::startLoad()
{
    const quint64 generation = ++m_generation;
    if (m_item.type == ItemType::text) {
        m_colorChip = ColorText::parse(m_item.content.toString());
        if (m_colorChip) {
            showContent();
            return;
        }
        const bool isMarkdown = isMarkdownContent(m_item, m_services);
        m_loading = true;
        // The worker gets copies of the text and the verdict only.
        m_textWatcher.setFuture(
            QtConcurrent::run(&m_services.workers.pool(),
                              [content = m_item.content, isMarkdown,
                               hook = m_services.beforeTextAnalysis, generation] {
                                  if (hook)
                                      hook();
                                  return Outcome<TextAnalysis> { generation,
                                                                 analyseText(content, isMarkdown) };
                              }));
        return;
    }
    if (m_item.type == ItemType::rtf) {
        if (!isMarkdownContent(m_item, m_services))
            return;
        std::optional<QString> text;
        if (const std::optional<QString> path = readableAttachment()) {
            QFile file(*path);
            if (file.open(QIODevice::ReadOnly))
                text = RichText::plainTextOfRtf(file.readAll());
        }
        m_loading = true;
        m_markdownWatcher.setFuture(QtConcurrent::run(
            &m_services.workers.pool(),
            [text = text.value_or(m_item.content), generation] {
                return Outcome<QList<MDBlock>> { generation, MarkdownRenderer::renderBlocks(text) };
            }));
    }
}

void PreviewOverlay::onTextAnalysed()
{
    m_loading = false;
    if (m_textWatcher.isCanceled() || m_textWatcher.future().resultCount() == 0)
        return;
    Outcome<TextAnalysis> outcome = m_textWatcher.result();
    if (outcome.generation != m_generation)
        return;
    TextAnalysis &result = outcome.value;
    m_jsonRoot = std::move(result.jsonRoot);
    m_codeDisplay = std::move(result.codeDisplay);
    m_mdBlocks = std::move(result.mdBlocks);
    // A plain text keeps the view it has: building it again would lay a long text out twice.
    if (m_jsonRoot || m_codeDisplay || m_mdBlocks)
        showContent();
}

void PreviewOverlay::onMarkdownRendered()
{
    m_loading = false;
    if (m_markdownWatcher.isCanceled() || m_markdownWatcher.future().resultCount() == 0)
        return;
    Outcome<QList<MDBlock>> outcome = m_markdownWatcher.result();
    if (outcome.generation != m_generation)
        return;
    m_mdBlocks = std::move(outcome.value);
    showContent();
}

QRegion PreviewOverlay::paintedRegion() const
{
    QPainterPath surface;
    surface.addRoundedRect(QRectF(rect()), kOverlayCornerRadius, kOverlayCornerRadius);
    return WindowShapeMask::region(surface);
}

void PreviewOverlay::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (m_route != Route::standard && m_route != Route::web && m_route != Route::barcode)
        return;
    // No blur behind windows on X11: the window colour, translucent only where a compositing
    // manager blends it with the desktop.
    // A web page lies on this surface with a clear ground of its own, so under a page it stays
    // opaque: what lies behind the window must not show through the page.
    QColor fill = palette().color(QPalette::Window);
    if (m_route == Route::standard && m_services.compositing && m_services.compositing->isRunning())
        fill.setAlphaF(kSurfaceOpacity);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(bounds, kOverlayCornerRadius, kOverlayCornerRadius);
    painter.fillPath(outline, fill);
    QColor stroke(Qt::white);
    stroke.setAlphaF(0.15f);
    painter.setPen(QPen(stroke, 1));
    painter.drawPath(outline);
}

} // namespace mopsel
