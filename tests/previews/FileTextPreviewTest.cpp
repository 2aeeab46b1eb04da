// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>

#include <atomic>

#include <QLabel>
#include <QProgressBar>
#include <QSemaphore>
#include <QSignalSpy>
#include <QCoreApplication>
#include <QTest>

#include "Core/Localization/L10n.h"
#include "PreviewFixture.h"
#include "UI/OverlayWindow/FilePreviews/FileTextPreview.h"
#include "UI/OverlayWindow/FilePreviews/MDBlocksView.h"
#include "UI/OverlayWindow/FilePreviews/MarkdownRenderer.h"
#include "UI/OverlayWindow/FilePreviews/ReadOnlyTextView.h"
#include "support/TestSupport.h"

namespace mopsel {
namespace {

// Drives text and Markdown previews through loads that run on the worker pool and report back
// through the event loop. A test opens a preview, waits for loadFinished, and then compares the
// stored result with what the child widgets show. The loader can be replaced, and the tests about
// order hold it at a semaphore instead of relying on timing. Unless a loader is held like that,
// events must not be processed between starting a load and waiting for it, or the signal passes
// before the spy exists.
class FileTextPreviewLoad : public test::PreviewFixture
{
protected:
    // The failure test switches the interface to Chinese. Resetting it in the destructor also
    // covers a test that an assertion ended early.
    ~FileTextPreviewLoad() override { L10n::setLanguage(L10n::Language::en); }

    // The loader is called away from the test's thread, so whatever a replacement captures by
    // reference has to outlive its jobs.
    std::unique_ptr<FileTextPreview> open(const QString &path, bool isMarkdown,
                                          FileTextPreview::Loader loader = FileTextLoader::loadText)
    {
        auto preview = std::make_unique<FileTextPreview>(
            path, isMarkdown,
            FileTextPreview::Context { m_workers.pool(), m_workspace, std::move(loader) });
        preview->resize(600, 500);
        preview->show();
        return preview;
    }

