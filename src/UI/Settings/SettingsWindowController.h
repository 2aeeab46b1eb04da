// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <functional>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QStringView>

#include "UI/Settings/SettingsServices.h"

class QAction;
class QActionGroup;
class QToolBar;
class QWidget;

namespace mopsel {

// The settings window: a toolbar of seven tabs over the page of the selected tab and the footer.
// The window is made on the first show() and only hidden when closed, so it reopens on the page
// it showed, as that page was left; each launch starts on General. The content is 500 wide; its
// height is what the page and footer need at that width (at least 300), with the window's top
// edge kept when it changes.
//
// One instance, made at launch by the composition root. GUI thread only.
class SettingsWindowController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsWindowController)

public:
    enum class Tab { general, appearance, hotkeys, data, backup, updates, privacy };
    static constexpr std::array<Tab, 7> allTabs { Tab::general, Tab::appearance, Tab::hotkeys,
                                                  Tab::data,    Tab::backup,     Tab::updates,
                                                  Tab::privacy };

    static constexpr int contentWidth = 500;
    static constexpr int minimumContentHeight = 300;

    // The case name ("general").
    static QStringView rawValue(Tab tab);
    static std::optional<Tab> tabFromRawValue(QStringView raw);
    // "settings.general".
    static QString itemIdentifier(Tab tab);
    // The last non-empty piece between dots, as a case name.
    static std::optional<Tab> tabFromIdentifier(QStringView identifier);
    // The tab's name in the interface language.
    static QString label(Tab tab);
    // The symbol name drawn in the toolbar.
    static QStringView symbolName(Tab tab);

    // The content height for a page and footer laid out `contentWidth` wide.
    static int contentHeight(QWidget &content);

    explicit SettingsWindowController(SettingsServices services, QObject *parent = nullptr);
    ~SettingsWindowController() override;

    // Makes the window on the first call; then centres it on the screen under the pointer,
    // raises and activates it. Neither selects a tab nor rebuilds the page.
    void show();

    // Registers the hot keys again; answers one message per hot key that failed.
    void setOnHotkeysChanged(std::function<QStringList()> handler);
    // What the pages call: the handler's answer, or nothing without one.
    QStringList hotkeysRelay() const;
    // Told when a hot-key recorder starts (true) and stops (false) taking keys; at the stop it
    // answers the failures of registering the hot keys again.
    void setOnHotkeyRecording(std::function<QStringList(bool recording)> handler);

    Tab currentTab() const { return m_currentTab; }

    // The window and its parts; null before the first show().
    QWidget *window() const;
    QToolBar *toolBar() const { return m_toolBar; }
    QAction *action(Tab tab) const;
    // The page of the current tab (under it in the content sits the footer).
    QWidget *currentPage() const { return m_page; }
    QWidget *content() const { return m_content; }

private:
    QStringList hotkeyRecordingRelay(bool recording) const;

    void makeWindow();
    void onActionTriggered(QAction *action);
    void select(Tab tab);
    // Replaces the content with a new page of the current tab and fits the window to it.
    void rebuildPage();
    void fitToContent();
    void reportPlaces();
    void recolourToolbar();
    QWidget *makePage(Tab tab);
    bool eventFilter(QObject *watched, QEvent *event) override;

    SettingsServices m_services;
    std::function<QStringList()> m_onHotkeysChanged;
    std::function<QStringList(bool)> m_onHotkeyRecording;
    Tab m_currentTab = Tab::general;
    QPointer<QWidget> m_window;
    QToolBar *m_toolBar = nullptr;
    QActionGroup *m_actions = nullptr;
    QWidget *m_contentHolder = nullptr;
    QWidget *m_content = nullptr;
    QWidget *m_page = nullptr;
    bool m_fitPending = false;
};

} // namespace mopsel
