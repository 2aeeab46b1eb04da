// SPDX-License-Identifier: GPL-3.0-or-later
// Writing items to the clipboard, the readable names of images, and the one-shot transform.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "Core/Localization/L10n.h"
#include "Core/Model/ContentHasher.h"
#include "Core/Model/HeldContent.h"
#include "Core/Model/ItemPreview.h"
#include "Core/Monitor/ClipboardMonitor.h"
#include "Core/Panel/EditFlow.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Store/ChineseScriptTransform.h"
#include "Core/Store/ClipboardWriter.h"
#include "Core/Store/DragTemp.h"
#include "Core/Store/PrivateTemp.h"
#include "StoreFixture.h"
#include "support/FakeSecureInput.h"
#include "support/FakeWindowSystem.h"
#include "support/LogCapture.h"

namespace mopsel::test {
namespace {

const QString Plain = PasteboardType::PlainTextUtf8;
const QString Rtf = PasteboardType::Rtf;
const QString Png = PasteboardType::Png;
const QString UriList = PasteboardType::UriList;
const QString Gnome = PasteboardType::GnomeCopiedFiles;

const QByteArray BoldRtf = "{\\rtf1\\ansi {\\b Bold} line\\par second}";

class StorePasteboard : public StoreFixture
{
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        L10n::setLanguage(L10n::Language::en);
        makeStore();
    }

