// SPDX-License-Identifier: GPL-3.0-or-later
// Drops from other programs onto the panel.
#include "Core/Store/ClipboardStore.h"

#include <QMimeData>

#include "Core/Localization/L10n.h"
#include "Core/Model/TextUtils.h"
#include "Core/Model/ViewMode.h"
#include "Core/Panel/BoardsModel.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"

namespace mopsel {
namespace {

QString addedToast(int count)
{
    if (count == 1) {
        const QString zh = QStringLiteral("已收進%1").arg(L10n::chineseProductName);
        return L10n::text({ .en = u"Added to Mopsel", .zh = zh });
    }
    return L10n::text({ .en = u"Added %1 files", .zh = u"已收進 %1 個檔案" }).arg(count);
}

} // namespace

int ClipboardStore::handleExternalDrop(const QMimeData &mime)
{
    // The tab shown when the drop happens, not the one under the pointer.
    const ViewMode target = m_search->viewMode();

    QList<QUrl> fileURLs;
    const QList<QUrl> urls = mime.hasUrls() ? mime.urls() : QList<QUrl>();
    for (const QUrl &url : urls) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            fileURLs.append(url);
    }

    if (!fileURLs.isEmpty()) {
        // Last to first, so that the first dropped file ends on top of history and of the tab.
        int added = 0;
        for (qsizetype i = fileURLs.size() - 1; i >= 0; --i) {
            const std::optional<ClipboardItem> item
                = add(CapturedContent::fileURLs({ fileURLs.at(i) }), SourceApp(),
                      { .userInitiated = true });
            if (!item)
                continue;
            applyDropTarget(target, *item);
            ++added;
        }
        // Counts what was added: a drop whose files could not be stored does not claim success.
        if (added > 0)
            m_ui->showToast(addedToast(added));
        return added;
    }

    QString text;
    // QMimeData::hasText() also answers true for links alone, which it joins into one text.
    if (mime.hasFormat(QStringLiteral("text/plain"))) {
        text = mime.text();
    } else {
        if (urls.isEmpty())
            return 0;
        text = QString::fromUtf8(urls.first().toEncoded());
    }
    const QString trimmed = TextUtils::trimmed(text);
    if (trimmed.isEmpty())
        return 0;
    const std::optional<ClipboardItem> item
        = add(CapturedContent::text(trimmed), SourceApp(), { .userInitiated = true });
    if (!item)
        return 0;
    applyDropTarget(target, *item);
    m_ui->showToast(addedToast(1));
    return 1;
}

void ClipboardStore::applyDropTarget(const ViewMode &viewMode, const ClipboardItem &item)
{
    switch (viewMode.kind()) {
    case ViewMode::Kind::category:
        if (item.categoryID != viewMode.categoryID())
            m_boards->categorize(item, viewMode.categoryID());
        break;
    case ViewMode::Kind::pinboard:
        if (!item.pinned)
            m_boards->togglePin(item);
        break;
    case ViewMode::Kind::history:
        break;
    }
}

} // namespace mopsel
