// SPDX-License-Identifier: GPL-3.0-or-later
// Page titles of link cards: a fetched title fills an empty title, and after "Refresh Link Info"
// replaces the title once.
#include "Core/Store/ClipboardStore.h"

#include "Core/Localization/L10n.h"
#include "Core/Model/ItemType.h"
#include "Core/Model/TextUtils.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Settings/AppSettings.h"

namespace mopsel {

namespace {
constexpr qsizetype linkTitleLimit = 120;
}

void ClipboardStore::refreshAllLinks()
{
    int count = 0;
    m_history->ensureFullyLoaded();
    for (const ClipboardItem &item : m_history->items()) {
        if (item.type != ItemType::url)
            continue;
        ++count;
        m_linkMetadata.invalidateForRefresh(item.content);
        const QString link = TextUtils::trimmed(item.content.toString());
        m_refreshingURLs.insert(link);
        if (m_settings.generateLinkPreviews())
            m_linkMetadata.fetch(link, LinkMetadataProvider::cacheKey(link));
    }

    if (count == 0) {
        m_ui->showToast(L10n::text({ .en = u"No link cards to refresh", .zh = u"沒有連結卡" }));
        return;
    }
    const QString n = QString::number(count);
    const QString english = u"Refreshing " + n + (count == 1 ? u" link…" : u" links…");
    const QString chinese = u"正在更新 " + n + u" 個連結…";
    m_ui->showToast(L10n::text({ .en = english, .zh = chinese }));
}

void ClipboardStore::applyLinkTitle(const QString &urlString, const QString &title)
{
    std::optional<ClipboardItem> target;
    for (const ClipboardItem &item : m_history->items()) {
        if (item.type == ItemType::url
            && TextUtils::trimmed(item.content.toString()) == urlString) {
            target = item;
            break;
        }
    }
    if (!target)
        return;

    // A refresh mark is used up by the first title that arrives for the address.
    const bool refreshing = m_refreshingURLs.remove(urlString);
    if (!refreshing && target->title)
        return;
    m_history->updateTitle(target->id, TextUtils::graphemePrefix(title, linkTitleLimit));
}

} // namespace mopsel
