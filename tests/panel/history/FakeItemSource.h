// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include "Core/Panel/HistoryModel.h"
#include "Core/Panel/SearchItemSource.h"
#include "Core/Storage/Storage.h"

namespace mopsel::test {

// The item source of the tests: the history model's items and load, and an item's whole text
// read from the database on the calling thread.
class FakeItemSource final : public SearchItemSource
{
public:
    // Both objects are held by reference, so the model and the storage must outlive this source.
    FakeItemSource(HistoryModel &history, Storage &storage)
        : m_history(history)
        , m_storage(storage)
    {
    }

    QList<ClipboardItem> items() const override { return m_history.items(); }
    bool itemsComplete() const override { return m_history.isFullyLoaded(); }
    void completeItems() override { m_history.mergeRestOnceRead(); }
    void loadAhead(const MatchRequest &request, std::function<void(bool)> done) override
    {
        // The request's terms and type are copied into the model's own filter, while done is moved
        // on, so the model's load is what reports back and nothing here calls it.
        m_history.loadMatching({ .ftsTerms = request.ftsTerms,
                                 .substringTerms = request.substringTerms,
                                 .type = request.type },
                               {}, std::move(done));
    }
    ClipboardItem wholeItem(const ClipboardItem &item) override
    {
        // An item that already carries its whole text costs no database read.
        if (!item.contentIsHead)
            return item;
        ClipboardItem whole = item;
        std::optional<QByteArray> content = m_storage.fetchContent(item.id);
        std::optional<QByteArray> preview = m_storage.fetchPreview(item.id);
        // Both texts must be there before either is replaced. If one is missing, the copy goes
        // back with its head texts and contentIsHead still true, so the caller can tell that it is
        // not whole.
        if (content && preview) {
            whole.content = ItemText::fromUtf8(std::move(*content));
            whole.preview = ItemText::fromUtf8(std::move(*preview));
            whole.contentIsHead = false;
        }
        return whole;
    }

private:
    HistoryModel &m_history;
    Storage &m_storage;
};

} // namespace mopsel::test
