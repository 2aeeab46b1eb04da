// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <random>

#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "Core/Model/ContentHasher.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Storage/Storage.h"
#include "Core/Store/SearchLookups.h"
#include "common/TextCorpus.h"

namespace mopsel::bench {

// A database of text items in a temporary folder, seeded once, and the history and search models
// on it wired as the clipboard store wires them. The same options give the same history, run
// after run.
class SeededHistory
{
public:
    struct Options
    {
        int itemCount = 100'000;
        unsigned seed = 7;
        // Words besides the corpus's own vocabulary.
        QStringList extraWords;
        // Every n-th item (from the oldest) is pinned; none when 0.
        int pinEvery = 0;
        // The text of the item at an index, made from its corpus text; the corpus text itself
        // when not set.
        std::function<QString(const QString &corpus, int index)> text;
    };

    QTemporaryDir temp;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<Storage> storage;
    std::unique_ptr<HistoryModel> history;
    std::unique_ptr<SearchLookups> lookups;
    std::unique_ptr<SearchModel> search;

    explicit SeededHistory(const Options &options)
    {
        settings = std::make_unique<AppSettings>(std::make_unique<QSettings>(
            temp.filePath(QStringLiteral("Mopsel.conf")), QSettings::IniFormat));
        settings->setMaxHistoryItems(options.itemCount);
        settings->setRetentionDays(0);
        storage = std::make_unique<Storage>(temp.filePath(QStringLiteral("data")));
        std::mt19937 random(options.seed);
        storage->transaction([&] {
            for (int i = 0; i < options.itemCount; ++i) {
                const QString corpus = corpusText(random, i, options.extraWords);
                const QString text = options.text ? options.text(corpus, i) : corpus;
                const ItemId id
                    = storage->insert({ .type = ItemType::text,
                                        .content = text,
                                        .preview = text.left(500),
                                        .hash = ContentHasher::hash(CapturedContent::text(text)),
                                        .createdAt = 1.7e9 + i,
                                        .appBundleID = QStringLiteral("org.kde.kate"),
                                        .appName = QStringLiteral("Kate") });
                if (options.pinEvery > 0 && i % options.pinEvery == 0)
                    storage->updatePinned(id, true);
            }
        });
    }

    // The models as a launch makes them: the first stage read, the rest being read on a worker,
    // and the search texts built once it is in. `items`, when given, stands between the search
    // and the store's item source (the search asks it for the items instead).
    void launch(const std::function<SearchItemSource *(SearchLookups &)> &items = {})
    {
        search.reset();
        lookups.reset();
        history = std::make_unique<HistoryModel>(*storage, *settings);
        search = std::make_unique<SearchModel>();
        HistoryModel *h = history.get();
        SearchModel *m = search.get();
        lookups = std::make_unique<SearchLookups>(*h, *storage, m);
        search->setBackend(items ? items(*lookups) : lookups.get(), lookups.get());
        QObject::connect(h, &HistoryModel::itemsAboutToChange, m,
                         &SearchModel::releaseFilteredCache);
        QObject::connect(h, &HistoryModel::invalidateFiltered, m, &SearchModel::invalidateFiltered);
        QObject::connect(h, &HistoryModel::invalidateSearchBlob, m, &SearchModel::reindexBlob);
        QObject::connect(h, &HistoryModel::evictSearchBlob, m, &SearchModel::evictBlob);
        QObject::connect(h, &HistoryModel::loadingFinished, m, [m] {
            m->startBuildingSearchTexts();
            m->itemsCompleted();
        });
        history->startLoadingRest();
    }
};

} // namespace mopsel::bench