    QStringList types() const
    {
        QStringList list;
        for (const auto &format : m_pasteboard.content().formats)
            list.append(format.first);
        return list;
    }
    QString plainText() const
    {
        return QString::fromUtf8(m_pasteboard.content().value(Plain).value_or(QByteArray()));
    }
    QList<QUrl> uris() const
    {
        QList<QUrl> urls;
        const QByteArray list = m_pasteboard.content().value(UriList).value_or(QByteArray());
        for (const QByteArray &line : list.split('\n')) {
            if (!line.trimmed().isEmpty())
                urls.append(QUrl::fromEncoded(line.trimmed()));
        }
        return urls;
    }
    std::optional<QString> toast() const { return store().ui().toastMessage(); }
    ClipboardItem fileItem(const QStringList &paths)
    {
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls.append(QUrl::fromLocalFile(path));
        return addUser(CapturedContent::fileURLs(urls));
    }
    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static QString dragFolder()
    {
        return PrivateTemp::rootPath().value() + QStringLiteral("/Mopsel-Drag");
    }
};

TEST_F(StorePasteboard, FlavoursOfEachItemType)
{
    const ClipboardItem text = addUser(CapturedContent::text(QStringLiteral("hello")));
    const ClipboardItem link
        = addUser(CapturedContent::text(QStringLiteral("https://example.com")));
    const ClipboardItem rich = addUser(CapturedContent::rtf(BoldRtf, QStringLiteral("Bold line")));
    const ClipboardItem image = addUser(CapturedContent::image(png(10, 20)));
    const QString a = writeFile(QStringLiteral("docs/a.txt"), "a");
    const QString b = writeFile(QStringLiteral("docs/b c.txt"), "b");
    const ClipboardItem files = fileItem({ a, b });
    const QString photo = writeFile(QStringLiteral("docs/photo.png"), png(3, 3));
    const ClipboardItem photoFile = fileItem({ photo });

    struct Case
    {
        const char *name;
        ClipboardItem item;
        ClipboardStore::WriteOptions options;
        QStringList types;
    };
    const QList<Case> cases {
        { "text", text, {}, { Plain } },
        { "link", link, {}, { Plain } },
        { "rich text", rich, {}, { Rtf, Plain } },
        { "rich text as plain", rich, { .plainText = true }, { Plain } },
        { "image", image, {}, { Png, UriList, Gnome, Plain } },
        { "files", files, {}, { UriList, Gnome, Plain } },
        { "single image file", photoFile, {}, { UriList, Gnome, Plain } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store().writeToPasteboard(c.item, c.options), ClipboardStore::WriteStatus::full);
        EXPECT_EQ(types(), c.types);
    }
    EXPECT_EQ(m_writes, int(cases.size()));

    store().writeToPasteboard(rich);
    EXPECT_EQ(m_pasteboard.content().value(Rtf), BoldRtf);
    EXPECT_EQ(plainText(), QStringLiteral("Bold line\nsecond"));

    store().writeToPasteboard(image);
    ASSERT_EQ(uris().size(), 1);
    const QString readable = uris()[0].toLocalFile();
    EXPECT_EQ(QFileInfo(readable).absolutePath(), dragFolder());
    EXPECT_TRUE(QFileInfo(readable).fileName().startsWith(QStringLiteral("Mopsel ")));
    EXPECT_EQ(plainText(), ClipboardWriter::shellEscaped(readable));
    EXPECT_EQ(m_pasteboard.content().value(Png), png(10, 20));
    EXPECT_EQ(m_pasteboard.content().value(Gnome),
              "copy\n" + QUrl::fromLocalFile(readable).toEncoded());

    store().writeToPasteboard(files);
    EXPECT_EQ(uris(), (QList<QUrl> { QUrl::fromLocalFile(a), QUrl::fromLocalFile(b) }));
    EXPECT_EQ(plainText(), a + QStringLiteral(" '") + b + QLatin1Char('\''));

    // A single image file leaves under a readable name, without image data.
    store().writeToPasteboard(photoFile);
    ASSERT_EQ(uris().size(), 1);
    EXPECT_EQ(QFileInfo(uris()[0].toLocalFile()).absolutePath(), dragFolder());
}

TEST_F(StorePasteboard, BumpMovesTheItemUpAndEveryWriteTellsTheMonitor)
{
    const ClipboardItem first = addUser(CapturedContent::text(QStringLiteral("first")));
    addUser(CapturedContent::text(QStringLiteral("second")));

    FakeWindowSystem windows;
    FakeSecureInput secure;
    ClipboardMonitor monitor(m_pasteboard, windows, secure, *m_settings, m_pending);
    int captured = 0;
    monitor.setOnCapture([&](const CapturedContent &, const std::optional<AppIdentity> &) {
        ++captured;
        return true;
    });
    QObject::connect(&store(), &ClipboardStore::pasteboardWritten, &monitor,
                     &ClipboardMonitor::resync);

    store().writeToPasteboard(first, { .bump = true });
    EXPECT_EQ(store().history().items().first().id, first.id);
    monitor.tick();
    EXPECT_EQ(captured, 0);
    // A copy in another program afterwards is captured as usual.
    m_pasteboard.copyText(QStringLiteral("elsewhere"));
    monitor.tick();
    EXPECT_EQ(captured, 1);
}

// The list holds none of a plain text's words, however it came in (a copy, a load at the next
// start) and however short: its memory follows the cards shown, not the texts. What a card or a
// row shows and looks at is read from the database, and a paste or copy gives the whole.
TEST_F(StorePasteboard, APlainTextIsHeldAsNoneOfItsWordsAndGivenAwayWhole)
{
    struct Case
    {
        const char *name;
        QString text;
    };
    const QList<Case> cases {
        { "one letter", QStringLiteral("a") },
        { "a short note", QStringLiteral("a short note") },
        { "a page of notes", QStringLiteral("a line of notes on the page\n").repeated(80) },
        { "Chinese", QStringLiteral("剪貼簿的歷史紀錄，").repeated(200) },
        { "white space in front",
          QStringLiteral("\n    ") + QStringLiteral("words ").repeated(400) },
    };
    QList<ItemId> ids;
    for (const Case &c : cases)
        ids.append(addUser(CapturedContent::text(c.text)).id);
    const auto expectHeld = [&](const char *when) {
        for (qsizetype i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(std::string(when) + ": " + cases.at(i).name);
            const QString &whole = cases.at(i).text;
            const std::optional<ClipboardItem> item = store().history().item(ids.at(i));
            ASSERT_TRUE(item);
            EXPECT_TRUE(item->contentIsHead);
            EXPECT_TRUE(item->content.isEmpty());
            EXPECT_TRUE(item->preview.isEmpty());

            const ClipboardItem looked = *store().lookedAtItem(*item, HeldContent::lookedAtBytes);
            EXPECT_EQ(looked.content, whole);
            EXPECT_EQ(looked.preview, ItemPreview::text(whole));
            const ClipboardItem shown = store().withStoredPreview(*item);
            EXPECT_EQ(shown.preview, ItemPreview::text(whole));
            EXPECT_TRUE(shown.content.isEmpty());
            const ClipboardItem full = *store().fullItem(*item);
            EXPECT_FALSE(full.contentIsHead);
            EXPECT_EQ(full.content, whole);
            EXPECT_EQ(full.preview, ItemPreview::text(whole));
            // A bound is a start of the stored bytes, cut before a character.
            const QByteArray start = store().lookedAtItem(*item, 1001)->content.toUtf8();
            EXPECT_EQ(start, HeldContent::head(whole.toUtf8(), 1001).toByteArray());

            m_pasteboard.copyText(QStringLiteral("elsewhere"));
            EXPECT_EQ(store().writeToPasteboard(*item), ClipboardStore::WriteStatus::full);
            EXPECT_EQ(plainText(), whole);
            m_pasteboard.copyText(QStringLiteral("elsewhere"));
            EXPECT_EQ(store().writeToPasteboard(*item, { .plainText = true }),
                      ClipboardStore::WriteStatus::full);
            EXPECT_EQ(plainText(), whole);
        }
        // Read together, as the cards of a frame are, in another order: each as read alone.
        QList<ClipboardItem> held;
        for (auto id = ids.crbegin(); id != ids.crend(); ++id)
            held.append(*store().history().item(*id));
        const QList<std::optional<ClipboardItem>> together = store().lookedAtItems(held, 1001);
        ASSERT_EQ(together.size(), held.size());
        for (qsizetype i = 0; i < held.size(); ++i) {
            SCOPED_TRACE(std::string(when) + ": together " + std::to_string(i));
            const ClipboardItem alone = *store().lookedAtItem(held.at(i), 1001);
            ASSERT_TRUE(together.at(i));
            EXPECT_EQ(together.at(i)->id, held.at(i).id);
            EXPECT_EQ(together.at(i)->content, alone.content);
            EXPECT_EQ(together.at(i)->preview, alone.preview);
            EXPECT_EQ(together.at(i)->contentIsHead, alone.contentIsHead);
        }
        // Given away together, each whole, in the order given.
        QStringList wholes;
        for (const Case &c : cases)
            wholes.append(c.text);
        QList<ClipboardItem> inOrder;
        for (const ItemId id : ids)
            inOrder.append(*store().history().item(id));
        store().writeToPasteboard(inOrder);
        EXPECT_EQ(plainText(), wholes.join(u'\n'));
    };
    expectHeld("captured");
    destroyStore();
    makeStore();
    expectHeld("loaded");

    // A link holds its address whole, once when it is its own preview.
    const ClipboardItem link
        = addUser(CapturedContent::text(QStringLiteral("https://example.org/notes")));
    EXPECT_FALSE(link.contentIsHead);
    EXPECT_EQ(link.content, QStringLiteral("https://example.org/notes"));
    EXPECT_EQ(link.content.utf8Bytes().constData(), link.preview.utf8Bytes().constData());
}

// Issue 103: since the list holds none of a plain text's words, every fallback to what it holds
// gave an empty text away: a copy put an empty string on the clipboard and reported success, the
// editor opened empty, so that a save would have replaced the stored text. A text that cannot be
// read (here the storage is closed, as for a restore's swap) is refused with a message and
// nothing is written; once it can be read again, it is given away whole.
TEST_F(StorePasteboard, AStoredTextThatCannotBeReadIsRefusedAndNothingIsWritten)
{
    const QString whole = QStringLiteral("第一行 first line\n第二行 second line\n").repeated(40);
    const ClipboardItem note = addUser(CapturedContent::text(whole));
    const ClipboardItem link
        = addUser(CapturedContent::text(QStringLiteral("https://example.org")));
    ASSERT_TRUE(note.contentIsHead);
    m_pasteboard.copyText(QStringLiteral("elsewhere"));
    const QString copyRefused
        = QStringLiteral("The item's text could not be read: nothing was put on the clipboard");
    struct Case
    {
        const char *name;
        std::function<ClipboardStore::WriteStatus()> act;
        ClipboardStore::WriteStatus status;
        QString toast;
    };
    const QList<Case> cases {
        { "a paste or copy", [&] { return store().writeToPasteboard(note, { .bump = true }); },
          ClipboardStore::WriteStatus::unreadable, copyRefused },
        { "a copy of two cards",
          [&] {
              return store().writeToPasteboard({ link, note }, { .bump = true });
          },
          ClipboardStore::WriteStatus::unreadable, copyRefused },
        { "the editor",
          [&] {
              store().editText(note);
              return ClipboardStore::WriteStatus::nothing;
          },
          ClipboardStore::WriteStatus::nothing,
          QStringLiteral("The item's text could not be read: it was not opened for editing") },
    };
    m_storage->close();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store().ui().showToast(QString());
        const int writes = m_pasteboard.writes();
        EXPECT_EQ(c.act(), c.status);
        EXPECT_EQ(toast(), c.toast);
        EXPECT_EQ(m_pasteboard.writes(), writes);
        EXPECT_EQ(plainText(), QStringLiteral("elsewhere"));
        EXPECT_FALSE(store().edit().editingItem());
    }
    EXPECT_FALSE(store().fullItem(note));
    EXPECT_EQ(store().fullItem(link), link);
    const QList<std::optional<ClipboardItem>> looked
        = store().lookedAtItems({ link, note }, HeldContent::lookedAtBytes);
    ASSERT_EQ(looked.size(), 2);
    EXPECT_EQ(looked.at(0), link);
    EXPECT_FALSE(looked.at(1));

