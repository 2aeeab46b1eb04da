// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QPromise>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include "Core/Content/MusicMetadataService.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Storage/Storage.h"
#include "Core/Store/ClipboardStore.h"
#include "Core/Store/ContentServices.h"
#include "Core/Store/Workspace.h"
#include "support/FakePasteboard.h"
#include "support/TestSupport.h"

namespace mopsel::test {

// A desktop that records what it was asked to open and reveal.
class FakeWorkspace final : public Workspace
{
public:
    void openURL(const QUrl &url) override { opened.append(url); }
    void revealFiles(const QList<QUrl> &fileURLs) override { revealed.append(fileURLs); }
    void revealFilesAndReport(const QList<QUrl> &fileURLs, RevealFinished finished) override
    {
        revealed.append(fileURLs);
        if (finished)
            finished(fileManagerAnswers);
    }

    QList<QUrl> opened;
    QList<QList<QUrl>> revealed;
    // Whether a file manager shows revealed files (false: a desktop without one).
    bool fileManagerAnswers = true;
};

// Link previews that record fetches and evictions and keep the store's handlers so that a test
// can play the service's side.
class FakeLinkMetadata final : public LinkMetadataProvider
{
public:
    void setOnTitle(TitleHandler handler) override { onTitle = std::move(handler); }
    void setOnUpdate(UpdateHandler handler) override { onUpdate = std::move(handler); }
    void fetch(const QString &urlString, const QString &key) override
    {
        fetches.append({ urlString, key });
    }
    void invalidateForRefresh(const QString &) override { }
    void preheat(const QStringList &) override { }
    void evict(const QString &urlString) override { evicted.append(urlString); }

    TitleHandler onTitle;
    UpdateHandler onUpdate;
    QList<std::pair<QString, QString>> fetches;
    QStringList evicted;
};

class FakeMusicArtwork final : public MusicArtworkProvider
{
public:
    void setOnArtwork(ArtworkHandler handler) override { onArtwork = std::move(handler); }
    void fetch(const MusicMetadataService::Track &track) override { fetches.append(track); }

    ArtworkHandler onArtwork;
    QList<MusicMetadataService::Track> fetches;
};

// Text recognition whose results the test hands out, one promise per request.
class FakeTextRecognizer final : public TextRecognizer
{
public:
    struct Request
    {
        QByteArray data;
        QString path;
        std::shared_ptr<QPromise<std::optional<QString>>> promise;
    };

    QFuture<std::optional<QString>> recognizeText(const QByteArray &imageBytes) override
    {
        return start({ imageBytes, {}, {} });
    }
    QFuture<std::optional<QString>> recognizeTextInFile(const QString &path) override
    {
        return start({ {}, path, {} });
    }
    // Finishes request `index` with `text`.
    void finish(qsizetype index, const std::optional<QString> &text)
    {
        auto &promise = *requests[index].promise;
        promise.addResult(text);
        promise.finish();
    }

    QList<Request> requests;

private:
    QFuture<std::optional<QString>> start(Request request)
    {
        request.promise = std::make_shared<QPromise<std::optional<QString>>>();
        request.promise->start();
        requests.append(request);
        return request.promise->future();
    }
};

// Thumbnails that record what the store warms and drops.
class RecordingThumbnails final : public ThumbnailProvider
{
public:
    void preheat(const QStringList &paths, int maxDimension) override
    {
        preheats.append(paths);
        sides.append(maxDimension);
    }
    void evict(const QString &path) override { evicted.append(path); }

    QList<QStringList> preheats;
    QList<int> sides;
    QStringList evicted;
};

// Content memos that record what the store asks them to forget.
class RecordingMemos final : public ContentMemos
{
public:
    void forgetBarcodes(const QString &path) override { forgotten.append(u"barcodes " + path); }
    void forgetImageInfo(const QString &path) override { forgotten.append(u"info " + path); }
    void forgetSmallImage(const QString &path) override { forgotten.append(u"small " + path); }
    void forgetMarkdown(ItemId id) override { markdownForgotten.append(id); }
    void forgetPreviewVerdicts() override { ++verdictsForgotten; }

    // "barcodes <path>", "info <path>", "small <path>".
    QStringList forgotten;
    QList<ItemId> markdownForgotten;
    int verdictsForgotten = 0;
};

// A data folder with a real database and settings file, a fake clipboard and desktop, the content
// services as fakes, and the store on top (made by makeStore()). The private temporary folder is
// inside the test's folder. Compiled once for every suite that builds on it.
class StoreHarness : public ::testing::Test
{
protected:
    StoreHarness();
    void SetUp() override;
    void TearDown() override;

    // The store with the harness's fake link previews, artwork and text recognition (thumbnails
    // and memos the store's stand-ins).
    ClipboardStore &makeStore();
    // The store with exactly these services (an absent one is the store's stand-in that does
    // nothing) on `pasteboard`, the harness's fake when none is given.
    ClipboardStore &makeStore(const ContentServices &services, Pasteboard *pasteboard = nullptr);
    ClipboardStore &store() const { return *m_store; }
    void destroyStore() { m_store.reset(); }

    // A file in the test's folder.
    QString writeFile(const QString &name, const QByteArray &bytes);
    static QByteArray png(int width, int height);
    // A stored item straight from a capture the user initiated (no pause or exclusion rules).
    ClipboardItem addUser(const CapturedContent &content);
    std::optional<ClipboardItem> liveItem(ItemId id);
    // Waits until the search of the current query is answered: the search texts are built on a
    // worker after items arrive, and a query typed before that is answered later.
    [[nodiscard]] bool settleSearch();

    QTemporaryDir m_dir;
    std::unique_ptr<EnvGuard> m_runtimeDir;
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<Storage> m_storage;
    FakePasteboard m_pasteboard;
    FakeWorkspace m_workspace;
    MusicMetadataService::PendingTracks m_pending;
    FakeLinkMetadata m_links;
    FakeMusicArtwork m_artwork;
    FakeTextRecognizer m_recognizer;
    // Given to the store by the suites that look at what it warms and forgets.
    RecordingThumbnails m_thumbs;
    RecordingMemos m_memos;
    std::unique_ptr<ClipboardStore> m_store;
    QStringList m_sounds;
    QList<ClipboardItem> m_captures;
    int m_writes = 0;
};

} // namespace mopsel::test
