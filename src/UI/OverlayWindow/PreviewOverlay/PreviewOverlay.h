// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QFuture>
#include <QFutureWatcher>
#include <QList>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include "Core/Model/ClipboardItem.h"
#include "Services/Barcodes/QRCodeService.h"
#include "Services/Highlighting/CodeHighlighter.h"
#include "UI/OverlayWindow/FilePreviews/MDBlock.h"
#include "UI/OverlayWindow/PreviewOverlay/PreviewServices.h"
#include "UI/OverlayWindow/RichPreviews/ColorChipPreview.h"
#include "UI/OverlayWindow/RichPreviews/JSONNode.h"
#include "UI/Shared/PaintedShape.h"

class QColor;
class QToolButton;
class QVBoxLayout;

namespace mopsel {

class WebLoadingLine;

// The content of the preview window: one item, read-only, at a size fit for reading. The overlay
// routing builds a new one for every item it previews, so every item starts from fresh state and
// no result of an earlier item can reach a later one. It routes the item to its presentation
// (barcode result, image, video, single PDF file, web page, else the standard frame with its
// header and content area), again whenever the barcode result or the link-preview setting
// changes, and analyses a text or rich-text item on the previews' pool (colour, JSON, markdown,
// code). A load whose widget is gone, or that a newer load replaced, is dropped; its work runs
// to its end. The class also carries the sizing rules that decide between the light popover and
// the window and size the window. GUI thread only.
class PreviewOverlay final : public QWidget, public PaintedShape
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PreviewOverlay)

public:
    enum class Route {
        barcode,
        image,
        video,
        pdf,
        web,
        standard,
    };

    // What the standard frame's content area shows.
    enum class Content {
        none, // another presentation is routed
        link,
        file,
        richDocument,
        markdown,
        colorChip,
        jsonTree,
        waiting,
        text,
    };

    // A text item's code: highlighted below the limit, else plain.
    struct CodeDisplay
    {
        QString text;
        QList<CodeHighlighter::Range> highlights;
    };

    // What the background work found in a text: at most one of the three.
    struct TextAnalysis
    {
        JSONNode::Ptr jsonRoot;
        std::optional<CodeDisplay> codeDisplay;
        std::optional<QList<MDBlock>> mdBlocks;
    };

    // Code of this many user-perceived characters and more is shown without colours.
    static constexpr qsizetype kHighlightLimit = 20'000;

    PreviewOverlay(const ClipboardItem &item, std::optional<QRCodeService::Resolved> qrResolved,
                   std::function<void()> onClose, const PreviewServices &services,
                   QWidget *parent = nullptr);
    ~PreviewOverlay() override;

    const ClipboardItem &item() const { return m_item; }
    const std::optional<QRCodeService::Resolved> &qrResolved() const { return m_qrResolved; }
    // A barcode found (or dropped) while the item is shown re-routes it.
    void setQrResolved(std::optional<QRCodeService::Resolved> qrResolved);

    Route route() const { return m_route; }
    Content content() const { return m_content; }
    // The widget of the presentation or content shown now, for tests and the render sheet.
    QWidget *presentation() const { return m_presentation; }
    QWidget *contentWidget() const { return m_contentWidget; }
    // Whether background work for the content is still under way.
    bool isLoading() const { return m_loading; }
    // Runs the close action, as the frame's close button does.
    void close();

    const std::optional<ColorChipPreview::Color> &colorChip() const { return m_colorChip; }
    const JSONNode::Ptr &jsonRoot() const { return m_jsonRoot; }
    const std::optional<CodeDisplay> &codeDisplay() const { return m_codeDisplay; }
    const std::optional<QList<MDBlock>> &mdBlocks() const { return m_mdBlocks; }
    // Read and written by the image and web presentations.
    bool showEXIF = false;
    double webProgress = 0;
    bool webLoading = true;

    // --- sizing rules; sizes are logical pixels on the screen under the pointer --------------

    // Whether the item opens in the light popover next to its card instead of the window.
    static bool isLightweight(const ClipboardItem &item, const PreviewServices &services);
    // The popover's image size for a light image.
    static std::optional<QSizeF> lightImageSize(const ClipboardItem &item,
                                                const PreviewServices &services);
    // Whether a text or rich-text item is shown as markdown; memoised per item id.
    static bool isMarkdownContent(const ClipboardItem &item, const PreviewServices &services);
    static QSizeF windowSize(const ClipboardItem &item, const PreviewServices &services);
    static QSizeF windowSize(const ClipboardItem &item,
                             const std::optional<QRCodeService::Resolved> &qrResolved,
                             const PreviewServices &services);
    // The size of a video file's window from its resolution and orientation; nothing for an
    // error, no video, a file that is no regular file, or no answer within 3 s. The future
    // finishes on the GUI thread.
    static QFuture<std::optional<QSizeF>> videoWindowSize(const QString &path,
                                                          const PreviewServices &services);
    // The size of another file's window from the aspect of its thumbnail; nothing for files the
    // preview draws itself, spreadsheets and files without a thumbnail. Finishes on the GUI
    // thread.
    static QFuture<std::optional<QSizeF>> qlWindowSize(const ClipboardItem &item,
                                                       const PreviewServices &services);
    // The video rule on a resolution and a rotation in degrees.
    static std::optional<QSizeF> videoSize(QSizeF resolution, int rotationDegrees,
                                           const QRectF &frame);
    // The rotation a media backend reports: degrees, or GStreamer's "rotate-90" tag text.
    static int rotationDegrees(const QVariant &orientation);

    // The rounded surface that fills the window.
    QRegion paintedRegion() const override;
    QList<QWidget *> shapeParts() const override { return {}; }