    m_storage->reopen();
    std::optional<ClipboardStore::WriteStatus> finished;
    EXPECT_EQ(store().writeToPasteboard(
                  note, { .finished = [&](ClipboardStore::WriteStatus s) { finished = s; } }),
              ClipboardStore::WriteStatus::full);
    EXPECT_EQ(finished, ClipboardStore::WriteStatus::full);
    EXPECT_EQ(plainText(), whole);
    store().editText(note);
    ASSERT_TRUE(store().edit().editingItem());
    EXPECT_EQ(store().edit().editingItem()->content, whole);
}

// A text longer than the store reads on the spot is read on a worker: the write waits for it,
// then puts every byte on the clipboard, unless another write of the store or another program's
// copy came first, which a late write must never replace.
TEST_F(StorePasteboard, ALongTextIsReadAwayFromTheInterfaceAndWrittenUnlessSomethingNewerCame)
{
    const QString whole = QStringLiteral("第 1 行：日誌 line of a log\n").repeated(40000);
    const ClipboardItem log = addUser(CapturedContent::text(whole));
    const ClipboardItem shortNote = addUser(CapturedContent::text(QStringLiteral("short")));
    store().wholeTexts().setLimits({ .offThreadBytes = 4096, .editableBytes = 2 * 1024 * 1024 });
    const auto writeLog = [&](std::optional<ClipboardStore::WriteStatus> &finished) {
        return store().writeToPasteboard(
            log,
            { .bump = true, .finished = [&](ClipboardStore::WriteStatus s) { finished = s; } });
    };

    std::optional<ClipboardStore::WriteStatus> finished;
    const int writes = m_pasteboard.writes();
    EXPECT_EQ(writeLog(finished), ClipboardStore::WriteStatus::pending);
    EXPECT_EQ(m_pasteboard.writes(), writes);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.has_value(); }, 10000));
    EXPECT_EQ(finished, ClipboardStore::WriteStatus::full);
    EXPECT_EQ(plainText(), whole);
    EXPECT_EQ(store().history().items().first().id, log.id);

    struct Case
    {
        const char *name;
        std::function<void()> newer;
        QString onClipboard;
    };
    const QList<Case> cases {
        { "a newer write of the store", [&] { store().writeToPasteboard(shortNote); },
          QStringLiteral("short") },
        { "another program's copy", [&] { m_pasteboard.copyText(QStringLiteral("elsewhere")); },
          QStringLiteral("elsewhere") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        finished.reset();
        EXPECT_EQ(writeLog(finished), ClipboardStore::WriteStatus::pending);
        c.newer();
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.has_value(); }, 10000));
        EXPECT_EQ(finished, ClipboardStore::WriteStatus::nothing);
        EXPECT_EQ(plainText(), c.onClipboard);
    }

    // The editor opens it whole once read, and refuses what is longer than it takes.
    store().editText(log);
    ASSERT_TRUE(QTest::qWaitFor([&] { return store().edit().editingItem().has_value(); }, 10000));
    EXPECT_EQ(store().edit().editingItem()->content, whole);
    store().edit().setEditingItem(std::nullopt);
    store().wholeTexts().setLimits({ .offThreadBytes = 4096, .editableBytes = 1024 * 1024 });
    store().editText(log);
    QCoreApplication::processEvents();
    EXPECT_FALSE(store().edit().editingItem());
    EXPECT_EQ(toast(),
              QStringLiteral("This text is too long to edit: 1.3 MB (the editor opens "
                             "texts up to 1.0 MB)"));
}

