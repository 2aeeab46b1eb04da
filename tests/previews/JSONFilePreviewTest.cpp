// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <atomic>

#include <QProgressBar>
#include <QSemaphore>
#include <QSignalSpy>
#include <QCoreApplication>
#include <QTest>

#include "PreviewFixture.h"
#include "UI/OverlayWindow/PreviewClipboard.h"
#include "UI/OverlayWindow/RichPreviews/JSONFilePreview.h"
#include "UI/OverlayWindow/RichPreviews/JSONTreeModel.h"
#include "UI/OverlayWindow/RichPreviews/JSONTreeView.h"
#include "support/FakePasteboard.h"

namespace mopsel {
namespace {

// Loads JSON files into a JSONFilePreview and checks which widgets it holds while the load runs
// and after it ends: a progress bar first, then either the tree or the text preview. The loader
// runs on the worker pool and its result comes back through the event loop, so a test opens the
// preview, waits for loadFinished and then searches its children. A test that needs a load to
// stall passes its own loader, held by a semaphore.
class JSONFilePreviewLoad : public test::PreviewFixture
{
protected:
    std::unique_ptr<JSONFilePreview> open(const QString &path,
                                          FileTextPreview::Loader loader = FileTextLoader::loadText)
    {
        auto preview = std::make_unique<JSONFilePreview>(
            path, JSONFilePreview::Context { m_workers.pool(), m_workspace, m_clipboard,
                                             std::move(loader) });
        preview->resize(500, 400);
        preview->show();
        return preview;
    }

    static bool waitForLoad(JSONFilePreview &preview)
    {
        // The spy sees only signals emitted after this line, so call this before the event loop
        // has run since open() or setPath(). A load that had already finished would cost the full
        // ten seconds and give false.
        QSignalSpy finished(&preview, &JSONFilePreview::loadFinished);
        return finished.wait(10'000);
    }

    // The summary of the tree's root row; empty when no tree is shown.
    static QString shownTree(const JSONFilePreview &preview)
    {
        const auto *tree = preview.findChild<JSONTreeView *>();
        if (!tree || tree->isHidden())
            return {};
        return tree->treeModel().index(0, 0).data().toString();
    }

    static bool showsText(const JSONFilePreview &preview)
    {
        return preview.findChild<FileTextPreview *>() != nullptr;
    }

    // Declared before m_clipboard, which is constructed from it: members are initialised in this
    // order and destroyed in reverse.
    test::FakePasteboard m_pasteboard;
    PreviewClipboard m_clipboard { m_pasteboard };
};

TEST_F(JSONFilePreviewLoad, ShowsABusyIndicatorThenTheTree)
{
    // Starts with no permits, so the loader blocks in its pool thread until release() and the
    // checks on the busy state cannot race with the load.
    QSemaphore gate;
    auto preview = open(write(QStringLiteral("a.json"), "{\"a\": [1, 2]}"),
                        [&gate](const QString &p) {
                            gate.acquire();
                            return FileTextLoader::loadText(p);
                        });
    EXPECT_NE(preview->findChild<QProgressBar *>(), nullptr);
    EXPECT_FALSE(preview->isLoaded());
    gate.release();
    ASSERT_TRUE(waitForLoad(*preview));
    EXPECT_EQ(shownTree(*preview), u"{ } 1 key");
    EXPECT_FALSE(showsText(*preview));
    EXPECT_EQ(preview->findChild<QProgressBar *>(), nullptr);
}

TEST_F(JSONFilePreviewLoad, FilesThatAreNotDocumentsGoToTheTextPreview)
{
    QByteArray longDocument = "[";
    // Grows from 1 byte in steps of 2 to 120,001; the ending makes it 120,003 bytes of well-formed
    // JSON, so this is not another syntax error.
    while (longDocument.size() < 120'000)
        longDocument += "1,";
    longDocument += "1]";
    struct Case
    {
        const char *name;
        QString path;
    };
    const Case cases[] = {
        { "lone number", write(QStringLiteral("n.json"), "42") },
        { "syntax error", write(QStringLiteral("e.json"), "{\"a\": }") },
        { "over 100,000 characters", write(QStringLiteral("l.json"), longDocument) },
        { "empty", write(QStringLiteral("empty.json"), {}) },
        { "unreadable", path(QStringLiteral("missing.json")) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto preview = open(c.path);
        ASSERT_TRUE(waitForLoad(*preview));
        // Loaded means that the load has ended, not that it gave a tree: root() is null in these
        // cases.
        EXPECT_TRUE(preview->isLoaded());
        EXPECT_FALSE(preview->root());
        EXPECT_TRUE(showsText(*preview));
        EXPECT_TRUE(shownTree(*preview).isEmpty());
    }
}

TEST_F(JSONFilePreviewLoad, AFastSwitchNeverShowsTheFirstFilesTree)
{
    const QString slow = write(QStringLiteral("slow.json"), "[1]");
    const QString fast = write(QStringLiteral("fast.json"), "[1, 2]");
    QSemaphore gate;
    std::atomic<bool> slowReturned = false;
    auto preview = open(slow, [&](const QString &p) {
        auto text = FileTextLoader::loadText(p);
        // Only the slow file waits, and it does so after reading its text, so a complete result is
        // ready to arrive late. The fast load needs another thread of the pool meanwhile.
        if (p == slow) {
            gate.acquire();
            slowReturned = true;
        }
        return text;
    });
    preview->setPath(fast);
    ASSERT_TRUE(waitForLoad(*preview));
    EXPECT_EQ(shownTree(*preview), u"[ ] 2 items");

    QSignalSpy finished(preview.get(), &JSONFilePreview::loadFinished);
    gate.release();
    // Blocks without running the event loop, so the late result is still undelivered when this
    // returns.
    m_workers.pool().waitForDone();
    ASSERT_TRUE(slowReturned);
    // The late result is handed over by posted events once its job has returned: delivered here,
    // it must not be taken up.
    for (int round = 0; round < 3; ++round)
        QCoreApplication::sendPostedEvents();
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(shownTree(*preview), u"[ ] 2 items");
    EXPECT_EQ(preview->path(), fast);
}

} // namespace
} // namespace mopsel
