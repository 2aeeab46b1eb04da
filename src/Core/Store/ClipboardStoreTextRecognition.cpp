// SPDX-License-Identifier: GPL-3.0-or-later
// Text recognition of images: started for new images, applied to the item's preview.
#include "Core/Store/ClipboardStore.h"

#include <QFutureWatcher>

#include "Core/Model/TextUtils.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Storage/Storage.h"

namespace mopsel {

namespace {
constexpr qsizetype recognizedPreviewLimit = 1000;
}

void ClipboardStore::runOCR(ItemId itemID, const OCRSource &source)
{
    std::optional<ContentHash> expectedHash;
    if (const std::optional<ClipboardItem> item = m_history->item(itemID))
        expectedHash = item->hash;

    QFuture<std::optional<QString>> future = source.kind == OCRSource::Kind::data
        ? m_textRecognizer.recognizeText(source.data)
        : m_textRecognizer.recognizeTextInFile(source.path);
    // The watcher is the store's child: when the store goes first, the result goes nowhere.
    auto *watcher = new QFutureWatcher<std::optional<QString>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, itemID, expectedHash] {
        watcher->deleteLater();
        const QFuture<std::optional<QString>> done = watcher->future();
        const std::optional<QString> text
            = done.resultCount() > 0 ? done.result() : std::optional<QString>();
        applyRecognizedText(itemID, expectedHash, text);
    });
    watcher->setFuture(future);
}

void ClipboardStore::applyRecognizedText(ItemId itemID,
                                         const std::optional<ContentHash> &expectedHash,
                                         const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return;
    const std::optional<ClipboardItem> item = m_history->item(itemID);
    // An image replaced meanwhile is not described by the old result.
    if (!item || !expectedHash || item->hash != *expectedHash)
        return;

    const QString extended = item->preview.toString() + QLatin1Char('\n') + *text;
    const QString preview = TextUtils::graphemePrefix(extended, recognizedPreviewLimit);
    m_history->updateItem(itemID, [&](ClipboardItem &stored) { stored.preview = preview; });
    try {
        m_storage.updatePreview(itemID, preview);
    } catch (const StorageError &) {
        // Logged by the storage layer; the loaded item keeps the text until the next load.
    }
    m_search->reindexBlob(itemID);
}

} // namespace mopsel
