// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>
#include <memory>
#include <vector>

#include <QLabel>
#include <QPromise>

#include "UI/Panel/OverlayRouting/EditorWindows.h"
#include "UI/Panel/OverlayRouting/OverlayServices.h"
#include "UI/Panel/OverlayRouting/PreviewPresenter.h"

namespace mopsel::test {

// A future the test finishes when it likes.
template<typename T> class PendingFuture
{
public:
    // Started here, so a future taken before finish() already reports itself as running.
    PendingFuture() { m_promise.start(); }
    QFuture<T> future() { return m_promise.future(); }
    // Meant to be called once: the result has to go in before the promise finishes, because
    // QPromise drops results added afterwards.
    void finish(const T &value)
    {
        m_promise.addResult(value);
        m_promise.finish();
    }

private:
    // Destroying a promise that was never finished cancels its future, so dropping a PendingFuture
    // also ends the wait on it.
    QPromise<T> m_promise;
};

// Previews whose contents are labels naming the item; light items, sizes and the waits for the
// video and system-previewer sizes are set by the test.
class FakePreviewPresenter final : public PreviewPresenter
{
public:
    // When lightWhen is set it decides alone and lightIDs is not consulted.
    bool isLightweight(const ClipboardItem &item) override
    {
        if (lightWhen)
            return lightWhen(item);
        return lightIDs.contains(item.id.value);
    }
    QSize windowSize(const ClipboardItem &item, const QRResult &qr) override
    {
        // The barcode result is noted before a size is picked. Any barcode gives 640 x 480, even
        // for an item with an entry in sizes; without one, an item with no entry gets 700 x 500.
        sizeAsked.push_back(qr);
        if (qr)
            return { 640, 480 };
        return sizes.value(item.id.value, QSize(700, 500));
    }
    QFuture<std::optional<QSize>> videoWindowSize(const QString &) override
    {
        return readyNone();
    }
    QFuture<std::optional<QSize>> qlWindowSize(const ClipboardItem &item) override
    {
        // Counts requests whether or not the test holds them. An item without a hold gets a
        // finished future with an empty optional.
        ++qlAsked;
        if (auto it = pendingQL.find(item.id.value); it != pendingQL.end())
            return it->second->future();
        return readyNone();
    }
    QWidget *makeContent(const ClipboardItem &item, const QRResult &qr,
                         std::function<void()> onClose, QWidget *parent) override
    {
        auto *label = new QLabel(item.content, parent);
        // The object name lets a test tell which item a window shows, such as "preview-2" for item
        // 2.
        label->setObjectName(QStringLiteral("preview-%1").arg(item.id.value));
        label->setAutoFillBackground(true);
        presented.push_back({ item.id.value, qr });
        // Only the newest content's close action is kept, so calling close acts for the preview
        // presented last. It is empty until the first makeContent().
        close = std::move(onClose);
        return label;
    }

    // A wait for the system previewer's size that the test finishes.
    PendingFuture<std::optional<QSize>> &holdQL(qint64 id)
    {
        // Call this before the item is previewed, or qlWindowSize() answers at once. A second hold
        // for the same id destroys the first, which makes the earlier reference dangle.
        auto &slot = pendingQL[id];
        slot = std::make_unique<PendingFuture<std::optional<QSize>>>();
        return *slot;
    }

    struct Presented
    {
        qint64 id;
        QRResult qr;
    };
    QList<qint64> lightIDs;
    std::function<bool(const ClipboardItem &)> lightWhen;
    QHash<qint64, QSize> sizes;
    std::vector<Presented> presented;
    std::vector<QRResult> sizeAsked;
    std::function<void()> close;
    int qlAsked = 0;
    std::map<qint64, std::unique_ptr<PendingFuture<std::optional<QSize>>>> pendingQL;

private:
    // Finished and holding a result, so result() returns an empty optional without blocking.
    static QFuture<std::optional<QSize>> readyNone()
    {
        QPromise<std::optional<QSize>> promise;
        promise.start();
        promise.addResult(std::optional<QSize>());
        promise.finish();
        return promise.future();
    }
};

// Records what the routing asks of the editor window.
class FakeEditorWindows final : public EditorWindows
{
public:
    struct Shown
    {
        Kind kind;
        qint64 id;
    };
    // Every call is appended, so bringing an open editor forward shows up as another entry.
    void show(Kind kind, const ClipboardItem &item) override
    {
        shown.push_back({ kind, item.id.value });
        open = true;
    }
    void teardownWindow() override
    {
        ++teardowns;
        open = false;
    }
    // An editor counts as open, and as the key window, from show() until teardownWindow().
    bool hasWindow() const override { return open; }
    bool isTearingDown() const override { return false; }
    bool isKeyWindow() const override { return open; }
    bool askConvertToImage() override { return false; }

    std::vector<Shown> shown;
    bool open = false;
    int teardowns = 0;
};

// The barcode memo and scans, and the thumbnail decodes, with waits the test finishes.
class FakeContentServices
{
public:
    // The callbacks capture this object, so it must stay in place while the services are in use.
    OverlayServices services()
    {
        OverlayServices s;
        s.warmBarcodes = [this](const QString &path) {
            // Counts requests, including those answered from known.
            ++scans;
            if (auto it = known.find(path); it != known.end()) {
                QPromise<QStringList> done;
                done.start();
                done.addResult(it->second);
                done.finish();
                return done.future();
            }
            auto &pending = scansPending[path];
            // Asking again while a scan is pending starts a new wait; the old promise is destroyed
            // and its future cancelled.
            pending = std::make_unique<PendingFuture<QStringList>>();
            return pending->future();
        };
        // An empty list means scanned without finding a barcode, while nullopt means never
        // scanned.
        s.cachedBarcodes = [this](const QString &path) -> std::optional<QStringList> {
            if (auto it = known.find(path); it != known.end())
                return it->second;
            return std::nullopt;
        };
        s.isPreviewThumbnailCached = [this](const QString &path) {
            return thumbnailsCached.contains(path);
        };
        s.decodePreviewThumbnail = [this](const QString &path) {
            // A decode already running is joined, as the thumbnail service does.
            if (auto it = decodesPending.find(path);
                it != decodesPending.end() && !it->second->future().isFinished())
                return it->second->future();
            // Only decodes that really start are listed; joined ones returned above.
            decoded.append(path);
            auto &pending = decodesPending[path];
            pending = std::make_unique<QPromise<void>>();
            pending->start();
            return pending->future();
        };
        return s;
    }

    // Ends the scan of `path` with `payloads`, remembering them as the service does.
    void finishScan(const QString &path, const QStringList &payloads)
    {
        // Stored before the wait ends, so whatever the finish sets off already finds the payloads
        // through cachedBarcodes.
        known[path] = payloads;
        if (auto it = scansPending.find(path); it != scansPending.end())
            it->second->finish(payloads);
    }
    void finishDecode(const QString &path)
    {
        // Marked as cached first, so code that runs on the finish sees the thumbnail in memory.
        thumbnailsCached.append(path);
        if (auto it = decodesPending.find(path); it != decodesPending.end())
            it->second->finish();
    }

    std::map<QString, QStringList> known;
    std::map<QString, std::unique_ptr<PendingFuture<QStringList>>> scansPending;
    std::map<QString, std::unique_ptr<QPromise<void>>> decodesPending;
    QStringList thumbnailsCached;
    QStringList decoded;
    int scans = 0;
};

} // namespace mopsel::test