TEST_F(StorePasteboard, MergedTextImageAndTwoFiles)
{
    const ClipboardItem text = addUser(CapturedContent::text(QStringLiteral("note")));
    const ClipboardItem image = addUser(CapturedContent::image(png(4, 4)));
    const QString a = writeFile(QStringLiteral("x/one.txt"), "1");
    const QString b = writeFile(QStringLiteral("x/two's.txt"), "2");
    const ClipboardItem files = fileItem({ a, b });

    EXPECT_EQ(store().writeToPasteboard({ text, image, files }, { .bump = true }),
              ClipboardStore::WriteStatus::full);
    const QList<QUrl> urls = uris();
    ASSERT_EQ(urls.size(), 3);
    EXPECT_EQ(QFileInfo(urls[0].toLocalFile()).absolutePath(), dragFolder());
    EXPECT_EQ(urls[1], QUrl::fromLocalFile(a));
    EXPECT_EQ(urls[2], QUrl::fromLocalFile(b));
    EXPECT_EQ(
        plainText().split(QLatin1Char('\n')),
        (QStringList { QStringLiteral("note"), ClipboardWriter::shellEscaped(urls[0].toLocalFile()),
                       a + QStringLiteral(" '") + QFileInfo(b).absolutePath()
                           + QStringLiteral("/two'\\''s.txt'") }));
    EXPECT_FALSE(m_pasteboard.content().value(Png));
    EXPECT_FALSE(toast());

    // The first item ends on top, the others follow in list order.
    const QList<ClipboardItem> &items = store().history().items();
    EXPECT_EQ(items[0].id, text.id);
    EXPECT_EQ(items[1].id, image.id);
    EXPECT_EQ(items[2].id, files.id);
}

TEST_F(StorePasteboard, OneItemListIsTheSingleWriteAndEmptyListDoesNothing)
{
    const auto upper = [](const QString &t) { return t.toUpper(); };
    const ClipboardItem rich = addUser(CapturedContent::rtf(BoldRtf, QStringLiteral("Bold")));
    const int before = m_pasteboard.writes();
    EXPECT_EQ(store().writeToPasteboard(QList<ClipboardItem>(), { .transform = upper }),
              ClipboardStore::WriteStatus::nothing);
    EXPECT_EQ(m_pasteboard.writes(), before);
    EXPECT_EQ(m_writes, 0);

    store().writeToPasteboard(QList<ClipboardItem> { rich });
    EXPECT_EQ(types(), (QStringList { Rtf, Plain }));
    // A one-item list passes its transform on to the single write.
    store().writeToPasteboard(QList<ClipboardItem> { rich }, { .transform = upper });
    EXPECT_EQ(plainText(), QStringLiteral("BOLD LINE\nSECOND"));
}

TEST_F(StorePasteboard, ShellQuoting)
{
    struct Case
    {
        const char *name;
        QString path;
        QString expected;
    };
    const QList<Case> cases {
        { "empty", QString(), QString() },
        { "plain", QStringLiteral("/home/u/a-b_c.d+e@f%g:h=i"),
          QStringLiteral("/home/u/a-b_c.d+e@f%g:h=i") },
        { "letters of other scripts", QStringLiteral("/tmp/照片/café/αβ/٣"),
          QStringLiteral("/tmp/照片/café/αβ/٣") },
        { "combining mark", QStringLiteral("/tmp/e\u0301"), QStringLiteral("/tmp/e\u0301") },
        { "space", QStringLiteral("/tmp/my file"), QStringLiteral("'/tmp/my file'") },
        { "single quote", QStringLiteral("/tmp/it's"), QStringLiteral("'/tmp/it'\\''s'") },
        { "dollar and backtick", QStringLiteral("/tmp/$(rm)`x`"),
          QStringLiteral("'/tmp/$(rm)`x`'") },
        { "newline", QStringLiteral("/tmp/a\nb"), QStringLiteral("'/tmp/a\nb'") },
        { "emoji", QStringLiteral("/tmp/😀"), QStringLiteral("'/tmp/😀'") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClipboardWriter::shellEscaped(c.path), c.expected);
    }
}

