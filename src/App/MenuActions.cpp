// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/MenuActions.h"

#include <memory>

#include <QPointer>
#include <QUrl>

#include "Core/Localization/L10n.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SelectionModel.h"
#include "Core/Store/ClipboardStore.h"
#include "Core/Store/Workspace.h"
#include "Core/Support/Logging.h"
#include "UI/Shared/Alert.h"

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
    if (m_hooks.showStats)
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
    m_store.ui().showToast(
        L10n::text({ .en = u"Diagnostics saved to Desktop", .zh = u"診斷包已存到桌面" }));
    m_workspace.revealFiles({ QUrl::fromLocalFile(*archivePath) });
}

int MenuActions::clearableHistoryCount(const QList<ClipboardItem> &items)
{
    int count = 0;
    for (const ClipboardItem &item : items) {
        if (item.inHistory && !item.pinned)
            ++count;
    }
    return count;
}

QString MenuActions::clearHistoryInformativeText(int count)
{
    const QString number = QString::number(count);
    return L10n::text({ .en = u"This removes ", .zh = u"會清除 " }) + number
        + L10n::text({ .en = u" history items and can't be undone. Pinned and categorized items "
                             u"are kept.",
                       .zh = u" 筆歷史紀錄，無法復原。已釘選的項目與已歸檔到分類的項目會保留。" });
}

void MenuActions::clearHistory()
{
    const int count = clearableHistoryCount(m_store.history().items());
    Alert alert(AlertStyle::warning);
    alert.setMessageText(
        L10n::text({ .en = u"Clear clipboard history?", .zh = u"清除剪貼簿歷史？" }));
    alert.setInformativeText(clearHistoryInformativeText(count));
    alert.addButton(L10n::text({ .en = u"Clear", .zh = u"清除" }));
    alert.addButton(L10n::text({ .en = u"Cancel", .zh = u"取消" }), { .answersEscape = true });
    if (alert.runModalCentered(true) != AlertResponse::firstButton)
        return;

    m_store.history().clearHistory();
    m_store.selection().setSelectedIDs({});
    if (m_hooks.reconcilePreview)
        m_hooks.reconcilePreview();
    else
        closeStalePreview();
}

void MenuActions::closeStalePreview()
{
    PanelUIState &ui = m_store.ui();
    const std::optional<ClipboardItem> &preview = ui.previewItem();
    if (!preview)
        return;
    const std::optional<ClipboardItem> current = m_store.history().item(preview->id);
    if (!current)
        ui.setPreviewItem(std::nullopt);
    else if (*current != *preview)
        ui.setPreviewItem(current);
}

} // namespace mopsel
