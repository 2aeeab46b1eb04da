// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include "Core/Panel/CaptureBacklog.h"
#include "Core/Panel/HistoryModel.h"
#include "UI/Panel/Bar/UnifiedBar.h"
#include "UI/Shared/PaintedShape.h"

class QGraphicsOpacityEffect;
class QLabel;
class QLineEdit;
class QSettings;
class QStackedWidget;

namespace mopsel {

class AppSettings;
class ClipboardStore;
class PanelSession;
class DropGeometry;
class EmojiPane;
class EmojiPopover;
class EmptyStateView;
class LanguageGeneration;
class Motion;

// Where the bar's tab pills register for drops, and what runs after a menu of the bar closed (the
// panel takes its keyboard back).
struct PanelBarParts
{
    DropGeometry *dropGeometry = nullptr;
    std::function<void()> menuClosed = {};
};

// The panel's content: top to bottom the mascot band (window layout only), the database banner
// and the panel body (the unified bar over one of three bodies: arrange, classic strip, window
// grid, in that order of precedence), with the toast floating over everything, 14 above the
// bottom. The window layout's emoji popover opens below the bar's emoji toggle and closes on a
// press anywhere outside it.
// Turns three model changes into actions: a focus request focuses the search field one event-loop
// turn later, leaving an empty search field collapses the search bar, and every new debounced
// query selects the first card and warms the visible cards.
//
// Created once by the panel controller and kept for the program's life; the content under the
// toast is built anew when the drop routing asks for it (dropRebuildTick) and when the interface
// language changes. GUI thread only.
class PanelRootView final : public QWidget, public PaintedShape
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PanelRootView)

public:
    // Makes the widget of a slot as a child of `parent`, on the panel's session.
    using PartMaker = std::function<QWidget *(QWidget *parent, PanelSession &session)>;

    // The card lists and the other children that are built on their own. Each makes the widget
    // for its slot; an empty function leaves an empty widget of the slot's size in place.
    struct Parts
    {
        PartMaker cardStrip;
        PartMaker cardGrid;
        PartMaker arrangeGrid;
        // The tab rail of the window layout, switching the panel session's tabs; it is given the
        // slot's height.
        PartMaker tabRail;
        // Gives the strip made by `cardStrip` the gap of the panel's width and its leading gap
        // (none beside the emoji pane).
        std::function<void(QWidget *strip, qreal gap, qreal leadingGap)> stripGaps;
        PanelBarParts bar;
    };

    // Which body is shown.
    enum class Body { arrange, classic, window };

    // Slot sizes of the children that are built on their own.
    static constexpr int mascotBandHeight = 56;
    static constexpr int tabRailWidth = 180;
    static constexpr int tabRailHeight = 512;
    static constexpr int windowBodyEmptyHeight = 528;
    static constexpr int toastBottomMargin = 14;
    // The toast's spring and the emoji pane's, as responses in seconds.
    static constexpr qreal toastResponse = 0.25;
    static constexpr qreal emojiPaneResponse = 0.25;

    PanelRootView(PanelSession &session, const AppSettings &settings, const Motion *motion,
                  Parts parts = {}, QWidget *parent = nullptr);
    ~PanelRootView() override;

    Body body() const;
    // The mascot band is there only in the window layout with the mascot on, outside arrange
    // mode.
    static bool showsMascot(bool arrangeMode, bool classicLayout, bool mascotOn);

    // Whether the search field holds the keyboard focus, as the panel's focus state records it.
    bool isSearchFocused() const;
    // The bar's search field (hidden while the search control is collapsed).
    QLineEdit *searchField() const;
    UnifiedBar *bar() const { return m_bar; }
    // The application's commands of the bar's "…" menu, kept across rebuilds.
    void setBarCommands(UnifiedBar::Commands commands);
    QWidget *mascotBand() const { return m_mascot; }
    QWidget *banner() const { return m_banner; }
    QWidget *toast() const { return m_toast; }
    QLabel *toastLabel() const { return m_toastText; }
    // The toast's spring (in and out) and the fade it drives; the fade is off while the toast
    // rests.
    QVariantAnimation *toastMotion() { return &m_toastMotion; }
    // The classic emoji pane's spring, in and out, and the fade of its slot.
    QVariantAnimation *emojiMotion() { return &m_emojiMotion; }
    const QGraphicsOpacityEffect *emojiFade() const { return m_emojiFade; }
    const QGraphicsOpacityEffect *toastFade() const { return m_toastFade; }
    QStackedWidget *bodies() const { return m_bodies; }
    // The card list of the classic and the window body (the empty slot until the lists exist).
    QWidget *cardStrip() const { return m_strip; }
    QWidget *cardGrid() const { return m_grid; }
    // Arrange mode's card list while the mode is on (made when it turns on, dropped when it
    // ends), and the empty state laid over it.
    QWidget *arrangeGrid() const { return m_arrange; }
    QWidget *arrangeEmptyState() const { return m_arrangeEmpty; }
    QWidget *emojiSlot() const { return m_emoji; }
    // The emoji picker shown now: beside the classic strip or in the window layout's popover.
    EmojiPane *emojiPane() const;
    EmojiPopover *emojiPopover() const { return m_emojiPopover; }
    // The picker's paste and where its recents are kept (the settings' QSettings); the pane
    // shown now is made again with them.
    void setEmojiHost(std::function<void(const QString &emoji)> paste, QSettings *recents);
    // Whether a compositing manager runs, for the emoji popover's shadow; absent, none runs.
    void setCompositing(std::function<bool()> isCompositing);
    QWidget *tabRail() const { return m_rail; }
    // How often the content was built (1 after construction).
    int buildCount() const { return m_buildCount; }

    // What is drawn, for a window cut to it: the body's rounded surface, the banner and the
    // mascot's outline; the clear band around the mascot is not.
    QRegion paintedRegion() const override;
    QList<QWidget *> shapeParts() const override;