// Regression: the transform once waited on the store for the next write, whatever it was, so a
// paste dropped before its write left it armed for a later, unrelated copy.
TEST_F(StorePasteboard, TransformServesOnlyTheWriteGivenIt)
{
    const auto upper = [](const QString &t) { return t.toUpper(); };
    const ClipboardItem text = addUser(CapturedContent::text(QStringLiteral("quiet")));
    const ClipboardItem image = addUser(CapturedContent::image(png(2, 2)));

    store().writeToPasteboard(text, { .transform = upper });
    EXPECT_EQ(plainText(), QStringLiteral("QUIET"));
    store().writeToPasteboard(text);
    EXPECT_EQ(plainText(), QStringLiteral("quiet"));

    // An image write has no text of its own to change.
    store().writeToPasteboard(image, { .transform = upper });
    EXPECT_TRUE(plainText().contains(QStringLiteral("Mopsel ")));

    // Rich text with a transform goes out as transformed plain text only.
    const ClipboardItem rich = addUser(CapturedContent::rtf(BoldRtf, QStringLiteral("Bold")));
    store().writeToPasteboard(rich, { .transform = upper });
    EXPECT_EQ(types(), QStringList { Plain });
    EXPECT_EQ(plainText(), QStringLiteral("BOLD LINE\nSECOND"));
}

// Regression: the transform of a merged write once ran over the joined text, so converting to
// Simplified Chinese rewrote the file paths and fallback texts too, and pasted paths that do not
// exist.
TEST_F(StorePasteboard, MergedTransformLeavesPathsAndFallbacksAlone)
{
    const QString folder = writeFile(QStringLiteral("開發/readme.txt"), "x");
    const ClipboardItem files = fileItem({ folder });
    const ClipboardItem text = addUser(CapturedContent::text(QStringLiteral("開發")));
    const ClipboardItem rich = addUser(
        CapturedContent::rtf("{\\rtf1\\ansi\\uc1 \\u38283?\\u30332?}", QStringLiteral("開發")));
    ClipboardItem gone = addUser(CapturedContent::image(png(5, 5)));
    QFile::remove(gone.content);
    store().history().updateItem(
        gone.id, [](ClipboardItem &item) { item.preview = QStringLiteral("開發"); });
    gone.preview = QStringLiteral("開發");

    EXPECT_EQ(store().writeToPasteboard({ text, rich, files, gone },
                                        { .transform = ChineseScriptTransform::transform(
                                              ChineseScriptTransform::Target::simplified) }),
              ClipboardStore::WriteStatus::fallback);
    EXPECT_EQ(plainText().split(QLatin1Char('\n')),
              (QStringList { QStringLiteral("开发"), QStringLiteral("开发"),
                             ClipboardWriter::shellEscaped(folder), QStringLiteral("開發") }));
    EXPECT_EQ(uris(), QList<QUrl> { QUrl::fromLocalFile(folder) });
    EXPECT_EQ(toast(), QStringLiteral("Some original files are missing"));
}

TEST_F(StorePasteboard, ChineseTransforms)
{
    using namespace ChineseScriptTransform;
    EXPECT_EQ(convert(QStringLiteral("开发软件"), Target::traditional), QStringLiteral("開發軟件"));
    EXPECT_EQ(convert(QStringLiteral("開發軟體"), Target::simplified), QStringLiteral("开发软体"));
    EXPECT_EQ(convert(QStringLiteral("plain"), Target::simplified), QStringLiteral("plain"));
}

TEST_F(StorePasteboard, MissingAttachmentsWriteTheirFallbackAndSaySo)
{
    ClipboardItem image = addUser(CapturedContent::image(png(6, 6)));
    ClipboardItem rich = addUser(CapturedContent::rtf(BoldRtf, QStringLiteral("Bold")));
    const ClipboardItem files = fileItem({ writeFile(QStringLiteral("gone.txt"), "x") });
    QFile::remove(image.content);
    QFile::remove(rich.content);
    QFile::remove(files.content);

    EXPECT_EQ(store().writeToPasteboard(image, { .bump = true }),
              ClipboardStore::WriteStatus::fallback);
    EXPECT_EQ(types(), QStringList { Plain });
    EXPECT_EQ(plainText(), image.preview);
    EXPECT_EQ(toast(), QStringLiteral("Original image file is missing"));
    EXPECT_EQ(store().history().items().first().id, image.id);

    EXPECT_EQ(store().writeToPasteboard(rich), ClipboardStore::WriteStatus::fallback);
    EXPECT_EQ(plainText(), QStringLiteral("Bold"));
    EXPECT_EQ(toast(), QStringLiteral("Original content file is missing"));

    EXPECT_EQ(store().writeToPasteboard(files), ClipboardStore::WriteStatus::fallback);
    EXPECT_EQ(plainText(), files.content);
    EXPECT_EQ(toast(), QStringLiteral("Original file is missing"));

    // No preview to stand in: the clipboard is left empty, and the bump and callback still run.
    image.preview = ItemText();
    const int writes = m_writes;
    store().writeToPasteboard(rich, {});
    EXPECT_EQ(store().writeToPasteboard(image, { .bump = true }),
              ClipboardStore::WriteStatus::nothing);
    EXPECT_TRUE(m_pasteboard.content().isEmpty());
    EXPECT_EQ(m_writes, writes + 2);
    EXPECT_EQ(store().history().items().first().id, image.id);
}

