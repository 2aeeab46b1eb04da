// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

#include "Core/Model/ItemType.h"
#include "Core/Model/SortOption.h"
#include "Core/Settings/AppSettings.h"
#include "UI/Panel/Bar/BarServices.h"
#include "UI/Panel/Menus/MenuModel.h"

namespace mopsel {

class ClipboardStore;
class PanelSession;

// The unified bar's "…" button and the menu it opens on the press: new text item, the type
// filter and the sort, the emoji picker (classic layout), arrange mode, the tools, pausing, and
// the application's windows and commands. The button shows the filtered type's name after the
// ellipsis, in the accent while a filter or sort is active.
//
// Made by the bar; the session and the services must outlive it. GUI thread only.
class BarMoreMenu final : public QToolButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BarMoreMenu)

public:
    // The application's commands behind the menu that the panel cannot reach itself; an absent
    // one makes its entry do nothing.
    struct Commands
    {
        std::function<void()> checkForUpdates = {};
        std::function<void()> quit = {};
    };

    // A type filter is set or the sort is not the default.
    static bool hasActiveFilter(const std::optional<ItemType> &typeFilter, SortOption sort);
    // The menu's entries for the store's state now.
    static QList<MenuEntry> entries(PanelSession &session, const AppSettings &settings,
                                    const Commands &commands);
    // Those entries as a menu, one checkmark per submenu; `parent` owns it.
    static QMenu *buildMenu(PanelSession &session, const AppSettings &settings,
                            const Commands &commands, QWidget *parent);

    BarMoreMenu(PanelSession &session, const BarServices &services, QWidget *parent = nullptr);
    ~BarMoreMenu() override;

    void setCommands(Commands commands) { m_commands = std::move(commands); }

    // The button's look: the type name after the ellipsis, and the accent colour.
    QString typeName() const { return m_typeName; }
    bool isAccented() const { return m_active; }
    // The menu on screen, if any.
    QMenu *menu() const { return m_menu; }
    void open();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    // The button's width may have changed (a type name came or went).
    void widthChanged();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void updateLook();

    PanelSession &m_session;
    ClipboardStore &m_store;
    BarServices m_services;
    Commands m_commands;
    QString m_typeName;
    bool m_active = false;
    QPointer<QMenu> m_menu;
};

} // namespace mopsel
