// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <optional>

#include <QObject>
#include <QString>
#include <QUuid>

#include "Core/Model/CategoryPrompt.h"
#include "Core/Model/ClipboardItem.h"
#include "Core/Support/OneShotDelay.h"

namespace mopsel {

class Clock;

// The panel's transient interface state: what is open over the cards (preview, category dialog,
// emoji popover, arrange mode), what a drag hovers, requests that views act (take focus, redraw,
// re-check files) and the toast line. Nothing of it is persisted.
//
// Created once by the clipboard store with the other panel models and kept for the store's life;
// GUI thread only. Every setter stores the value and notifies only when it changed, except where
// a comment says otherwise. The ticks only grow: a view redraws, re-checks or rebuilds whenever
// one grows, and their values mean nothing else.
//
// The registry of the panel's drop geometry (card and tab anchors, scroll hooks) is a widget
// matter and lives with the panel window, not here.
class PanelUIState final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PanelUIState)

    Q_PROPERTY(int linkPreviewTick READ linkPreviewTick NOTIFY linkPreviewTickChanged)
    Q_PROPERTY(bool searchBarExpanded READ searchBarExpanded WRITE setSearchBarExpanded NOTIFY
                   searchBarExpandedChanged)
    Q_PROPERTY(bool emojiPopoverShown READ emojiPopoverShown WRITE setEmojiPopoverShown NOTIFY
                   emojiPopoverShownChanged)
    Q_PROPERTY(QUuid focusRequestID READ focusRequestID WRITE setFocusRequestID NOTIFY
                   focusRequestIDChanged)
    Q_PROPERTY(bool quickPasteBadgesVisible READ quickPasteBadgesVisible WRITE
                   setQuickPasteBadgesVisible NOTIFY quickPasteBadgesVisibleChanged)
    Q_PROPERTY(int dropRebuildTick READ dropRebuildTick NOTIFY dropRebuildTickChanged)
    Q_PROPERTY(bool arrangeMode READ arrangeMode WRITE setArrangeMode NOTIFY arrangeModeChanged)
    Q_PROPERTY(int clockTick READ clockTick NOTIFY clockTickChanged)
    Q_PROPERTY(int fileCheckTick READ fileCheckTick NOTIFY fileCheckTickChanged)

