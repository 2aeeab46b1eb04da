// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/OverlayRouting/OverlayRouter.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "Core/Model/HeldContent.h"
#include "Core/Panel/EditFlow.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Store/ClipboardStore.h"
#include "Core/Support/Logging.h"
#include "UI/Panel/OverlayRouting/EditorWindows.h"
#include "UI/Panel/Tabs/CategoryPromptView.h"

namespace mopsel {

struct OverlayRouter::Preparation
{
    ClipboardItem item;
    int generation = 0;
    PreviewPresenter::QRResult qr;
    std::optional<QSize> size;
    // The three waits run side by side; the preview opens when the ones it needs are over.
    bool barcodesKnown = false;
    bool sizeKnown = false;
    bool thumbnailReady = false;
    bool presented = false;
};

OverlayRouter::OverlayRouter(OverlayHost &panel, ClipboardStore &store,
                             OverlayServices services, OverlayPanelController::Options overlay,
                             QObject *parent)
    : QObject(parent)
    , m_panel(panel)
    , m_store(store)
    , m_services(std::move(services))
    , m_overlay(std::move(overlay))
{
    m_overlay.setOnDismiss([self = QPointer(this)] {
        if (self)
            self->dismissAllOverlays();
    });
}

OverlayRouter::~OverlayRouter()
{
    ++m_generation;
}

PreviewPresenter &OverlayRouter::previews()
{
    return m_services.previews ? *m_services.previews : m_noPreviews;
}

EditorWindows &OverlayRouter::editorController()
{
    if (!m_editor) {
        m_editor = m_services.makeEditorWindows ? m_services.makeEditorWindows()
                                                : std::make_unique<NoEditorWindows>(m_store.edit());
    }
    return *m_editor;
}

template<typename T, typename Next> void OverlayRouter::await(QFuture<T> future, Next next)
{
    auto *watcher = new QFutureWatcher<T>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [watcher, next = std::move(next)]() mutable {
                watcher->deleteLater();
                if constexpr (std::is_void_v<T>) {
                    next();
                } else {
                    const QFuture<T> done = watcher->future();
                    next(done.resultCount() > 0 ? done.result() : T {});
                }
            });
    watcher->setFuture(std::move(future));
}

void OverlayRouter::updateOverlay()
{
    const PanelUIState &ui = m_store.ui();
    const EditFlow &edit = m_store.edit();
    const bool editorOpen = edit.imageEditingItem() || edit.editingItem();

    // The panel steps aside for an editor and comes back after it, still counting as shown.
    if (m_panel.isVisible()) {
        if (editorOpen)
            m_panel.stepAsideForEditor();
        else
            m_panel.comeBackAfterEditor();
    }

    if (const auto &image = edit.imageEditingItem())
        editorController().show(EditorWindows::Kind::image, *image);
    else if (const auto &text = edit.editingItem())
        editorController().show(EditorWindows::Kind::text, *text);
    else if (m_editor && m_editor->hasWindow() && !m_editor->isTearingDown())
        m_editor->teardownWindow();

    // Cancels a preparation still under way.
    ++m_generation;
    m_pending = false;

    const std::optional<ClipboardItem> preview = ui.previewItem();
    // Whether a text is light is a question of all of it that a card looks at, not of what
    // the list holds; a text that cannot be read is taken for light, and its popover tells.
    const std::optional<ClipboardItem> looked
        = preview ? m_store.lookedAtItem(*preview, HeldContent::lookedAtBytes) : std::nullopt;
    if (looked && !previews().isLightweight(*looked)) {
        // The preview shows the whole text, also of an item that holds none of it.
        if (const std::optional<ClipboardItem> whole = m_store.fullItem(*preview)) {
            startPreparation(*whole);
            return;
        }
        m_store.tellUnreadable(ClipboardStore::TextUse::preview);
        closeOverlay(editorOpen);
        return;
    }
    if (preview) {
        const std::optional<QString> path = preview->imagePath();
        if (path && m_services.cachedBarcodes && !m_services.cachedBarcodes(*path)) {
            closeOverlay(editorOpen);
            startBarcodeFollowUp(*preview, *path);
            return;
        }
    }
    const std::optional<CategoryPrompt> prompt = ui.categoryPrompt();
    if (!prompt) {
        closeOverlay(editorOpen);
        return;
    }
    m_overlayHadFocus = false;
    m_overlay.present(new CategoryPromptView(*prompt, m_store), promptSize, promptMinimumSize,
                      false, std::nullopt);
}

void OverlayRouter::closeOverlay(bool editorOpen)
{
    // The panel takes the keyboard before the overlay window goes, so that no key falls between.
    if (m_mayHandBack && m_panel.isVisible() && !editorOpen)
        m_panel.makeKeyWindow();
    else if (m_overlay.isVisible())
        m_overlay.releaseKeyboard();
    m_overlay.hidePanel();
}

void OverlayRouter::dismissAllOverlays()
{
    m_store.ui().setPreviewItem(std::nullopt);
    m_store.edit().setRenamingItemID(std::nullopt);
    m_store.ui().setCategoryPrompt(std::nullopt);
}