TEST_F(StorePasteboard, FileItemWithSomeFilesGoneWritesTheRest)
{
    const QString kept = writeFile(QStringLiteral("kept.txt"), "k");
    const QString lost = writeFile(QStringLiteral("lost.txt"), "l");
    const ClipboardItem files = fileItem({ kept, lost });
    QFile::remove(lost);
    EXPECT_EQ(store().writeToPasteboard(files), ClipboardStore::WriteStatus::full);
    EXPECT_EQ(uris(), QList<QUrl> { QUrl::fromLocalFile(kept) });
    EXPECT_EQ(plainText(), kept);
    EXPECT_FALSE(toast());
}

TEST_F(StorePasteboard, UnparsableRtfGoesOutWithAnEmptyPlainText)
{
    const ClipboardItem rich = addUser(CapturedContent::rtf("{\\rtf1 ok}", QStringLiteral("ok")));
    QFile file(rich.content);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("not rich text at all");
    file.close();
    EXPECT_EQ(store().writeToPasteboard(rich), ClipboardStore::WriteStatus::full);
    EXPECT_EQ(m_pasteboard.content().value(Rtf), QByteArray("not rich text at all"));
    EXPECT_EQ(m_pasteboard.content().value(Plain), QByteArray());
}

// Regression: writing an item read whatever file its row named, unchecked and uncapped, so a
// damaged or restored database could put a private key of the user on the clipboard.
TEST_F(StorePasteboard, RowNamingAFileOutsideTheAttachmentFolderPutsNothingOnTheClipboard)
{
    const QByteArray secret = "-----BEGIN OPENSSH PRIVATE KEY-----";
    const QString key = writeFile(QStringLiteral("home/.ssh/id_ed25519"), secret);
    const ItemId foreignImage = m_storage->insert({ .type = ItemType::image,
                                                    .content = key,
                                                    .preview = QStringLiteral("Image"),
                                                    .hash = QStringLiteral("a"),
                                                    .createdAt = 100.0,
                                                    .appBundleID = {},
                                                    .appName = {} });
    const ItemId foreignRich = m_storage->insert({ .type = ItemType::rtf,
                                                   .content = key,
                                                   .preview = QStringLiteral("Rich"),
                                                   .hash = QStringLiteral("b"),
                                                   .createdAt = 101.0,
                                                   .appBundleID = {},
                                                   .appName = {} });
    destroyStore();
    makeStore();
    m_pasteboard.copyText(QStringLiteral("before"));

    for (const ItemId id : { foreignImage, foreignRich }) {
        SCOPED_TRACE(id.value);
        const test::LogCapture log("mopsel.clipboard");
        const int writes = m_pasteboard.writes();
        EXPECT_EQ(store().writeToPasteboard(*liveItem(id)), ClipboardStore::WriteStatus::nothing);
        EXPECT_EQ(m_pasteboard.writes(), writes);
        EXPECT_EQ(plainText(), QStringLiteral("before"));
        EXPECT_EQ(log.lines().size(), 1);
    }

    // Among other items, the foreign rows contribute neither the file nor its bytes.
    const ClipboardItem note = addUser(CapturedContent::text(QStringLiteral("note")));
    store().writeToPasteboard({ note, *liveItem(foreignImage), *liveItem(foreignRich) });
    EXPECT_TRUE(uris().isEmpty());
    for (const auto &format : m_pasteboard.content().formats)
        EXPECT_FALSE(format.second.contains(secret)) << format.first.toStdString();
}

