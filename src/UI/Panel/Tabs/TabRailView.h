// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QHash>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QVariantAnimation>
#include <QWidget>

#include "Core/Model/Category.h"
#include "Core/Model/CategoryId.h"
#include "Core/Model/ClipboardItem.h"
#include "UI/Panel/Tabs/TabPillView.h"

class QGraphicsOpacityEffect;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace mopsel {

class LanguageGeneration;
class PanelSession;

// The column of tabs at the leading side of the window layout: History, Pinboard, the
// "Categories" heading and one pill per category in the user's order, each with its count, and
// the "New Category" button at the foot. A click on a tab switches the view (and ends a search);
// a secondary click on a category tab opens the category menu; the button opens the prompt that
// names a new category. During a search that spans all views no tab is active and the tabs are
// dimmed. The gold fill of the active tab slides from pill to pill when the view changes. The
// rail publishes its scroll offset and a hook that scrolls it in the drop geometry registry, so
// that a drag of cards near its ends scrolls it.
//
// Made by the panel's root view for the window layout; the store and the services must outlive
// it. GUI thread only.
class TabRailView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TabRailView)

public:
    static constexpr int railWidth = 180;
    static constexpr qreal dimmedOpacity = 0.4;
    static constexpr qreal dimResponse = 0.2;
    static constexpr qreal slideResponse = 0.28;

    struct Services
    {
        const AppSettings *settings = nullptr;
        const Motion *motion = nullptr;
        DropGeometry *dropGeometry = nullptr;
        // After a menu of the rail closed (the panel takes its keyboard back).
        std::function<void()> menuClosed = {};
    };

    // The number of cards of each tab, over every loaded item whatever the search, the type
    // filter or the sort say.
    struct TabCounts
    {
        int history = 0;
        int pinned = 0;
        QHash<CategoryId, int> byCategory;
    };
    static TabCounts tabCounts(const QList<ClipboardItem> &items);

    TabRailView(PanelSession &session, Services services, QWidget *parent = nullptr);
    ~TabRailView() override;

    const TabCounts &counts() const { return m_counts; }
    // The pills, top to bottom: History, Pinboard, then the categories.
    QList<TabPillView *> pills() const;
    TabPillView *pill(const QString &tabKey) const;
    QLabel *heading() const { return m_heading; }
    QWidget *newCategoryButton() const { return m_button; }
    QScrollArea *scrollArea() const { return m_scroll; }
    // The opacity the tabs are drawn at now.
    qreal contentOpacity() const;
    // Where the shared active fill is drawn now, in the scroll content's coordinates; empty when
    // no tab is active.
    QRectF activeFillRect() const { return m_fillRect; }
    bool isFillSliding() const { return m_fillAnimation.state() == QAbstractAnimation::Running; }

    // The category colour a tab shows: the palette colour the text names in any letter case,
    // else the colour the text parses to, else blue.
    static QColor categoryColor(const QString &colorHex);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The scroll hook: moves the tabs by `delta` pixels, kept between the top and the end of the
    // content.
    void scrollBy(qreal delta);

    void rebuild();
    void refresh();
    // Logs where the category tabs lie, once the current turn has laid them out.
    void reportTabPlaces();
    void recount();
    void updateDimming();
    void updateActiveFill(bool animate);
    bool motionOn() const;
    void openCategoryMenu(const Category &category, const QPoint &globalPos);

    PanelSession &m_session;
    ClipboardStore &m_store;
    Services m_services;
    LanguageGeneration *m_language = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QGraphicsOpacityEffect *m_dim = nullptr;
    QLabel *m_heading = nullptr;
    QWidget *m_button = nullptr;
    TabPillView *m_history = nullptr;
    TabPillView *m_pinboard = nullptr;
    QList<TabPillView *> m_categoryPills;
    // Pills of categories deleted while a category pill was dragged: the dragged one runs the
    // drag, so they stay (hidden) until a rebuild after the drag.
    QList<QPointer<QWidget>> m_retired;
    TabCounts m_counts;
    QVariantAnimation m_dimAnimation;
    QVariantAnimation m_fillAnimation;
    QVariantAnimation m_scrollAnimation;
    QRectF m_fillRect;
    QPointer<TabPillView> m_activePill;
};

} // namespace mopsel
