// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QList>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include "Core/Panel/VisibleCards.h"
#include "Core/Settings/AppSettings.h"
#include "UI/Panel/Bar/BarMoreMenu.h"
#include "UI/Panel/Bar/BarServices.h"

class QGraphicsOpacityEffect;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;

namespace mopsel {

class BarSearchControl;
class BarTabGroup;
class ClipboardStore;
class PanelSession;

// The row across the top of the panel body: the emoji toggle at the leading edge; the search
// control, the tab group (classic layout and arrange mode) and the "…" menu in the centre, or the
// tab group and Done in arrange mode; the paused badge, the item count and the arrange toggle at
// the trailing edge. The three rows share one cell of a grid 30 high, so the centre stays centred
// whatever the sides hold. The search control, the tab group and the "…" menu are parts of their
// own that the bar places; every control reads and writes the store's panel models or the panel
// session, and the bar keeps no state of its own.
//
// Made by the panel's root view with each build of its content; the session and the services must
// outlive it. GUI thread only.
class UnifiedBar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UnifiedBar)

public:
    static constexpr int barHeight = 30;
    // The count reports beyond the card lists' cap.
    static constexpr qsizetype visibleCap = visibleCardLimit;

    using Services = BarServices;
    using Commands = BarMoreMenu::Commands;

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

    // "{n} items" up to the cap, "Showing {cap} of {n}" beyond it, in the interface language.
    static QString countText(qsizetype n);

    UnifiedBar(PanelSession &session, Services services, QWidget *parent = nullptr);
    ~UnifiedBar() override;

    // The gap of the card strip, which the classic layout lines the bar up with.
    void setClassicInset(std::optional<qreal> inset);
    void setCommands(Commands commands);

    Arrangement currentArrangement() const;
    // The control's widget.
    QWidget *control(Control which) const;

    BarSearchControl &searchControl() const { return *m_search; }
    BarTabGroup &tabGroup() const { return *m_tabGroup; }
    BarMoreMenu &moreMenu() const { return *m_more; }

    QWidget *emojiToggle() const { return m_emojiToggle; }
    bool isEmojiToggleOn() const;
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
    void buildSideControls();
    void updateTabsFit();
    void applyArrangement();
    void updateCount();
    void reportEmojiTogglePosition();
    void updatePaused();
    void updateEmojiToggle();
    bool motionOn() const;
    PanelLayoutMode layoutMode() const;

    PanelSession &m_session;
    ClipboardStore &m_store;
    Services m_services;
    std::optional<qreal> m_classicInset;

    QGridLayout *m_grid = nullptr;
    QHBoxLayout *m_leadingRow = nullptr;
    QHBoxLayout *m_centreRow = nullptr;
    QHBoxLayout *m_trailingRow = nullptr;

    BarSearchControl *m_search = nullptr;
    BarTabGroup *m_tabGroup = nullptr;
    BarMoreMenu *m_more = nullptr;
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
