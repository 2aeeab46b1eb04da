// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QScrollArea>
#include <QVariantAnimation>

#include "UI/Panel/Bar/BarServices.h"

class QGraphicsOpacityEffect;
class QHBoxLayout;

namespace mopsel {

class ClipboardStore;
class PanelSession;
class TabPillView;

// The unified bar's tab group (classic layout and arrange mode): a pill per view (History,
// Pinboard, each category) and the "+" of a new category, with the gold fill of the active pill
// sliding from pill to pill, dimmed while a search runs over every list. Where the pills do not
// fit they lie in a strip of 330 that scrolls sideways.
//
// Made by the bar, which tells it the room it has; the session and the services must outlive it.
// GUI thread only.
class BarTabGroup final : public QScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BarTabGroup)

public:
    static constexpr int tabsFallbackWidth = 330;
    static constexpr qreal dimmedOpacity = 0.4;
    static constexpr qreal tabSlideResponse = 0.28;

    BarTabGroup(PanelSession &session, const BarServices &services, QWidget *parent = nullptr);
    ~BarTabGroup() override;

    // Lays the group out within `room` pixels of the bar's centre row: at its own width when it
    // fits, else as the strip.
    void fitInto(int room);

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

Q_SIGNALS:
    // The pills changed: the group wants to be laid out again.
    void contentChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuildPills();
    void refreshPills();
    void updateActiveFill(bool animate);
    void updateDimming();

    PanelSession &m_session;
    ClipboardStore &m_store;
    BarServices m_services;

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
};

} // namespace mopsel