bool OverlayRouter::isCurrent(const Preparation &prep) const
{
    if (prep.generation != m_generation)
        return false;
    const std::optional<ClipboardItem> &current = m_store.ui().previewItem();
    return current && current->id == prep.item.id;
}

void OverlayRouter::startPreparation(const ClipboardItem &item)
{
    auto prep = std::make_shared<Preparation>();
    prep->item = item;
    prep->generation = m_generation;
    m_pending = true;
    const std::optional<QString> imagePath = item.imagePath();
    const std::optional<QString> videoPath = item.videoPath();
    const bool scanned = imagePath && !videoPath && m_services.warmBarcodes;

    // A GIF is played from its file, not shown as a thumbnail.
    const bool wanted = imagePath && !videoPath
        && QFileInfo(*imagePath).suffix().toLower() != u"gif" && m_services.decodePreviewThumbnail;
    const bool thumbnailCached = wanted && m_services.isPreviewThumbnailCached
        && m_services.isPreviewThumbnailCached(*imagePath);

    if (scanned) {
        // The scan waits for the picture the preview decodes anyway rather than decode it again.
        const bool shared
            = wanted && !thumbnailCached && m_services.warmBarcodesFromPreviewThumbnail;
        QFuture<QStringList> scan = shared ? m_services.warmBarcodesFromPreviewThumbnail(*imagePath)
                                           : m_services.warmBarcodes(*imagePath);
        await(std::move(scan), [this, prep](const QStringList &payloads) {
            prep->barcodesKnown = true;
            prep->qr = QRCodeService::resolve(payloads);
            presentWhenReady(prep);
        });
        // A barcode already known needs neither the size nor the thumbnail.
        if (m_services.cachedBarcodes) {
            if (const std::optional<QStringList> known = m_services.cachedBarcodes(*imagePath);
                known && !known->isEmpty())
                return;
        }
    } else {
        prep->barcodesKnown = true;
    }

    QFuture<std::optional<QSize>> size
        = videoPath ? previews().videoWindowSize(*videoPath) : previews().qlWindowSize(item);
    await(std::move(size), [this, prep](const std::optional<QSize> &found) {
        prep->sizeKnown = true;
        prep->size = found;
        presentWhenReady(prep);
    });

    if (!wanted || thumbnailCached) {
        prep->thumbnailReady = true;
    } else {
        await(m_services.decodePreviewThumbnail(*imagePath), [this, prep] {
            prep->thumbnailReady = true;
            presentWhenReady(prep);
        });
    }
}

void OverlayRouter::presentWhenReady(const std::shared_ptr<Preparation> &prep)
{
    if (prep->generation != m_generation || !prep->barcodesKnown || prep->presented)
        return;
    // A barcode result is shown at its own size, without the picture.
    if (prep->qr) {
        prep->size.reset();
        prep->presented = true;
        presentPreview(prep);
        return;
    }
    if (prep->sizeKnown && prep->thumbnailReady) {
        prep->presented = true;
        presentPreview(prep);
    }
}

void OverlayRouter::presentPreview(const std::shared_ptr<Preparation> &prep)
{
    if (!isCurrent(*prep))
        return;
    m_pending = false;
    QPointer<OverlayRouter> self(this);
    QWidget *content = previews().makeContent(prep->item, prep->qr, [self] {
        if (self)
            self->m_store.ui().setPreviewItem(std::nullopt);
    }, nullptr);
    if (!content)
        return;
    const QSize size = prep->size.value_or(previews().windowSize(prep->item, prep->qr));
    m_overlayHadFocus = false;
    m_overlay.present(content, size, previewMinimumSize, true, previewFrameKey.toString());
    Q_EMIT previewPresented(prep->item);
}

void OverlayRouter::startBarcodeFollowUp(const ClipboardItem &item, const QString &path)
{
    if (!m_services.warmBarcodes)
        return;
    // Not cancelled by later runs: it only counts while the same card is still previewed.
    await(m_services.warmBarcodes(path), [this, item](const QStringList &payloads) {
        const std::optional<ClipboardItem> &current = m_store.ui().previewItem();
        if (payloads.isEmpty() || !current || current->id != item.id)
            return;
        // Now with a known barcode the card is no longer light: the preview window opens.
        m_store.ui().setPreviewItem(item);
    });
}

void OverlayRouter::pointerPressed(QPoint globalPos, bool onOwnWindow)
{
    if (!m_overlay.isVisible())
        return;
    const QWidget *window = m_overlay.window();
    if (window && window->frameGeometry().contains(globalPos))
        return;
    m_mayHandBack = onOwnWindow;
    m_overlay.resignKey();
    m_mayHandBack = true;
}

void OverlayRouter::focusWindowChanged()
{
    if (!m_overlay.isVisible()
        || m_overlay.keyboardForm() != OverlayPanelController::KeyboardForm::focus
        || !m_overlay.window())
        return;
    const QWindow *focus = QGuiApplication::focusWindow();
    if (focus == m_overlay.window()->windowHandle()) {
        m_overlayHadFocus = true;
        return;
    }
    if (!m_overlayHadFocus)
        return;
    m_overlayHadFocus = false;
    // Another window of ours took the focus, or the focus left the program.
    m_mayHandBack = focus != nullptr;
    m_overlay.resignKey();
    m_mayHandBack = true;
}

} // namespace mopsel