public:
    static constexpr std::chrono::milliseconds defaultToastDuration { 2200 };

    // How a drag of the panel's own cards ended.
    struct DragEnd
    {
        bool dropped = false; // the drag operation was not "none"
        bool inPanel = false; // the end point lies inside the panel
    };

    // The toast is timed on `clock`; the system clock when none is given.
    explicit PanelUIState(QObject *parent = nullptr);
    explicit PanelUIState(Clock &clock, QObject *parent = nullptr);
    ~PanelUIState() override;

    // Ticks
    int linkPreviewTick() const { return m_linkPreviewTick; }
    void bumpLinkPreviewTick();
    int dropRebuildTick() const { return m_dropRebuildTick; }
    int clockTick() const { return m_clockTick; }
    void bumpClockTick();
    int fileCheckTick() const { return m_fileCheckTick; }
    void bumpFileCheckTick();

    bool searchBarExpanded() const { return m_searchBarExpanded; }
    void setSearchBarExpanded(bool expanded);
    bool emojiPopoverShown() const { return m_emojiPopoverShown; }
    void setEmojiPopoverShown(bool shown);
    // Every new value asks the search field to take keyboard focus.
    QUuid focusRequestID() const { return m_focusRequestID; }
    bool quickPasteBadgesVisible() const { return m_quickPasteBadgesVisible; }
    void setQuickPasteBadgesVisible(bool visible);

    // Insertion index shown while a drag hovers the card list; none = no indicator. Each change
    // is logged at debug level.
    std::optional<int> dropIndicatorIndex() const { return m_dropIndicatorIndex; }
    void setDropIndicatorIndex(std::optional<int> index);
    // "history", "pinboard" or "cat-<id>" of the tab a drag hovers.
    const std::optional<QString> &targetedTabKey() const { return m_targetedTabKey; }
    void setTargetedTabKey(const std::optional<QString> &key);

    // Plain fields: set once the drop routing noticed a drag of the panel's own cards; never
    // reset.
    bool dropTargetingSeen() const { return m_dropTargetingSeen; }
    void setDropTargetingSeen(bool seen) { m_dropTargetingSeen = seen; }
    int deadDragStreak() const { return m_deadDragStreak; }

    // The item in the preview. Every assignment, changed or not, emits overlayStateChanged().
    const std::optional<ClipboardItem> &previewItem() const { return m_previewItem; }
    void setPreviewItem(const std::optional<ClipboardItem> &item);
    // The category dialog being shown. Every assignment notifies and emits overlayStateChanged().
    const std::optional<CategoryPrompt> &categoryPrompt() const { return m_categoryPrompt; }
    void setCategoryPrompt(const std::optional<CategoryPrompt> &prompt);

    // Turning it on collapses the search bar and emits enteredArrangeMode(); each change emits
    // arrangeModeChanged().
    bool arrangeMode() const { return m_arrangeMode; }
    void setArrangeMode(bool on);

    const std::optional<QString> &pasteTargetAppName() const { return m_pasteTargetAppName; }
    void setPasteTargetAppName(const std::optional<QString> &name);

    // The toast on screen; none = no toast.
    const std::optional<QString> &toastMessage() const { return m_toastMessage; }
    // Shows the message at once for the toast duration (2.2 s); a newer toast replaces the text
    // and gets its own full duration, and the older one clears nothing.
    void showToast(const QString &message);
    void setToastDuration(std::chrono::milliseconds duration);

    // Opens the search field and asks it to take keyboard focus.
    void requestFocus();

    // Counts dead drags (no drop, pointer inside the panel, before the drop routing ever noticed
    // a drag of the panel's cards). The second dead drag in a row grows dropRebuildTick and
    // answers true: the caller logs it and the content view rebuilds its drop targets.
    bool reportDragEnded(DragEnd end);

Q_SIGNALS:
    void linkPreviewTickChanged();
    void searchBarExpandedChanged();
    void emojiPopoverShownChanged();
    void focusRequestIDChanged();
    void quickPasteBadgesVisibleChanged();
    void dropIndicatorIndexChanged();
    void targetedTabKeyChanged();
    void dropRebuildTickChanged();
    void previewItemChanged();
    void categoryPromptChanged();
    void clockTickChanged();
    void fileCheckTickChanged();
    void pasteTargetAppNameChanged();
    void toastMessageChanged();
    // After every assignment of the preview item or the category dialog.
    void overlayStateChanged();
    // When arrange mode turns on, after the search bar collapsed and before arrangeModeChanged().
    void enteredArrangeMode();
    void arrangeModeChanged(bool arrangeMode);

private:
    void setFocusRequestID(const QUuid &id);

    void setToastMessage(const std::optional<QString> &message);

    int m_linkPreviewTick = 0;
    bool m_searchBarExpanded = false;
    bool m_emojiPopoverShown = false;
    QUuid m_focusRequestID = QUuid::createUuid();
    bool m_quickPasteBadgesVisible = false;
    std::optional<int> m_dropIndicatorIndex;
    std::optional<QString> m_targetedTabKey;
    bool m_dropTargetingSeen = false;
    int m_deadDragStreak = 0;
    int m_dropRebuildTick = 0;
    std::optional<ClipboardItem> m_previewItem;
    std::optional<CategoryPrompt> m_categoryPrompt;
    bool m_arrangeMode = false;
    int m_clockTick = 0;
    int m_fileCheckTick = 0;
    std::optional<QString> m_pasteTargetAppName;
    std::optional<QString> m_toastMessage;
    // Restarting it for a newer toast cancels the older clearing.
    OneShotDelay m_toastDelay;
};

} // namespace mopsel
