// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QObject>
#include <QStringList>

#include "Core/Model/CategoryId.h"
#include "Core/Model/ClipboardItem.h"
#include "Core/Model/ItemId.h"

namespace mopsel {

class AppSettings;
class ClipboardStore;
class ViewMode;

// The panel's state and requests that are not about items: a clean start for each showing,
// switching tabs, the emoji pane, warming the caches of the first cards, what is being dragged
// out of the panel, and the requests of the bar's "…" menu for windows of the application
// (settings, about, statistics, diagnostics), which the application answers through this
// object's signals.
//
// Owned by the panel controller and kept as long as it; the store and the settings outlive it.
// GUI thread only.
class PanelSession final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PanelSession)

public:
    // How many cards the warming at launch looks at, and how much it asks for.
    struct WarmupLimits
    {
        qsizetype historyCount = 0;
        qsizetype perCategory = 0;
        qsizetype thumbCap = 0;
        qsizetype linkCap = 0;
    };
    // What to warm: image paths for thumbnails, link addresses for previews.
    struct WarmupSlices
    {
        QStringList imagePaths;
        QStringList linkURLs;

        bool operator==(const WarmupSlices &) const = default;
    };
    // Writes the persisted emoji-pane setting of the classic layout.
    using EmojiShownWriter = std::function<void(bool shown)>;

    PanelSession(ClipboardStore &store, const AppSettings &settings, QObject *parent = nullptr);

    ClipboardStore &store() const { return m_store; }

    // --- showing the panel ---------------------------------------------------------------------

    // A clean state for a new showing of the panel: overlays, drags, search text and type filter
    // cleared, drafts saved; the history's first card selected when something was captured while
    // the panel was hidden, else the card selected at the last hide.
    void resetForShow();
    // A preview, an editor or a category prompt is open (the panel then stays when it loses
    // focus).
    bool hasActiveOverlay() const;

    // --- warming -------------------------------------------------------------------------------

    // Queues thumbnails and link previews of the first cards shown.
    void preheatVisuals();
    // Queues thumbnails and link previews of the first cards of the history and every category.
    void preheatOnLaunch();
    // Each item once, history slice first, then each category's slice; pure.
    static WarmupSlices warmupSlices(const QList<ClipboardItem> &history,
                                     const QList<QList<ClipboardItem>> &categoryLists,
                                     WarmupLimits limits);

    // --- tabs ----------------------------------------------------------------------------------

    void selectTab(const ViewMode &mode);
    // The tab `delta` steps away (history, pinboard, categories), wrapping around.
    void switchView(int delta);

    // --- the emoji pane ------------------------------------------------------------------------

    // A persisted setting in the classic layout, the popover in the window layout.
    void setEmoji(bool shown);
    bool emojiVisible() const;
    // Until set, the classic layout's emoji pane cannot be switched from here.
    void setEmojiShownWriter(EmojiShownWriter writer) { m_emojiShownWriter = std::move(writer); }

    // --- the drag of cards or a tab (written by the card drags and the drop routing) ---------

    // The pressed card of a card drag; none when no card drag runs.
    std::optional<ItemId> draggingItemID() const { return m_draggingItemID; }
    void setDraggingItemID(std::optional<ItemId> id) { m_draggingItemID = id; }
    // Every card of a card drag, in list order (empty: only the pressed card).
    const QList<ItemId> &draggingItemIDs() const { return m_draggingItemIDs; }
    void setDraggingItemIDs(const QList<ItemId> &ids) { m_draggingItemIDs = ids; }
    // The category whose tab is dragged.
    std::optional<CategoryId> draggingCategoryID() const { return m_draggingCategoryID; }
    void setDraggingCategoryID(std::optional<CategoryId> id) { m_draggingCategoryID = id; }
    // The dragged cards to move: the group of a drag, else the one pressed card; none without
    // a drag.
    QList<ItemId> draggedGroup() const;

    // --- requests of the bar's menu ------------------------------------------------------------

    void requestOpenSettings() { Q_EMIT openSettingsRequested(); }
    void requestShowAbout() { Q_EMIT showAboutRequested(); }
    void requestShowStats() { Q_EMIT showStatsRequested(); }
    void requestExportDiagnostics() { Q_EMIT exportDiagnosticsRequested(); }

Q_SIGNALS:
    void openSettingsRequested();
    void showAboutRequested();
    void showStatsRequested();
    void exportDiagnosticsRequested();

private:
    ClipboardStore &m_store;
    const AppSettings &m_settings;
    EmojiShownWriter m_emojiShownWriter;
    std::optional<ItemId> m_draggingItemID;
    QList<ItemId> m_draggingItemIDs;
    std::optional<CategoryId> m_draggingCategoryID;
};

} // namespace mopsel