Q_SIGNALS:
    // The content area shows something new (the load's result arrived, or the route changed).
    void contentChanged();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The background work of a text item: JSON, else markdown when the verdict says so, else
    // code. Pure; any thread.
    static TextAnalysis analyseText(const QString &content, bool isMarkdown);
    // The route of an item; the link rule reads the setting at the time of the call.
    static Route routeFor(const ClipboardItem &item,
                          const std::optional<QRCodeService::Resolved> &qrResolved,
                          const PreviewServices &services);
    // The path of the single existing regular PDF file a file item names.
    static std::optional<QString> pdfPath(const ClipboardItem &item);

    void reroute();
    void startLoad();
    void onTextAnalysed();
    void onMarkdownRendered();
    void showContent();
    // The parts of a header the standard frame and the web and barcode presentations share: the
    // close button in the given tint, and the line under the header.
    QToolButton *closeButton(const QColor &tint, QWidget *parent);
    static QWidget *divider(QWidget *parent);
    QWidget *standardBody();
    QWidget *previewContent();
    QWidget *mdBody(const QList<MDBlock> &blocks);
    QWidget *linkBlock();
    QWidget *textView();
    QWidget *standIn(const char *name);
    std::optional<QString> readableAttachment() const;
    // The web page and barcode presentations.
    QWidget *webBody();
    QWidget *qrBody(const QRCodeService::Resolved &resolved);
    QWidget *qrHeaderBar(const QString &payload, QWidget *parent);
    QWidget *qrTextContent(const QString &payload, QWidget *parent);
    QWidget *webPage(const QString &urlString, QWidget *parent);
    bool isQrLinkLayout() const;
    void setWebProgress(double progress);
    void setWebLoading(bool loading);
    bool isMotionOn() const;

    template<typename T>
    struct Outcome
    {
        quint64 generation = 0;
        T value;
    };

    ClipboardItem m_item;
    std::optional<QRCodeService::Resolved> m_qrResolved;
    std::function<void()> m_onClose;
    PreviewServices m_services;

    std::optional<ColorChipPreview::Color> m_colorChip;
    JSONNode::Ptr m_jsonRoot;
    std::optional<CodeDisplay> m_codeDisplay;
    std::optional<QList<MDBlock>> m_mdBlocks;

    Route m_route = Route::standard;
    Content m_content = Content::none;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_presentation = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    QWidget *m_contentWidget = nullptr;
    QPointer<WebLoadingLine> m_loadingLine;
    // The barcode layout shown: the link layout with its page, or the text layout.
    bool m_qrLinkLayout = false;
    std::optional<QRCodeService::Resolved> m_qrShown;
    // Counts the web pages made; a page's reports count only while it is the newest.
    quint64 m_webGeneration = 0;
    quint64 m_generation = 0;
    bool m_loading = false;
    QFutureWatcher<Outcome<TextAnalysis>> m_textWatcher;
    QFutureWatcher<Outcome<QList<MDBlock>>> m_markdownWatcher;
};

} // namespace mopsel