    // The spy counts only signals emitted after its creation, so this is called once per load. It
    // gives false if ten seconds pass without one.
    static bool waitForLoad(FileTextPreview &preview)
    {
        QSignalSpy finished(&preview, &FileTextPreview::loadFinished);
        return finished.wait(10'000);
    }

    // A missing text view also gives an empty string, so an empty answer alone does not prove that
    // a view is there.
    static QString shownText(const FileTextPreview &preview)
    {
        const auto *view = preview.widget()->findChild<ReadOnlyTextView *>();
        return view ? view->document()->toPlainText() : QString();
    }

    static QStringList labels(const FileTextPreview &preview)
    {
        QStringList texts;
        for (const QLabel *label : preview.widget()->findChildren<QLabel *>())
            texts.append(label->text());
        return texts;
    }
};

// Gives null while there is no result and when the result holds Markdown blocks, so callers assert
// it first. The pointer leads into the preview's own result and is valid only as long as that
// stays in place.
const FileTextPreview::PlainText *plainOf(const FileTextPreview &preview)
{
    return preview.result() ? std::get_if<FileTextPreview::PlainText>(&preview.result()->content)
                            : nullptr;
}

// A preview is read-only: its text shows no caret, even with the keyboard's focus, and its bar is
// the previews' slim one, without the style's arrow buttons.
TEST_F(FileTextPreviewLoad, TheTextShowsNoCaretAndTheBarNoArrows)
{
    const QString file = m_dir.filePath(QStringLiteral("notes.txt"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray("a line of text\n").repeated(80));
    out.close();
    auto preview = open(file, false);
    ASSERT_TRUE(waitForLoad(*preview));
    auto *view = preview->widget()->findChild<ReadOnlyTextView *>();
    ASSERT_TRUE(view);
    view->setFocus();
    // A caret of width 0 stays invisible although the view was given the focus.
    EXPECT_EQ(view->cursorWidth(), 0);

    QScrollBar *bar = preview->verticalScrollBar();
    QStyleOptionSlider option;
    option.initFrom(bar);
    // The geometry is asked from the style directly, with a length of 400 in place of the bar's
    // own, so arrow buttons would have room if the style had any.
    option.rect = QRect(0, 0, bar->width(), 400);
    option.orientation = Qt::Vertical;
    option.maximum = 100;
    option.pageStep = 10;
    option.subControls = QStyle::SC_All;
    for (const QStyle::SubControl arrow : { QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine })
        EXPECT_TRUE(bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, arrow, bar).isEmpty());
    EXPECT_LE(bar->sizeHint().width(), 12);
}

TEST_F(FileTextPreviewLoad, HighlightsBelowTwentyThousandCharactersOnly)
{
    // "x = 42;" has a number for the highlighter; the padding makes the exact length.
    const auto code = [](qsizetype length) -> QString {
        // For 19,999 the division gives 2499 lines, or 19,992 characters, and 7 letters of
        // padding; for 20,000 it gives the same lines and 8 letters. The text is ASCII, so bytes
        // and characters agree.
        QString text = QStringLiteral("x = 42;\n").repeated((length - 1) / 8);
        return text + QString(length - text.size(), u'y');
    };
    for (const qsizetype length : { qsizetype(19'999), qsizetype(20'000) }) {
        SCOPED_TRACE(length);
        auto preview = open(write(QStringLiteral("code.log"), code(length).toUtf8()), false);
        ASSERT_TRUE(waitForLoad(*preview));
        const auto *plain = plainOf(*preview);
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(plain->text.size(), length);
        // One comparison checks both sides of the limit: highlights must exist at 19,999 and be
        // absent at 20,000.
        EXPECT_EQ(plain->highlights.isEmpty(), length == 20'000);
        EXPECT_EQ(shownText(*preview).size(), length);
        auto *view = preview->widget()->findChild<ReadOnlyTextView *>();
        EXPECT_EQ(view->document()->defaultFont().styleHint(), QFont::Monospace);
    }
}

TEST_F(FileTextPreviewLoad, ALongMarkdownFileIsRenderedFromItsBeginningWithANote)
{
    QString markdown = QStringLiteral("# Notes\n");
    while (markdown.size() < 150'000)
        markdown += QStringLiteral("line of *text* with a [link](https://example.com)\n");
    auto preview = open(write(QStringLiteral("long.md"), markdown.toUtf8()), true);
    ASSERT_TRUE(waitForLoad(*preview));
    ASSERT_TRUE(preview->result());
    EXPECT_TRUE(preview->result()->wasCut);
    const auto *blocks = std::get_if<QList<MDBlock>>(&preview->result()->content);
    ASSERT_NE(blocks, nullptr);
    ASSERT_EQ(blocks->size(), 1);
    // The text is cut before it is rendered. The cut falls 42 characters into a line, inside the
    // link's address, so the last line has to be rendered as the incomplete Markdown it has
    // become.
    EXPECT_TRUE(*blocks == MarkdownRenderer::renderBlocks(markdown.left(100'000)));
    EXPECT_NE(preview->widget()->findChild<MDBlocksView *>(), nullptr);
    EXPECT_TRUE(labels(*preview).contains(u"Showing the first 100,000 characters"));
}

TEST_F(FileTextPreviewLoad, EmptyFilesShowEmptyText)
{
    auto plain = open(write(QStringLiteral("empty.txt"), {}), false);
    ASSERT_TRUE(waitForLoad(*plain));
    ASSERT_NE(plainOf(*plain), nullptr);
    EXPECT_TRUE(plainOf(*plain)->text.isEmpty());
    EXPECT_TRUE(shownText(*plain).isEmpty());

    auto markdown = open(write(QStringLiteral("empty.md"), {}), true);
    ASSERT_TRUE(waitForLoad(*markdown));
    const auto *blocks = std::get_if<QList<MDBlock>>(&markdown->result()->content);
    ASSERT_NE(blocks, nullptr);
    // Empty Markdown still gives one block, whose text is a single line feed, and not an empty
    // list.
    ASSERT_EQ(blocks->size(), 1);
    EXPECT_EQ(blocks->first().text.text, u"\n");
    EXPECT_FALSE(markdown->result()->wasCut);
    // No label means that neither the note about a cut nor a failure message is shown.
    EXPECT_TRUE(labels(*markdown).isEmpty());
}

TEST_F(FileTextPreviewLoad, AFailedLoadSaysSoInTheInterfaceLanguage)
{
    const QString missing = path(QStringLiteral("missing.txt"));
    auto english = open(missing, false);
    // Has to be asked before the wait: events have not run yet, so the view still shows that it is
    // loading.
    EXPECT_NE(english->widget()->findChild<QProgressBar *>(), nullptr);
    ASSERT_TRUE(waitForLoad(*english));
    EXPECT_TRUE(english->hasFailed());
    EXPECT_EQ(labels(*english), QStringList { QStringLiteral("Couldn't read file content") });

    // Switched before the second preview is made; the first one's labels are not read again.
    L10n::setLanguage(L10n::Language::hant);
    // One byte over the size cap: the file exists and is readable, yet it ends in the same failure
    // as a missing one.
    auto chinese = open(write(QStringLiteral("huge.txt"), QByteArray(2'000'001, 'a')), false);
    ASSERT_TRUE(waitForLoad(*chinese));
    EXPECT_EQ(labels(*chinese), QStringList { QStringLiteral("讀不到檔案內容") });
}

TEST_F(FileTextPreviewLoad, AnotherPathKeepsTheOldContentUntilItsLoadEnds)
{
    const QString first = write(QStringLiteral("first.txt"), "first file");
    const QString second = write(QStringLiteral("second.txt"), "second file");
    const QString missing = path(QStringLiteral("gone.txt"));
    // Starts without permits, so a load of any path but the first blocks until a release. Each of
    // the two later loads needs a release of its own.
    QSemaphore gate;
    auto preview = open(first, false, [&gate, first](const QString &p) {
        if (p != first)
            gate.acquire();
        return FileTextLoader::loadText(p);
    });
    ASSERT_TRUE(waitForLoad(*preview));
    EXPECT_EQ(shownText(*preview), u"first file");

    preview->setPath(second, false);
    // The load is held at the gate, and what the path's change posted is handled before the
    // marker: nothing replaces the content meanwhile.
    ASSERT_TRUE(test::passMarker(*preview));
    EXPECT_EQ(shownText(*preview), u"first file");
    gate.release();
    ASSERT_TRUE(waitForLoad(*preview));
    EXPECT_EQ(shownText(*preview), u"second file");

    // An unreadable file sets the failure, but the shown content stays.
    preview->setPath(missing, false);
    gate.release();
    ASSERT_TRUE(waitForLoad(*preview));
    // The failure flag belongs to the latest path while the text on show belongs to the one
    // before, so hasFailed does not mean that the view is empty.
    EXPECT_TRUE(preview->hasFailed());
    EXPECT_EQ(shownText(*preview), u"second file");
}

TEST_F(FileTextPreviewLoad, ALateResultForAnEarlierPathIsDropped)
{
    const QString slow = write(QStringLiteral("slow.txt"), "slow file");
    const QString fast = write(QStringLiteral("fast.txt"), "fast file");
    QSemaphore gate;
    // Atomic because a worker thread writes it and the test's thread reads it.
    std::atomic<bool> slowReturned = false;
    auto preview = open(slow, false, [&](const QString &p) {
        if (p == slow) {
            gate.acquire();
            auto text = FileTextLoader::loadText(p);
            // Set after the file has been read, so the assertion below proves that the slow job
            // really had a result to deliver.
            slowReturned = true;
            return text;
        }
        return FileTextLoader::loadText(p);
    });
    // The slow job stays at the gate meanwhile, so the fast load needs another thread of the pool
    // to finish.
    preview->setPath(fast, false);
    ASSERT_TRUE(waitForLoad(*preview));
    EXPECT_EQ(shownText(*preview), u"fast file");

    // Made after the fast load has ended, so its count covers only what the late result might
    // trigger.
    QSignalSpy finished(preview.get(), &FileTextPreview::loadFinished);
    gate.release();
    // Blocks without running this thread's events: the late result is complete but not yet
    // delivered when the flag is checked.
    m_workers.pool().waitForDone();
    ASSERT_TRUE(slowReturned);
    // The late result is handed over by posted events once its job has returned: delivered here,
    // it must not be taken up.
    for (int round = 0; round < 3; ++round)
        QCoreApplication::sendPostedEvents();
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(shownText(*preview), u"fast file");
}

} // namespace
} // namespace mopsel
