// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QColor>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include "Core/Model/CategoryId.h"

namespace mopsel {

class AppSettings;
class ClipboardStore;
class DropGeometry;
class Motion;
class PanelSession;

// One tab of the panel as a capsule: a colour dot or a symbol, the tab's name and, in the tab
// rail, a count. A click selects the tab; the gold fill shows the tab shown (drawn by the pill
// itself, or by the container that slides one fill between its pills); the pill lights up while
// the panel's own cards are dragged over it and the drop routing targets it; it registers its
// widget with the drop geometry registry; a category pill can be dragged to reorder the
// categories, carrying only its id under a private type so that no other program takes it.
//
// Made by the tab rail (and, later, the bar's tab group), which sets its fields anew whenever
// they change. GUI thread only.
class TabPillView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TabPillView)

public:
    // The drag of a category pill carries only this.
    static inline const QString categoryMimeType
        = QStringLiteral("application/x-mopsel-category-id");

    struct Fields
    {
        QString title = {};
        std::optional<QColor> dotColor = {};
        // Drawn before the title when there is no dot.
        QString systemIcon = {};
        // "history", "pinboard" or "cat-<id>".
        QString tabKey = {};
        std::optional<CategoryId> categoryID = {};
        bool isActive = false;
        bool acceptsItems = false;
        // In the rail: no resting background.
        bool railStyle = false;
        std::optional<int> count = {};
        // The container slides the active fill between its pills: the pill draws none itself.
        bool sharedActiveFill = false;
    };

    struct Services
    {
        const AppSettings *settings = nullptr;
        const Motion *motion = nullptr;
        DropGeometry *dropGeometry = nullptr;
    };

    TabPillView(PanelSession &session, Services services, Fields fields, QWidget *parent = nullptr);
    ~TabPillView() override;

    const Fields &fields() const { return m_fields; }
    void setFields(const Fields &fields);
    // Run on a click.
    void setAction(std::function<void()> action) { m_action = std::move(action); }
    // Run on a secondary click (the category menu), with the global position.
    void setContextMenuHandler(std::function<void(const QPoint &)> handler)
    {
        m_contextMenu = std::move(handler);
    }

    bool isHovered() const { return m_hovered; }
    // The drop routing targets this tab now.
    bool isTargeted() const;

    // The fill behind the pill for its state, before the hover and targeted transitions:
    // targeted, else active (unless the container draws it), else the resting background of the
    // rail or the bar.
    enum class Fill { targeted, active, hovered, resting, none };
    static Fill fillFor(bool targeted, bool active, bool hovered, bool railStyle);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void hoveredChanged(bool hovered);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    bool motionOn() const;
    void animateLevel(QVariantAnimation &animation, qreal &level, qreal target, qreal response);
    void registerAnchor();
    void startCategoryDrag();
    QColor foreground() const;

    PanelSession &m_session;
    ClipboardStore &m_store;
    Services m_services;
    Fields m_fields;
    std::function<void()> m_action;
    std::function<void(const QPoint &)> m_contextMenu;
    bool m_hovered = false;
    // 0 ... 1: how far the hover and the targeted looks are blended in.
    qreal m_hoverLevel = 0;
    qreal m_targetLevel = 0;
    QVariantAnimation m_hoverAnimation;
    QVariantAnimation m_targetAnimation;
    std::optional<QPointF> m_pressPos;
    bool m_dragged = false;
};

} // namespace mopsel