TEST_F(StorePasteboard, ReadableNameIsPrivateAndReusedWhileNothingChanged)
{
    const ClipboardItem image = addUser(CapturedContent::image(png(7, 7)));
    const QString first = DragTemp::prettyDragPath(image);
    ASSERT_NE(first, image.content);
    EXPECT_TRUE(first.startsWith(m_dir.path()));
    struct stat folder = {};
    ASSERT_EQ(::stat(QFile::encodeName(dragFolder()).constData(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    // A copy even on the attachment's own file system, with the attachment's time and a mode of
    // its own.
    struct stat source = {};
    struct stat copy = {};
    ::stat(QFile::encodeName(image.content).constData(), &source);
    ::stat(QFile::encodeName(first).constData(), &copy);
    EXPECT_NE(source.st_ino, copy.st_ino);
    EXPECT_EQ(copy.st_mtim.tv_sec, source.st_mtim.tv_sec);
    EXPECT_EQ(copy.st_mtim.tv_nsec, source.st_mtim.tv_nsec);
    EXPECT_EQ(copy.st_mode & 07777, 0600u);
    EXPECT_EQ(DragTemp::prettyDragPath(image), first);

    // Writing into the readable file leaves the attachment alone and makes the next request
    // copy again, under the next free name of the same second or a new stamp.
    const QByteArray stored = readAll(image.content);
    {
        QFile dropped(first);
        ASSERT_TRUE(dropped.open(QIODevice::Append));
        dropped.write("scribbled by the receiver");
    }
    EXPECT_EQ(readAll(image.content), stored);
    EXPECT_EQ(ContentHasher::hash(CapturedContent::image(stored)), liveItem(image.id)->hash);
    const QString changed = DragTemp::prettyDragPath(image);
    EXPECT_NE(changed, first);
    EXPECT_EQ(readAll(changed), stored);

    // The folder was removed (as at launch): a new readable file is made.
    DragTemp::cleanupDragTemp();
    EXPECT_FALSE(QFileInfo::exists(first));
    const QString again = DragTemp::prettyDragPath(image);
    EXPECT_TRUE(QFileInfo::exists(again));

    // An image that cannot be copied has no readable path: its attachment never stands in.
    ClipboardItem missing = image;
    missing.content = m_dir.filePath(QStringLiteral("nowhere.png"));
    EXPECT_EQ(DragTemp::prettyDragPath(missing), QString());
}

// A temporary folder on a file system of its own (/dev/shm), so that no hard link reaches it
// from the attachments and the readable name of an image needs a copy.
class StorePasteboardCopies : public StorePasteboard
{
protected:
    void SetUp() override
    {
        StorePasteboard::SetUp();
        if (!m_elsewhere.isValid() || !onDifferentFileSystems(m_elsewhere.path(), m_dir.path()))
            GTEST_SKIP() << "needs /dev/shm on a file system of its own";
        m_runtime = std::make_unique<EnvGuard>("XDG_RUNTIME_DIR", m_elsewhere.path().toUtf8());
    }
    void TearDown() override
    {
        destroyStore();
        m_runtime.reset();
        StorePasteboard::TearDown();
    }
    bool waitUntilReleased()
    {
        return QTest::qWaitFor([this] { return m_pasteboard.heldTypes().isEmpty(); }, 10000);
    }

    QTemporaryDir m_elsewhere { QStringLiteral("/dev/shm/mopsel-test-XXXXXX") };
    std::unique_ptr<EnvGuard> m_runtime;
};

// A copy of an attachment, made where no link is possible, is made off the GUI thread while the
// formats naming it wait, and goes once the clipboard offers something else.
TEST_F(StorePasteboardCopies, ReadableCopyOfAnImageIsRemovedWhenNoLongerOffered)
{
    const ClipboardItem image = addUser(CapturedContent::image(png(5, 5)));

    store().writeToPasteboard(image);
    ASSERT_EQ(uris().size(), 1);
    const QString copy = uris()[0].toLocalFile();
    ASSERT_TRUE(copy.startsWith(m_elsewhere.path()));
    EXPECT_EQ(m_pasteboard.heldTypes(), ClipboardWriter::formatsNamingFiles());
    ASSERT_TRUE(waitUntilReleased());
    EXPECT_EQ(uris()[0].toLocalFile(), copy);
    EXPECT_FALSE(QFileInfo(copy).isSymLink());
    QFile copied(copy);
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), png(5, 5));
    struct stat status = {};
    ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    // Pasted again: the same copy, with nothing to wait for.
    store().writeToPasteboard(image);
    EXPECT_EQ(uris()[0].toLocalFile(), copy);
    EXPECT_TRUE(m_pasteboard.heldTypes().isEmpty());

    store().writeToPasteboard(addUser(CapturedContent::text(QStringLiteral("next"))));
    EXPECT_FALSE(QFileInfo::exists(copy));
}

// A copy that cannot be made leaves no file behind, and the waiting formats name no file at all,
// never the attachment, in one image or among several items.
TEST_F(StorePasteboardCopies, FailedCopyOffersNoFile)
{
    const ClipboardItem image = addUser(CapturedContent::image(png(6, 6)));
    // Whole, as the store hands the writer its items.
    const ClipboardItem note
        = *store().fullItem(addUser(CapturedContent::text(QStringLiteral("note"))));
    ClipboardWriter writer(*m_storage, m_pasteboard,
                           [](const DragTemp::PendingCopy &) { return false; });
    const struct
    {
        const char *name;
        std::function<void()> write;
        QString text;
    } rows[] = {
        { "one image", [&] { writer.write(image, {}); }, QString() },
        { "among several",
          [&] {
              writer.write(QList<ClipboardItem> { note, image }, {});
          },
          QStringLiteral("note") },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        row.write();
        EXPECT_FALSE(m_pasteboard.heldTypes().isEmpty());
        ASSERT_TRUE(waitUntilReleased());
        EXPECT_EQ(uris(), QList<QUrl> {});
        EXPECT_EQ(m_pasteboard.content().value(Gnome), QByteArray("copy"));
        EXPECT_EQ(plainText(), row.text);
        EXPECT_TRUE(QDir(dragFolder()).entryList(QDir::Files | QDir::System).isEmpty());
    }
}

// An image too large for the old copy limit, on a temporary folder where no clone can be made,
// leaves as a copy made off the GUI thread: a program that edits the pasted file changes the copy,
// never the stored attachment. The attachment is made large by growing it sparsely.
TEST_F(StorePasteboardCopies, LargeImageLeavesAsACopyNeverAsItsAttachment)
{
    const ClipboardItem image = addUser(CapturedContent::image(png(12, 12)));
    {
        QFile grown(image.content);
        ASSERT_TRUE(grown.open(QIODevice::ReadWrite));
        ASSERT_TRUE(grown.resize(qint64(64) * 1024 * 1024 + 4096));
    }
    const QByteArray stored = readAll(image.content);

    store().writeToPasteboard(image);
    ASSERT_TRUE(waitUntilReleased());
    ASSERT_EQ(uris().size(), 1);
    const QString offered = uris()[0].toLocalFile();
    EXPECT_NE(offered, image.content);
    EXPECT_TRUE(offered.startsWith(m_elsewhere.path())) << offered.toStdString();
    EXPECT_EQ(plainText(), ClipboardWriter::shellEscaped(offered));
    {
        QFile receiver(offered);
        ASSERT_TRUE(receiver.open(QIODevice::ReadWrite));
        EXPECT_EQ(receiver.size(), stored.size());
        receiver.write("edited by the receiver");
    }
    EXPECT_EQ(readAll(image.content), stored);
}

TEST_F(StorePasteboard, RuntimeFolderThatIsNotPrivateIsNotUsed)
{
    // Someone else's name in the way: a link where the folder should be.
    const QString runtime = m_dir.filePath(QStringLiteral("hostile"));
    QDir().mkpath(runtime);
    QFile::link(QDir::tempPath(), runtime + QStringLiteral("/mopsel"));
    EnvGuard guard("XDG_RUNTIME_DIR", runtime.toUtf8());
    EnvGuard temp("TMPDIR", m_dir.path().toUtf8());
    const std::optional<QString> root = PrivateTemp::rootPath();
    ASSERT_TRUE(root);
    EXPECT_NE(*root, runtime + QStringLiteral("/mopsel"));
    EXPECT_TRUE(QFileInfo(*root).fileName().startsWith(QStringLiteral("mopsel-")));
    EXPECT_EQ(QFileInfo(*root).absolutePath(), m_dir.path());
    struct stat status = {};
    ASSERT_EQ(::stat(QFile::encodeName(*root).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
}

// A drag that asks for an image while the clipboard's copy of it is still being filled gets a
// whole copy of its own, never the half-filled one.
TEST_F(StorePasteboard, DragDuringAClipboardCopyGetsAWholeCopy)
{
    const ClipboardItem image = addUser(CapturedContent::image(png(9, 9)));
    QSemaphore filling;
    ClipboardWriter writer(*m_storage, m_pasteboard, [&](const DragTemp::PendingCopy &copy) {
        filling.acquire();
        return DragTemp::fillCopy(copy);
    });
    writer.write(image, {});
    const QString dragged = DragTemp::prettyDragPath(image);
    filling.release();
    EXPECT_NE(dragged, image.content);
    EXPECT_EQ(readAll(dragged), readAll(image.content));
    EXPECT_TRUE(QTest::qWaitFor([this] { return m_pasteboard.heldTypes().isEmpty(); }, 10000));
}

// The drag folder itself is checked like the runtime folder: a link in its place, or a folder
// of another user, is not used (the image leaves without a file, never under its attachment's
// name), and a folder open to others is closed first.
TEST_F(StorePasteboard, DragFolderThatIsNotPrivateIsNotUsed)
{
    const ClipboardItem image = addUser(CapturedContent::image(png(4, 4)));
    const QString folder = dragFolder();
    const QString elsewhere = m_dir.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);

    ASSERT_TRUE(QFile::link(elsewhere, folder));
    EXPECT_EQ(DragTemp::prettyDragPath(image), QString());
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
    QFile::remove(folder);

    QDir().mkpath(folder);
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 4242, 4242), 0);
    EXPECT_EQ(DragTemp::prettyDragPath(image), QString());
    QDir(folder).removeRecursively();

    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0777);
    const QString readable = DragTemp::prettyDragPath(image);
    EXPECT_EQ(QFileInfo(readable).absolutePath(), folder);
    struct stat status = {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
}

// The cleanup removes links as links: neither a link planted in the folder's place nor one
// inside it takes the files it points to along.
TEST_F(StorePasteboard, CleanupFollowsNoSymbolicLink)
{
    const QString outside = m_dir.filePath(QStringLiteral("precious"));
    QDir().mkpath(outside);
    const QString keep = writeFile(QStringLiteral("precious/keep.txt"), "mine");

    QDir().mkpath(dragFolder());
    ASSERT_TRUE(QFile::link(outside, dragFolder() + QStringLiteral("/inner")));
    ASSERT_TRUE(QFile::link(keep, dragFolder() + QStringLiteral("/file-link")));
    DragTemp::cleanupDragTemp();
    EXPECT_FALSE(QFileInfo::exists(dragFolder()));
    EXPECT_TRUE(QFileInfo::exists(keep));

    ASSERT_TRUE(QFile::link(outside, dragFolder()));
    DragTemp::cleanupDragTemp();
    EXPECT_FALSE(QFileInfo(dragFolder()).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(keep));
}

} // namespace
} // namespace mopsel::test