Q_SIGNALS:
    // The content under the toast was made anew (its widgets are new ones).
    void contentRebuilt();

public:

    // The database banner's colours and text.
    static QColor bannerFill(bool dark);
    static QColor bannerInk(bool dark);
    static QString bannerText();
    // The text while captures wait for the database (the one above when they do not), with the
    // number of copies that could not be kept (dropped past the bound of what waits).
    static QString bannerText(CaptureWait cause, qsizetype dropped = 0);
    // The note the toast holds while no toast is shown: what the history model's bulk writer
    // still deletes or restores. None when it is idle.
    static std::optional<QString> bulkWorkNote(const HistoryModel::BulkWork &work);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // The body's precedence over plain values: arrange mode, then the classic layout, then the
    // window layout.
    static Body bodyFor(bool arrangeMode, bool classicLayout);

    void build();
    QWidget *buildBanner(QWidget *parent);
    QWidget *buildBody(QWidget *parent);
    QWidget *buildClassicBody(QWidget *parent);
    QWidget *buildWindowBody(QWidget *parent);
    QWidget *buildArrangeBody(QWidget *parent);
    void applyArrangeState(bool arrange, bool empty);
    QWidget *slot(const PartMaker &make, QWidget *parent, QSize size = {});
    void applyState();
    void applyEmojiState();
    void placeEmojiSlot();
    EmojiPane *makeEmojiPane(QSize size, QWidget *parent);
    bool motionOn() const;
    void updateToast();
    void moveToast(qreal target);
    void placeToast();
    void onFocusRequested();
    void onSearchFocusLost();
    void onQueryChanged();
    void watchPressesOutsidePopover(bool watch);

    PanelSession &m_session;
    ClipboardStore &m_store;
    const AppSettings &m_settings;
    const Motion *m_motion;
    Parts m_parts;
    LanguageGeneration *m_language = nullptr;

    QWidget *m_content = nullptr;
    QWidget *m_mascot = nullptr;
    QWidget *m_banner = nullptr;
    QLabel *m_bannerText = nullptr;
    // The bulk work the note last told of.
    HistoryModel::BulkWork m_noted;
    QWidget *m_frame = nullptr;
    UnifiedBar *m_bar = nullptr;
    UnifiedBar::Commands m_barCommands;
    QStackedWidget *m_bodies = nullptr;
    QWidget *m_classicEmpty = nullptr;
    EmptyStateView *m_windowEmpty = nullptr;
    QWidget *m_strip = nullptr;
    QWidget *m_grid = nullptr;
    QWidget *m_arrangeBody = nullptr;
    QPointer<QWidget> m_arrange;
    QWidget *m_arrangeEmpty = nullptr;
    QWidget *m_emoji = nullptr;
    QGraphicsOpacityEffect *m_emojiFade = nullptr;
    QVariantAnimation m_emojiMotion;
    // 0: out beyond the leading edge, clear, taking no room; 1: in its place.
    qreal m_emojiProgress = 0;
    bool m_emojiTarget = false;
    int m_emojiSide = 250;
    int m_emojiGap = 0;
    QPointer<EmojiPane> m_emojiPane;
    EmojiPopover *m_emojiPopover = nullptr;
    std::function<void(const QString &)> m_pasteEmoji;
    QSettings *m_emojiRecents = nullptr;
    std::function<bool()> m_compositing;
    bool m_watchingPresses = false;
    QWidget *m_rail = nullptr;
    QWidget *m_toastLayer = nullptr;
    QGraphicsOpacityEffect *m_toastFade = nullptr;
    QWidget *m_toast = nullptr;
    QLabel *m_toastText = nullptr;
    QVariantAnimation m_toastMotion;
    // 0: below the bottom edge and clear; 1: in its place, opaque.
    qreal m_toastProgress = 0;
    qreal m_toastTarget = 0;
    int m_buildCount = 0;
};

} // namespace mopsel
