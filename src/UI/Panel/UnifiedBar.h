// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QMenu>
#include <QPointer>
#include <QRectF>
#include <QVariantAnimation>
#include <QWidget>

#include "Core/Model/ItemType.h"
#include "Core/Model/SortOption.h"
#include "Core/Settings/AppSettings.h"
#include "UI/Panel/MenuModel.h"

class QGraphicsOpacityEffect;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace mopsel {

class ClipboardStore;
class DropGeometry;
class Motion;
class PanelSession;
class TabPillView;

// The row across the top of the panel body: the emoji toggle at the leading edge; the search
// control, the tab group (classic layout and arrange mode) and the "…" menu in the centre, or the
// tab group and Done in arrange mode; the paused badge, the item count and the arrange toggle at
// the trailing edge. The three rows share one cell of a grid 30 high, so the centre stays centred
// whatever the sides hold. Every control reads and writes the store's panel models; the bar keeps
// no state of its own.
//
// Made by the panel's root view with each build of its content; the store and the services must
// outlive it. GUI thread only.
class UnifiedBar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UnifiedBar)

public:
    static constexpr int barHeight = 30;
    static constexpr int searchFieldWidth = 240;
    static constexpr int tabsFallbackWidth = 330;
    static constexpr qreal dimmedOpacity = 0.4;
    static constexpr qreal searchResponse = 0.22;
    static constexpr qreal tabSlideResponse = 0.28;
    // The visible-list cap of the card lists, which the count reports beyond.
    static constexpr qsizetype visibleCap = 150;

    struct Services
    {
        const AppSettings *settings = nullptr;
        const Motion *motion = nullptr;
        DropGeometry *dropGeometry = nullptr;
        // After a menu of the bar closed (the panel takes its keyboard back).
        std::function<void()> menuClosed = {};
    };

    // The application's commands behind the "…" menu that the panel cannot reach itself; an
    // absent one makes its entry do nothing.
    struct Commands
    {
        std::function<void()> checkForUpdates = {};
        std::function<void()> quit = {};
    };

    enum class Control {
        emojiToggle,
        searchControl,
        tabGroup,
        moreMenu,
        doneButton,
        pausedBadge,
        count,
        arrangeToggle,
    };

    // Which controls each row holds, in order, and the bar's horizontal inset.
    struct Arrangement
    {
        QList<Control> leading;
        QList<Control> centre;
        QList<Control> trailing;
        qreal inset = 20;

        bool operator==(const Arrangement &) const = default;
    };
    static Arrangement arrangement(PanelLayoutMode layout, bool arrangeMode, bool paused,
                                   std::optional<qreal> classicInset);

    // "{n} items" up to the cap, "Showing 150 of {n}" beyond it, in the interface language.
    static QString countText(qsizetype n);
    // A type filter is set or the sort is not the default.
    static bool hasActiveFilter(const std::optional<ItemType> &typeFilter, SortOption sort);
    // The "…" menu's entries for the store's state now.
    static QList<MenuEntry> moreMenuEntries(PanelSession &session, const AppSettings &settings,
                                            const Commands &commands);
    // Those entries as a menu, one checkmark per submenu; `parent` owns it.
    static QMenu *buildMoreMenu(PanelSession &session, const AppSettings &settings,
                                const Commands &commands, QWidget *parent);

    UnifiedBar(PanelSession &session, Services services, QWidget *parent = nullptr);
    ~UnifiedBar() override;

    // The gap of the card strip, which the classic layout lines the bar up with.
    void setClassicInset(std::optional<qreal> inset);
    void setCommands(Commands commands) { m_commands = std::move(commands); }

    Arrangement currentArrangement() const;
    // The control's widget (the search control is its button or its field's frame, whichever
    // shows).
    QWidget *control(Control which) const;

    QLineEdit *searchField() const { return m_field; }
    QWidget *searchButton() const { return m_searchButton; }
    QWidget *searchFrame() const { return m_searchFrame; }
    QWidget *clearButton() const { return m_clearButton; }
    // The field's frame is on screen and not on its way out.
    bool isSearchExpanded() const;
    // The running slide of the field, if any.
    bool isSearchAnimating() const;

    QScrollArea *tabScroll() const { return m_tabScroll; }
    // The group does not fit and lies in the 330 strip that scrolls sideways.
    bool tabsOverflow() const { return m_tabsOverflow; }
    QList<TabPillView *> tabPills() const { return m_pills; }
    TabPillView *tabPill(const QString &tabKey) const;
    QWidget *newCategoryButton() const { return m_newCategory; }
    qreal tabGroupOpacity() const;
    // Where the gold fill of the active pill is drawn now, in the group's coordinates (it
    // slides from pill to pill); empty when no pill is active.
    QRectF activeFillRect() const { return m_fillRect; }
    bool isTabFillSliding() const;

    QToolButton *moreButton() const { return m_more; }
    // The "…" button's look: the type name after the ellipsis, and the accent colour.
    QString moreButtonTypeName() const;
    bool isMoreButtonAccented() const;
    // The "…" menu on screen, if any.
    QMenu *moreMenu() const { return m_moreMenu; }
    void openMoreMenu();

    QWidget *emojiToggle() const { return m_emojiToggle; }
    bool isEmojiToggleOn() const;
    // The bounce's scale now (1 at rest).
    qreal emojiBounceScale() const { return m_bounceScale; }
    bool isEmojiBouncing() const;
    QWidget *pausedBadge() const { return m_paused; }
    bool isPausePulsing() const;
    QLabel *countLabel() const { return m_count; }
    QWidget *arrangeToggle() const { return m_arrangeToggle; }
    QPushButton *doneButton() const { return m_done; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildSearchControl();
    void buildTabGroup();
    void buildMoreButton();
    void buildSideControls();
    void rebuildPills();
    void refreshPills();
    void updateActiveFill(bool animate);
    void updateDimming();
    void updateTabsFit();
    void applyArrangement();
    void applySearchExpanded(bool animate);
    void updateCount();
    void updateMoreLook();
    void reportEmojiTogglePosition();
    void updatePaused();
    void updateEmojiToggle();
    void clearSearch();
    bool motionOn() const;
    PanelLayoutMode layoutMode() const;

    PanelSession &m_session;
    ClipboardStore &m_store;
    Services m_services;
    Commands m_commands;
    std::optional<qreal> m_classicInset;

    QGridLayout *m_grid = nullptr;
    QHBoxLayout *m_leadingRow = nullptr;
    QHBoxLayout *m_centreRow = nullptr;
    QHBoxLayout *m_trailingRow = nullptr;

    QWidget *m_searchButton = nullptr;
    // Clips the field's frame while it slides in from the leading edge.
    QWidget *m_searchSlot = nullptr;
    QGraphicsOpacityEffect *m_searchFade = nullptr;
    QWidget *m_searchFrame = nullptr;
    QLabel *m_searchGlass = nullptr;
    QLineEdit *m_field = nullptr;
    QWidget *m_clearButton = nullptr;
    QVariantAnimation m_searchAnimation;
    bool m_searchShown = false;

    QScrollArea *m_tabScroll = nullptr;
    QWidget *m_tabs = nullptr;
    QHBoxLayout *m_tabRow = nullptr;
    QGraphicsOpacityEffect *m_tabDim = nullptr;
    QList<TabPillView *> m_pills;
    // Pills of deleted categories kept until no pill is dragged.
    QList<QPointer<TabPillView>> m_retiredPills;
    QWidget *m_newCategory = nullptr;
    bool m_tabsOverflow = false;
    QRectF m_fillRect;
    QVariantAnimation m_fillAnimation;
    QPointer<TabPillView> m_activePill;

    QToolButton *m_more = nullptr;
    QPointer<QMenu> m_moreMenu;
    QPointer<QWidget> m_watchedWindow;

    QWidget *m_emojiToggle = nullptr;
    bool m_emojiOn = false;
    qreal m_bounceScale = 1;
    QVariantAnimation m_bounce;
    QWidget *m_paused = nullptr;
    QLabel *m_pausedSymbol = nullptr;
    QGraphicsOpacityEffect *m_pulseEffect = nullptr;
    QVariantAnimation m_pulse;
    QLabel *m_count = nullptr;
    QWidget *m_arrangeToggle = nullptr;
    QPushButton *m_done = nullptr;
};

} // namespace mopsel
