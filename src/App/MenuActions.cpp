// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/MenuActions.h"

#include <memory>

#include <QDir>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include "Core/Localization/L10n.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Store/ClipboardStore.h"
#include "Core/Store/Workspace.h"
#include "Core/Support/Logging.h"
#include "UI/Shared/Alert.h"
#include "UI/Shared/ClearHistoryAlert.h"

using namespace Qt::StringLiterals;

namespace mopsel {

namespace {

bool ask(const std::function<bool()> &hook)
{
    return hook && hook();
}

void call(const std::function<void()> &hook)
{
    if (hook)
        hook();
}

} // namespace

MenuActions::MenuActions(ClipboardStore &store, Workspace &workspace, Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_workspace(workspace)
    , m_hooks(std::move(hooks))
{
}

MenuActions::~MenuActions() = default;

void MenuActions::togglePanel()
{
    if (ask(m_hooks.isPanelVisible))
        call(m_hooks.hidePanel);
    else
        call(m_hooks.showPanel);
}

void MenuActions::openArrangeMode()
{
    call(m_hooks.showArrangeMode);
}

void MenuActions::toggleStack()
{
    if (ask(m_hooks.isStackActive))
        call(m_hooks.deactivateStack);
    else
        call(m_hooks.activateStack);
}

void MenuActions::toggleEmoji()
{
    if (m_hooks.setEmoji)
        m_hooks.setEmoji(!ask(m_hooks.isEmojiVisible));
    // Showing the picker brings the panel up; hiding it never hides the panel.
    if (ask(m_hooks.isEmojiVisible) && !ask(m_hooks.isPanelVisible))
        call(m_hooks.showPanel);
}

void MenuActions::togglePause()
{
    m_store.togglePause();
}

void MenuActions::openSettings()
{
    call(m_hooks.openSettings);
}

void MenuActions::showAbout()
{
    call(m_hooks.showAbout);
}

void MenuActions::showStats()
{
    if (!m_hooks.showStats)
        return;
    m_store.history().ensureFullyLoaded();
    m_hooks.showStats(m_store.history().items());
}

void MenuActions::checkForUpdates()
{
    call(m_hooks.checkForUpdates);
}

void MenuActions::exportDiagnostics()
{
    runDiagnosticsExport();
}

void MenuActions::quit()
{
    call(m_hooks.requestQuit);
}

void MenuActions::runDiagnosticsExport()
{
    // Two exports would write the same archive name on the Desktop at the same minute.
    if (m_exportRunning) {
        qCInfo(lcApp) << "diagnostics export already running; request ignored";
        return;
    }
    m_exportRunning = true;
    // The report counts the whole history.
    m_store.history().ensureFullyLoaded();
    m_store.ui().showToast(L10n::text({ .en = u"Exporting diagnostics…", .zh = u"導出診斷中…" }));
    if (!m_exporter) {
        qCWarning(lcApp) << "diagnostics export is not available in this build";
        finishExport(std::nullopt);
        return;
    }
    // The exporter may outlive these actions and must report only once.
    QPointer<MenuActions> self(this);
    auto reported = std::make_shared<bool>(false);
    m_exporter([self, reported](const std::optional<QString> &archivePath) {
        if (*reported || !self)
            return;
        *reported = true;
        self->finishExport(archivePath);
    });
}

void MenuActions::finishExport(const std::optional<QString> &archivePath)
{
    m_exportRunning = false;
    if (!archivePath) {
        m_store.ui().showToast(
            L10n::text({ .en = u"Diagnostics export failed", .zh = u"診斷導出失敗" }));
        return;
    }
    const L10n::Literal saved { .en = u"Diagnostics saved to Desktop", .zh = u"診斷包已存到桌面" };
    m_store.ui().showToast(L10n::text(saved));
    // The toast shows only on the panel, which is hidden when the export came from the status
    // menu or the settings: where no file manager shows the archive either, an alert says where
    // it went.
    QPointer<MenuActions> self(this);
    const QString path = *archivePath;
    m_workspace.revealFilesAndReport({ QUrl::fromLocalFile(path) }, [self, path, saved](bool shown) {
        if (shown || !self)
            return;
        qCInfo(lcApp) << "diagnostics archive not shown by a file manager; telling where it is";
        // Not inside the desktop's answer: the alert runs an event loop of its own.
        QTimer::singleShot(0, self, [path, saved] {
            Alert alert(AlertStyle::informational);
            alert.setMessageText(L10n::text(saved));
            alert.setInformativeText(QDir::toNativeSeparators(path));
            alert.runModalCentered(true);
        });
    });
}

void MenuActions::clearHistory()
{
    ClearHistoryAlert::run(m_store);
}

} // namespace mopsel
