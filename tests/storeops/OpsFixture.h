// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "Core/Localization/L10n.h"
#include "Core/Model/CapturedContent.h"
#include "Core/Model/ClipboardItem.h"
#include "Core/Model/ViewMode.h"
#include "Core/Store/ContentServices.h"
#include "store/StoreFixture.h"

namespace mopsel::test {

// Link previews that record every request, including warming and refresh invalidations.
class RecordingLinks final : public LinkMetadataProvider
{
public:
    void setOnTitle(TitleHandler handler) override { onTitle = std::move(handler); }
    void setOnUpdate(UpdateHandler handler) override { onUpdate = std::move(handler); }
    void fetch(const QString &urlString, const QString &) override { fetches.append(urlString); }
    void invalidateForRefresh(const QString &urlString) override { invalidated.append(urlString); }
    void preheat(const QStringList &urlStrings) override { preheats.append(urlStrings); }
    void evict(const QString &) override { }

    TitleHandler onTitle;
    UpdateHandler onUpdate;
    QStringList fetches;
    QStringList invalidated;
    QList<QStringList> preheats;
};

// The store fixture with content services that record what the store asks of them, and helpers
// that build the usual cards.
class OpsFixture : public StoreFixture
{
protected:
    void TearDown() override;

    ClipboardStore &makeOpsStore();

    ClipboardItem addText(const QString &text);
    // A file card naming these paths.
    ClipboardItem addFiles(const QStringList &paths);
    // The item's row as the database holds it.
    std::optional<ClipboardItem> storedRow(ItemId id);
    // Files in the attachment folder.
    QStringList attachmentFiles() const;
    std::optional<QString> toast() const;
    // The tab the panel shows, with its first card selected (as the panel's tab switch leaves it).
    void showTab(const ViewMode &mode);

    RecordingLinks m_recordingLinks;
};

} // namespace mopsel::test
