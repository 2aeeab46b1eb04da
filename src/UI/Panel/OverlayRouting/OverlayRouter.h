// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <optional>

#include <QFuture>
#include <QObject>
#include <QPoint>
#include <QSize>

#include "Core/Model/ClipboardItem.h"
#include "UI/OverlayWindow/OverlayPanelController.h"
#include "UI/Panel/OverlayRouting/OverlayHost.h"
#include "UI/Panel/OverlayRouting/OverlayServices.h"
#include "UI/Panel/OverlayRouting/PreviewPresenter.h"

namespace mopsel {

class ClipboardStore;
class EditorWindows;

// Keeps the windows over the panel in step with four model values (the preview item, the
// category prompt, and the text and image editing items): every assignment of one of them runs
// updateOverlay(), which derives afresh which windows are open, what they show and which holds
// the keyboard. A preview that needs the preview window is prepared first (barcode scan, window
// size, thumbnail decode, side by side) and only then shown; a newer run cancels that
// preparation.
//
// Closing an overlay hands the keyboard back to the panel (while it is shown and no editor is
// open), except when the overlay closed because the user went to another application: then the
// panel's own rule for losing the keyboard decides.
//
// Part of the panel controller (its host), which creates it once and forwards its pointer presses and focus
// changes to it. GUI thread only.
class OverlayRouter final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OverlayRouter)

public:
    static constexpr QSize promptSize { 420, 200 };
    static constexpr QSize promptMinimumSize { 320, 240 };
    static constexpr QSize previewMinimumSize { 360, 280 };
    static constexpr QStringView previewFrameKey = u"preview";

    OverlayRouter(OverlayHost &panel, ClipboardStore &store, OverlayServices services,
                  OverlayPanelController::Options overlay, QObject *parent = nullptr);
    ~OverlayRouter() override;

    // The routine; runs on every assignment of the four values.
    void updateOverlay();
    // Clears the preview, the inline rename and the category prompt; an editor stays open.
    void dismissAllOverlays();

    // Made on first use.
    EditorWindows &editorController();
    // Whether it was made, for questions that need not make it.
    bool hasEditorController() const { return m_editor != nullptr; }
    OverlayPanelController &overlayController() { return m_overlay; }
    const OverlayPanelController &overlayController() const { return m_overlay; }
    // A preview preparation is under way.
    bool isPreparing() const { return m_pending; }

    // A mouse press anywhere while the panel is shown; `onOwnWindow` when it hit one of the
    // program's windows.
    void pointerPressed(QPoint globalPos, bool onOwnWindow);
    // The application's focus window changed (the overlay's keyboard in the focus form).
    void focusWindowChanged();

Q_SIGNALS:
    // The preview window was just given its content for `item`.
    void previewPresented(const mopsel::ClipboardItem &item);

private:
    struct Preparation;

    PreviewPresenter &previews();
    void closeOverlay(bool editorOpen);
    void startPreparation(const ClipboardItem &item);
    void presentWhenReady(const std::shared_ptr<Preparation> &prep);
    void presentPreview(const std::shared_ptr<Preparation> &prep);
    void startBarcodeFollowUp(const ClipboardItem &item, const QString &path);
    bool isCurrent(const Preparation &prep) const;
    template<typename T, typename Next> void await(QFuture<T> future, Next next);

    OverlayHost &m_panel;
    ClipboardStore &m_store;
    OverlayServices m_services;
    NoPreviewPresenter m_noPreviews;
    OverlayPanelController m_overlay;
    std::unique_ptr<EditorWindows> m_editor;
    // Bumped by every run: a preparation of an older generation ends at its next check.
    int m_generation = 0;
    bool m_pending = false;
    // False while the overlay closes because the keyboard went to another application.
    bool m_mayHandBack = true;
    // In the focus form: the overlay window had the focus since it was presented.
    bool m_overlayHadFocus = false;
};

} // namespace mopsel
