// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Settings/SettingsWindowController.h"

#include <algorithm>
#include <chrono>

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWidget>

#include "Core/Localization/L10n.h"
#include "Core/Localization/LanguageGeneration.h"
#include "Core/Support/Logging.h"
#include "UI/Settings/AppearanceSettingsView.h"
#include "UI/Settings/BackupSettingsView.h"
#include "UI/Settings/GeneralSettingsView.h"
#include "UI/Settings/HotkeySettingsView.h"
#include "UI/Settings/PrivacySettingsView.h"
#include "UI/Settings/SettingsFooter.h"
#include "UI/Settings/UpdateSettingsView.h"
#include "UI/Shared/Symbols.h"
#include "UI/Shared/WindowPlacement.h"

using namespace std::chrono_literals;

namespace mopsel {

namespace {

// Runs the settings window: a chosen tab becomes a titled window with a freshly built page, and
// the window's fixed size is kept equal to what that page needs. info() is the one table of tab
// names, labels and symbols; the toolbar actions carry identifiers derived from it, so a click
// travels from an action's object name back to a Tab and on to select(). select() records the tab
// and calls rebuildPage(), which ends in fitToContent(). A language change enters at
// rebuildPage(), a page's layout request at fitToContent(). The toolbar, actions and content exist
// only once makeWindow() has run, so m_window is the test for all of them.
struct TabInfo
{
    QStringView raw;
    L10n::Literal label;
    QStringView symbol;
};

// The views point at string literals, which live as long as the program, so rawValue() and
// symbolName() may return a view taken from a temporary TabInfo. The switch has no default, which
// lets the compiler warn when a new Tab has no row here.
TabInfo info(SettingsWindowController::Tab tab)
{
    using Tab = SettingsWindowController::Tab;
    switch (tab) {
    case Tab::general:
        return { u"general", { .en = u"General", .zh = u"一般" }, u"gearshape" };
    case Tab::appearance:
        return { u"appearance", { .en = u"Appearance", .zh = u"外觀" }, u"paintbrush" };
    case Tab::hotkeys:
        return { u"hotkeys", { .en = u"Shortcuts", .zh = u"快捷鍵" }, u"keyboard" };
    case Tab::data:
        return { u"data", { .en = u"Data", .zh = u"資料" }, u"internaldrive" };
    case Tab::backup:
        return { u"backup",
                 { .en = u"Backup", .zh = u"備份" },
                 u"externaldrive.badge.timemachine" };
    case Tab::updates:
        return { u"updates", { .en = u"Updates", .zh = u"更新" }, u"arrow.triangle.2.circlepath" };
    case Tab::privacy:
        return { u"privacy", { .en = u"Privacy", .zh = u"隱私" }, u"hand.raised" };
    }
    // Reached only by a value outside the enumerators; the caller then gets empty views.
    return {};
}

// The symbol for the toolbar in the palette's text colour, at both common pixel ratios.
QIcon toolbarIcon(QStringView symbol, const QColor &color)
{
    QIcon icon;
    // 22 is the logical size and matches the icon size set on the toolbar; QIcon picks the pixmap
    // that suits the screen's ratio.
    for (const qreal ratio : { 1.0, 2.0 })
        icon.addPixmap(Symbols::pixmap(symbol, 22, color, ratio));
    return icon;
}

} // namespace

QStringView SettingsWindowController::rawValue(Tab tab)
{
    return info(tab).raw;
}

std::optional<SettingsWindowController::Tab>
SettingsWindowController::tabFromRawValue(QStringView raw)
{
    // The match is exact and case-sensitive: "backup" is found, "Backup" is not.
    for (const Tab tab : allTabs) {
        if (info(tab).raw == raw)
            return tab;
    }
    return std::nullopt;
}

QString SettingsWindowController::itemIdentifier(Tab tab)
{
    // The result is also the object name of the tab's action, so action() and tabFromIdentifier()
    // both depend on this form.
    return QLatin1String("settings.") + info(tab).raw;
}

std::optional<SettingsWindowController::Tab>
SettingsWindowController::tabFromIdentifier(QStringView identifier)
{
    // "settings.hotkeys" gives "settings" and "hotkeys", and the last piece names the tab. Empty
    // pieces are dropped, so "settings.backup." still means backup, while "" or ".." leaves an
    // empty list, on which last() must not be called.
    const QList<QStringView> pieces = identifier.split(u'.', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    return tabFromRawValue(pieces.last());
}

QString SettingsWindowController::label(Tab tab)
{
    return L10n::text(info(tab).label);
}

QStringView SettingsWindowController::symbolName(Tab tab)
{
    return info(tab).symbol;
}

int SettingsWindowController::contentHeight(QWidget &content)
{
    // Style and fonts have to be applied and a stale layout recomputed before measuring, or the
    // hints below would describe an earlier state.
    content.ensurePolished();
    if (QLayout *layout = content.layout())
        layout->activate();
    // Wrapped text makes the height depend on the width, so it is asked for at contentWidth where
    // the content supports that. A need of 260 gives 300, a need of 420 stays 420.
    const int height = content.hasHeightForWidth() ? content.heightForWidth(contentWidth)
                                                   : content.sizeHint().height();
    return std::max(minimumContentHeight, height);
}

SettingsWindowController::SettingsWindowController(SettingsServices services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // The language source is optional; without it an open page keeps its texts until it is next
    // built.
    if (m_services.languageGeneration) {
        connect(m_services.languageGeneration, &LanguageGeneration::valueChanged, this, [this] {
            // Before the first show() there is no page to replace, and the one built then reads
            // the language of that moment.
            if (m_window)
                rebuildPage();
        });
    }
}

SettingsWindowController::~SettingsWindowController()
{
    // The window has no parent, so nothing else deletes it. Doing it in the destructor's body
    // takes the pages down while the handlers and services they call still exist.
    delete m_window.data();
}

void SettingsWindowController::setOnHotkeysChanged(std::function<QStringList()> handler)
{
    m_onHotkeysChanged = std::move(handler);
}

QStringList SettingsWindowController::hotkeysRelay() const
{
    // Without a handler the answer is an empty list, which a page reads the same way as no
    // failures.
    return m_onHotkeysChanged ? m_onHotkeysChanged() : QStringList();
}

void SettingsWindowController::setOnHotkeyRecording(
    std::function<QStringList(bool recording)> handler)
{
    m_onHotkeyRecording = std::move(handler);
}

QStringList SettingsWindowController::hotkeyRecordingRelay(bool recording) const
{
    return m_onHotkeyRecording ? m_onHotkeyRecording(recording) : QStringList();
}

QWidget *SettingsWindowController::window() const
{
    return m_window.data();
}

QAction *SettingsWindowController::action(Tab tab) const
{
    if (!m_actions)
        return nullptr;
    const QString identifier = itemIdentifier(tab);
    // Found by object name, so the lookup does not depend on the order of the actions in the
    // group.
    for (QAction *action : m_actions->actions()) {
        if (action->objectName() == identifier)
            return action;
    }
    return nullptr;
}

void SettingsWindowController::makeWindow()
{
    // CustomizeWindowHint switches off the default title bar set, leaving just the title and the
    // close button named here.
    auto *window = new QWidget(nullptr,
                               Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                                   | Qt::WindowCloseButtonHint);
    window->setObjectName(QStringLiteral("mopsel.settings"));
    // Set before the rest is built, because recolourToolbar() and select() below already go
    // through m_window.
    m_window = window;
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_toolBar = new QToolBar(window);
    m_toolBar->setObjectName(QStringLiteral("MopselSettingsToolbar"));
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolBar->setIconSize(QSize(22, 22));
    m_toolBar->setContextMenuPolicy(Qt::PreventContextMenu);
    // A child of the window, like the toolbar and the content holder, so all of them end with it.
    m_actions = new QActionGroup(window);
    m_actions->setExclusive(true);
    // The tabs stand centred whatever the width of their labels (Chinese ones are short): a
    // tool bar packs its buttons to the left, so a stretch goes on each side.
    const auto stretch = [this] {
        auto *spacer = new QWidget(m_toolBar);
        spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        m_toolBar->addWidget(spacer);
    };
    stretch();
    // The labels are made now, in the language of this moment, until the next launch.
    for (const Tab tab : allTabs) {
        // An action whose parent is a group joins that group by itself, which is what makes the
        // tabs exclusive and lets action() find them.
        auto *action = new QAction(label(tab), m_actions);
        action->setObjectName(itemIdentifier(tab));
        action->setCheckable(true);
        action->setChecked(tab == m_currentTab);
        m_toolBar->addAction(action);
    }
    stretch();
    // Comes after the loop because it looks up each action to give it its icon.
    recolourToolbar();
    connect(m_actions, &QActionGroup::triggered, this,
            &SettingsWindowController::onActionTriggered);
    // The symbols take the text colour again when the appearance changes.
    window->installEventFilter(this);
    layout->addWidget(m_toolBar);

    m_contentHolder = new QWidget(window);
    auto *holderLayout = new QVBoxLayout(m_contentHolder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->setSpacing(0);
    layout->addWidget(m_contentHolder);

    // Builds the first page. onActionTriggered() could not do this, since it returns early for the
    // tab that is already current.
    select(m_currentTab);
}

void SettingsWindowController::show()
{
    if (!m_window)
        makeWindow();
    WindowPlacement::showCentredOnMouseScreen(*m_window);
    // On a reopening neither the page nor the size changes, so no fit would ask for this report.
    reportPlaces();
}

void SettingsWindowController::reportPlaces()
{
    // Where the tabs and the page's named buttons lie in the window, once the layout of the
    // moment has settled: for a session's log and for the program-run tests, which click them
    // there. Told again whenever the page lays itself out anew (a status line that shows moves
    // what lies under it).
    QTimer::singleShot(0, this, [self = QPointer<SettingsWindowController>(this)] {
        // By the time the timer fires the window may have been closed; a hidden window has no
        // places worth telling.
        if (!self || !self->m_window || !self->m_window->isVisible())
            return;
        // Layouts still waiting would move the widgets after the report.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const auto report = [](const QString &what, const QWidget *widget) {
            if (!widget || !widget->isVisible())
                return;
            // Coordinates count from the window's own top-left corner, not the screen's. A 100 by
            // 30 button at 20,200 is reported at 69,214, because the centre of a QRect is rounded
            // down.
            const QPoint centre = widget->mapTo(widget->window(), widget->rect().center());
            qCDebug(lcUi).noquote() << QStringLiteral("settings %1 at %2,%3 in its window")
                                           .arg(what)
                                           .arg(centre.x())
                                           .arg(centre.y());
        };
        for (QAction *action : self->m_actions->actions())
            report(QStringLiteral("tab ") + action->objectName(),
                   self->m_toolBar->widgetForAction(action));
        if (!self->m_page)
            return;
        for (const QAbstractButton *button : self->m_page->findChildren<QAbstractButton *>()) {
            // Push buttons by their names, and the theme's segments.
            const QString name = button->objectName();
            if (!name.isEmpty()
                && (qobject_cast<const QPushButton *>(button)
                    || name.startsWith(QStringLiteral("theme."))))
                report(QStringLiteral("button ") + name, button);
        }
    });
}

void SettingsWindowController::onActionTriggered(QAction *action)
{
    const std::optional<Tab> tab = tabFromIdentifier(action->objectName());
    if (!tab)
        return;
    // An exclusive group still emits triggered for a click on the checked tab, so this case does
    // occur.
    if (*tab == m_currentTab)
        return; // the page and what was typed on it stay
    select(*tab);
}

void SettingsWindowController::select(Tab tab)
{
    // Without a window the call has no effect at all; even the current tab stays as it was.
    if (!m_window)
        return;
    m_currentTab = tab;
    // setChecked() unchecks the other tabs through the group but does not emit triggered, so this
    // cannot lead back into onActionTriggered().
    if (QAction *current = action(tab); current && !current->isChecked())
        current->setChecked(true);
    m_window->setWindowTitle(label(tab));
    rebuildPage();
}

// The page is returned without a parent; rebuildPage() puts it into a layout at once, which gives
// it one.
QWidget *SettingsWindowController::makePage(Tab tab)
{
    switch (tab) {
    case Tab::general:
        return new GeneralSettingsView(m_services);
    case Tab::appearance:
        return new AppearanceSettingsView(m_services.settings);
    case Tab::updates:
        return new UpdateSettingsView(m_services);
    case Tab::privacy:
        return new PrivacySettingsView(m_services);
    case Tab::hotkeys: {
        auto *page = new HotkeySettingsView(
            m_services.settings, [this] { return hotkeysRelay(); },
            [this](bool recording) { return hotkeyRecordingRelay(recording); });
        // The key reader is set only if the service offers one. It holds its own copy of the
        // function and passes on the native scan code, not Qt's key.
        if (m_services.unshiftedKeysym) {
            page->setKeyReader([read = m_services.unshiftedKeysym](const QKeyEvent &event) {
                return read(event.nativeScanCode());
            });
        }
        if (m_services.alertSound)
            page->setAlertSound(m_services.alertSound);
        return page;
    }
    // Both tabs share one view class, and the last argument tells it which of its two pages to
    // show.
    case Tab::data:
    case Tab::backup:
        return new BackupSettingsView(
            m_services,
            [self = QPointer<const SettingsWindowController>(this)] {
                return self ? self->hotkeysRelay() : QStringList();
            },
            tab == Tab::data ? BackupSettingsView::Page::data : BackupSettingsView::Page::backup);
    }
    // Each enumerator returns above, so control gets here only with an invalid Tab value.
    Q_UNREACHABLE();
    return nullptr;
}

void SettingsWindowController::rebuildPage()
{
    if (m_content) {
        // The old content lives on until the event loop deletes it, and its layout requests should
        // no longer come here.
        m_content->removeEventFilter(this);
        // A box layout gives hidden widgets no room, so the old content takes no space beside the
        // new one while it waits for deletion.
        m_content->hide();
        // Later: the old page may be the sender of what led here (the language picker).
        m_content->deleteLater();
    }
    m_content = new QWidget(m_contentHolder);
    auto *layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_page = makePage(m_currentTab);
    layout->addWidget(m_page);
    // Takes up the surplus of a short page and keeps the footer at the bottom: if page and footer
    // need 240, the minimum of 300 leaves 60 here.
    layout->addStretch(1);
    layout->addWidget(new SettingsFooter(m_services.websiteURL, m_services.openURL), 0,
                      Qt::AlignHCenter);
    m_contentHolder->layout()->addWidget(m_content);
    m_content->installEventFilter(this);
    // Fitted before it is shown, so the new page first appears at its final size.
    fitToContent();
    m_content->show();
}

void SettingsWindowController::fitToContent()
{
    // Cleared before anything else, so that a layout request set off by the resize below can
    // schedule another fit.
    m_fitPending = false;
    // The report is deferred, so although asked for here it reads the places after the resize.
    reportPlaces();
    if (!m_window || !m_content)
        return;
    const int height = contentHeight(*m_content);
    // A toolbar 58 high over content of 420 gives a window of 500 by 478.
    const QSize size(contentWidth, m_toolBar->sizeHint().height() + height);
    // Ends the cycle: a resize can cause another layout request, and the fit that follows finds
    // nothing left to change.
    if (m_window->size() == size && m_content->height() == height)
        return;
    // Qt keeps the window's top-left corner when it is resized, so the top edge stays.
    m_contentHolder->setFixedSize(contentWidth, height);
    m_window->setFixedSize(size);
}

void SettingsWindowController::recolourToolbar()
{
    // Read anew on each call, as the pixmaps are painted in one fixed colour and do not follow the
    // palette. The window must exist.
    const QColor color = m_window->palette().color(QPalette::WindowText);
    for (const Tab tab : allTabs) {
        if (QAction *tabAction = action(tab))
            tabAction->setIcon(toolbarIcon(symbolName(tab), color));
    }
}

bool SettingsWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::PaletteChange)
        recolourToolbar();
    // A page whose rows change (an excluded application added) asks for a new layout: the
    // window follows so that nothing is cut off.
    if (watched == m_content && event->type() == QEvent::LayoutRequest && !m_fitPending) {
        // Several requests in one turn of the event loop lead to a single fit. It has to wait,
        // because a filter sees the event before the content itself has handled it.
        m_fitPending = true;
        QTimer::singleShot(0, this, &SettingsWindowController::fitToContent);
    }
    // The base answers false, so the widget still receives the event.
    return QObject::eventFilter(watched, event);
}

} // namespace mopsel
