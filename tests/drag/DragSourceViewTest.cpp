// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

#include <QCursor>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "../cards/CardsFixture.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Panel/SelectionModel.h"
#include "Core/Store/AttachmentReader.h"
#include "Core/Store/PrivateTemp.h"
#include "Core/Support/Logging.h"
#include "Platform/Pasteboard.h"
#include "Services/Thumbnails/ThumbnailService.h"
#include "UI/Panel/Lists/CardStrip.h"
#include "UI/Panel/Lists/DragSourceView.h"
#include "UI/Panel/Lists/DropGeometry.h"
#include "UI/Panel/Session/CardListModel.h"
#include "support/LogCapture.h"

namespace mopsel::test {
namespace {

using namespace Qt::StringLiterals;
using Kind = DragWriter::Kind;

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString dragFolder()
{
    return PrivateTemp::rootPath().value() + u"/Mopsel-Drag"_s;
}

// What a drag carried, as the runner saw it while the drag was on.
struct SeenDrag
{
    std::optional<ItemId> draggingItemID;
    QList<ItemId> draggingItemIDs;
    QList<ItemId> mimeIDs;
    QStringList formats;
    QSize pictureSize;
    QPoint hotSpot;
    // The query the drop meets.
    QString query;
};

class DragSourceViewTest : public CardsFixture
{
protected:
    void SetUp() override
    {
        CardsFixture::SetUp();
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        m_strip = new CardStrip(session(),
                                CardListView::Services { .settings = m_settings.get(),
                                                         .motion = nullptr,
                                                         .dropGeometry = &m_geometry,
                                                         .loaders = std::nullopt,
                                                         .linkGeneration = {} },
                                m_window.get());
        m_strip->setGaps(10, 10);
        m_strip->setFixedWidth(1200);
        layout->addWidget(m_strip);
        m_window->move(0, 0);
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        // The receiver: takes the drag as a copy after looking at it.
        m_strip->dragSource().setDragRunner([this](QDrag &drag) {
            const auto *mime = qobject_cast<const DragMimeData *>(drag.mimeData());
            m_seen = SeenDrag { session().draggingItemID(),
                                session().draggingItemIDs(),
                                mime ? mime->itemIDs() : QList<ItemId> {},
                                drag.mimeData()->formats(),
                                drag.pixmap().deviceIndependentSize().toSize(),
                                drag.hotSpot(),
                                store().search().searchText() };
            return m_action;
        });
    }
    void TearDown() override
    {
        m_window.reset();
        CardsFixture::TearDown();
    }

    void refresh()
    {
        m_strip->refresh();
        m_items = store().search().filtered();
    }
    QList<ItemId> ids(const QList<int> &rows) const
    {
        QList<ItemId> out;
        for (const int row : rows)
            out.append(m_items.at(row).id);
        return out;
    }
    // A press on the card at `row` that moves 10 pixels: a drag by the real pointer handler.
    void pressAndMove(int row)
    {
        QWidget *viewport = m_strip->viewport();
        const QPoint centre = m_strip->visualRect(m_strip->cardModel().index(row)).center();
        QTest::mousePress(viewport, Qt::LeftButton, {}, centre);
        QTest::mouseMove(viewport, centre + QPoint(10, 0));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, centre + QPoint(10, 0));
    }
    QList<DragWriter> writersOf(const ClipboardItem &item) const
    {
        return DragSourceView::pasteboardWriters(item, AttachmentReader(*m_storage));
    }

    DropGeometry m_geometry;
    std::unique_ptr<QWidget> m_window;
    CardStrip *m_strip = nullptr;
    QList<ClipboardItem> m_items;
    std::optional<SeenDrag> m_seen;
    Qt::DropAction m_action = Qt::CopyAction;
};

TEST_F(DragSourceViewTest, PressedCardOrTheWholeSelectionIsDragged)
{
    for (int i = 4; i >= 0; --i)
        addUser(CapturedContent::text(u"card %1"_s.arg(i)));
    refresh();

    // Three selected in an order of their own; an unselected card is dragged alone and becomes
    // the selection.
    store().selection().setSelectedIDs(ids({ 3, 0, 2 }));
    pressAndMove(1);
    ASSERT_TRUE(m_seen);
    EXPECT_EQ(m_seen->mimeIDs, ids({ 1 }));
    EXPECT_EQ(store().selection().selectedIDs(), ids({ 1 }));

    // One of three selected cards drags all three in selection order, under its own id.
    store().selection().setSelectedIDs(ids({ 3, 0, 2 }));
    m_seen.reset();
    pressAndMove(0);
    ASSERT_TRUE(m_seen);
    EXPECT_EQ(m_seen->mimeIDs, ids({ 3, 0, 2 }));
    EXPECT_EQ(m_seen->draggingItemIDs, ids({ 3, 0, 2 }));
    EXPECT_EQ(m_seen->draggingItemID, m_items.at(0).id);
    EXPECT_EQ(store().selection().selectedIDs(), ids({ 3, 0, 2 }));
    // The drag state is gone once it ended.
    EXPECT_FALSE(session().draggingItemID());
    EXPECT_TRUE(session().draggingItemIDs().isEmpty());

    // Issue #103: a query typed and still waiting for its debounce is applied as the drag starts,
    // so that the drop meets the list it finds (a search's list takes no new order); the pressed
    // card is the one dragged.
    m_seen.reset();
    store().selection().setSelectedIDs({});
    store().search().setSearchInput(u"card 3"_s);
    pressAndMove(2);
    ASSERT_TRUE(m_seen);
    EXPECT_EQ(m_seen->query, u"card 3"_s);
    EXPECT_EQ(m_seen->mimeIDs, ids({ 2 }));
}

// A drag read its text whole on the spot, freezing the panel for a copied log. A text
// longer than the program reads on the spot is read first away from the interface, and the drag
// starts once it is in while the button is held; it is given up when the button was let go. A
// text that cannot be read (the storage closed) drags nothing and says so.
TEST_F(DragSourceViewTest, ALongTextIsReadBeforeItsDragStartsAndAnUnreadableOneDragsNothing)
{
    const QString whole = u"第 1 行：日誌 line of a log\n"_s.repeated(5000);
    const ClipboardItem log = addUser(CapturedContent::text(whole));
    refresh();
    store().wholeTexts().setLimits({ .offThreadBytes = 4096, .editableBytes = 1024 * 1024 });
    DragSourceView &drag = m_strip->dragSource();
    bool buttonHeld = true;
    drag.setButtonHeld([&] { return buttonHeld; });
    QString dragged;
    drag.setDragRunner([&](QDrag &running) {
        dragged = qobject_cast<const DragMimeData *>(running.mimeData())->plainText();
        return Qt::CopyAction;
    });

    drag.beginDrag(log, QPointF(5, 5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dragged.isEmpty(); }, 10000));
    EXPECT_EQ(dragged, whole);

    // The button is let go while the text is read. A read the worker ended before the press
    // was handled starts its drag at once, the button held: then nothing is given up.
    dragged.clear();
    const LogCapture logged(lcUi());
    drag.beginDrag(log, QPointF(5, 5));
    buttonHeld = false;
    if (dragged.isEmpty()) {
        ASSERT_TRUE(logged.waitFor(u"drag given up: the button was let go"_s));
        EXPECT_TRUE(dragged.isEmpty());
    } else {
        EXPECT_EQ(dragged, whole);
    }

    m_storage->close();
    store().ui().showToast(QString());
    drag.beginDrag(log, QPointF(5, 5));
    EXPECT_TRUE(dragged.isEmpty());
    EXPECT_EQ(store().ui().toastMessage(),
              u"The item's text could not be read: nothing was dragged"_s);
    m_storage->reopen();
}

TEST_F(DragSourceViewTest, SelectionBeyondTheShownCardsIsDraggedToo)
{
    for (int i = 159; i >= 0; --i)
        addUser(CapturedContent::text(u"card %1"_s.arg(i)));
    refresh();
    ASSERT_EQ(m_items.size(), 160);
    ASSERT_EQ(m_strip->cardModel().rowCount(), 150);
    store().selection().setSelectedIDs(ids({ 0, 155, 159 }));
    m_strip->dragSource().beginDrag(m_items.at(0), QPointF(5, 5));
    ASSERT_TRUE(m_seen);
    EXPECT_EQ(m_seen->mimeIDs, ids({ 0, 155, 159 }));
}

TEST_F(DragSourceViewTest, EachItemTypePutsItsRowOnTheDrag)
{
    EnvGuard home("HOME", m_dir.path().toUtf8());
    EnvGuard config("XDG_CONFIG_HOME", m_dir.filePath(u".config"_s).toUtf8());
    const QString report = writeFile(u"report.txt"_s, "r");
    const QString a = writeFile(u"files-a.txt"_s, "a");
    const QString b = writeFile(u"files-b.txt"_s, "b");
    const QString c = writeFile(u"files-c.txt"_s, "c");
    const QString photo = writeFile(u"photo.png"_s, png(20, 10));
    const QString missing = m_dir.filePath(u"gone.txt"_s);

    const ClipboardItem image = addUser(CapturedContent::image(png(8, 8)));
    ClipboardItem foreignImage = image;
    foreignImage.content = photo; // a row naming a file outside the attachments
    const ClipboardItem rich
        = addUser(CapturedContent::rtf("{\\rtf1\\ansi {\\b Budget} line}", u"Budget line"_s));
    ClipboardItem lostRich = rich;
    lostRich.content = m_dir.filePath(u"files/deleted.rtf"_s);
    lostRich.preview = u"Budget line"_s;

    const auto item = [](ItemType type, const QString &content) {
        ClipboardItem out;
        out.type = type;
        out.content = content;
        return out;
    };
    const struct
    {
        const char *name;
        ClipboardItem item;
        QList<Kind> kinds;
        QStringList paths; // of the file writers
        QString text; // what a text-only receiver gets
    } rows[] = {
        { "text that is an existing path",
          item(ItemType::text, report),
          { Kind::fileURL },
          { report },
          report },
        { "the same path written with ~",
          item(ItemType::text, u"~/report.txt"_s),
          { Kind::fileURL },
          { report },
          u"~/report.txt"_s },
        { "a missing path in Documents",
          item(ItemType::text, u"~/Documents/later.pdf"_s),
          { Kind::fileURL },
          { m_dir.filePath(u"Documents/later.pdf"_s) },
          u"~/Documents/later.pdf"_s },
        { "text with a plan",
          item(ItemType::text, u"hello world"_s),
          { Kind::promise },
          {},
          u"hello world"_s },
        { "blank text", item(ItemType::text, u"   \n "_s), { Kind::plainString }, {}, u"   \n "_s },
        { "rich text", rich, { Kind::promise }, {}, u"Budget line"_s },
        { "rich text without its attachment",
          lostRich,
          { Kind::plainString },
          {},
          u"Budget line"_s },
        { "image", image, { Kind::readableImage }, {}, {} },
        { "image row naming a foreign file",
          foreignImage,
          { Kind::plainString },
          {},
          foreignImage.preview },
        { "link to an existing file",
          item(ItemType::url, QUrl::fromLocalFile(report).toString()),
          { Kind::fileURL },
          { report },
          QUrl::fromLocalFile(report).toString() },
        { "link to a missing file",
          item(ItemType::url, QUrl::fromLocalFile(missing).toString()),
          { Kind::promise },
          {},
          QUrl::fromLocalFile(missing).toString() },
        { "link to a web page",
          item(ItemType::url, u"https://example.com/x"_s),
          { Kind::promise },
          {},
          u"https://example.com/x"_s },
        { "file card of three existing paths and one missing",
          item(ItemType::file, QStringList { a, missing, b, c }.join(u'\n')),
          { Kind::fileURL, Kind::fileURL, Kind::fileURL },
          { a, b, c },
          {} },
        { "file card with no existing path",
          item(ItemType::file, QStringList { missing, missing + u"2"_s }.join(u'\n')),
          { Kind::plainString },
          {},
          QStringList { missing, missing + u"2"_s }.join(u'\n') },
        { "file card of one image", item(ItemType::file, photo), { Kind::readableImage }, {}, {} },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QList<DragWriter> writers = writersOf(row.item);
        QList<Kind> kinds;
        QStringList paths;
        QStringList texts;
        for (const DragWriter &writer : writers) {
            kinds.append(writer.kind);
            if (writer.kind == Kind::fileURL)
                paths.append(writer.path);
            if (!writer.text.isEmpty())
                texts.append(writer.text);
        }
        EXPECT_EQ(kinds, row.kinds);
        EXPECT_EQ(paths, row.paths);
        EXPECT_EQ(texts.join(u'\n'), row.text);
    }

    test::LogCapture log;
    writersOf(item(ItemType::text, report));
    writersOf(item(ItemType::text, u"~/Documents/later.pdf"_s));
    writersOf(item(ItemType::text, u"words"_s));
    EXPECT_EQ(log.count(u"drag: bare-path verdict=file"_s), 1);
    EXPECT_EQ(log.count(u"drag: bare-path verdict=needsPermission"_s), 1);
    EXPECT_EQ(log.count(u"drag: bare-path verdict=notAFile"_s), 1);
}

// Files are made only for a receiver that asks for files, once per drag; a receiver that takes
// only text leaves the drag folder empty.
TEST_F(DragSourceViewTest, FilesAreMadeOnlyWhenAskedFor)
{
    const QString markdown
        = u"Notes for the week\n\n## Plan\n\n- first step\n- second step\n- **third** step\n"_s;
    // Whole, as a drag hands it on: the list holds none of a plain text's words.
    const ClipboardItem note = *store().fullItem(addUser(CapturedContent::text(markdown)));
    const ClipboardItem image = addUser(CapturedContent::image(png(30, 20)));
    const AttachmentReader attachments(*m_storage);
    DragMimeData mime(
        { DragEntry { note, DragSourceView::pasteboardWriters(note, attachments) },
          DragEntry { image, DragSourceView::pasteboardWriters(image, attachments) } },
        attachments, false);
    EXPECT_EQ(mime.formats(),
              (QStringList { PasteboardType::UriList, PasteboardType::PlainTextUtf8,
                             PasteboardType::PlainText, DragMimeData::itemIDsType }));
    EXPECT_EQ(mime.text(), markdown);
    EXPECT_EQ(DragMimeData::decodeIDs(mime.data(DragMimeData::itemIDsType)),
              (QList<ItemId> { note.id, image.id }));
    EXPECT_FALSE(mime.filesMade());
    EXPECT_TRUE(QDir(dragFolder()).isEmpty());

    const QList<QUrl> urls = mime.urls();
    ASSERT_EQ(urls.size(), 2);
    const QString plan = urls[0].toLocalFile();
    const QString copy = urls[1].toLocalFile();
    EXPECT_EQ(QFileInfo(plan).fileName(), u"Plan.md"_s);
    EXPECT_TRUE(plan.startsWith(dragFolder() + u'/'));
    QFile planFile(plan);
    ASSERT_TRUE(planFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(planFile.readAll(), markdown.toUtf8());
    struct stat status = {};
    ASSERT_EQ(::stat(QFile::encodeName(plan).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    // The image leaves as a readable-named copy in the private folder.
    EXPECT_EQ(QFileInfo(copy).absolutePath(), dragFolder());
    EXPECT_TRUE(QFileInfo(copy).fileName().startsWith(u"Mopsel "_s));
    EXPECT_TRUE(copy.endsWith(u".png"_s));
    QFile copied(copy);
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), png(30, 20));

    // Asked again (another target of the same receiver): the same files, nothing new.
    EXPECT_EQ(mime.urls(), urls);
    EXPECT_EQ(QDir(QFileInfo(plan).absolutePath()).entryList(QDir::Files).size(), 1);
}
// A large text leaves as the card holds it: every request for its text gets the card's own bytes,
// never a copy encoded again, and its file is planned and written from the same bytes.
TEST_F(DragSourceViewTest, ALargeTextIsHandedOnAsTheCardHoldsItAndItsFileFromTheSameBytes)
{
    QString text = u"{\"note\": \"長い文章\", \"rows\": ["_s;
    for (int i = 0; i < 200000; ++i)
        text += u"%1, "_s.arg(i);
    text += u"0]}"_s;
    // Dragged as a drag takes it: whole, though the list holds none of it.
    const ClipboardItem card = *store().fullItem(addUser(CapturedContent::text(text)));
    const AttachmentReader attachments(*m_storage);
    DragMimeData mime({ DragEntry { card, DragSourceView::pasteboardWriters(card, attachments) } },
                      attachments, false);
    const QByteArray held = card.content.toUtf8();
    for (const QLatin1String type :
         { PasteboardType::PlainTextUtf8, PasteboardType::PlainText, PasteboardType::PlainTextUtf8 }) {
        SCOPED_TRACE(type.data());
        const QByteArray given = mime.data(type);
        EXPECT_EQ(given.constData(), held.constData());
        EXPECT_EQ(given.size(), held.size());
    }
    EXPECT_FALSE(mime.filesMade());
    const QList<QUrl> urls = mime.urls();
    ASSERT_EQ(urls.size(), 1);
    // A JSON text becomes a JSON file, named by the time: the kind was read from the whole text.
    EXPECT_TRUE(urls.front().toLocalFile().endsWith(u".json"_s))
        << urls.front().toString().toStdString();
    QFile written(urls.front().toLocalFile());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), held);
}

// An image too large for the old copy limit, dragged where no clone can be made (the temporary
// folder on a tmpfs of its own), leaves as a copy made on the file-promise threads: a receiver
// that edits the dropped file changes the copy, never the stored attachment. When the copy cannot
// be made (here the process may write no file that large), the drag offers no file at all.
TEST_F(DragSourceViewTest, ALargeImageLeavesAsACopyNeverAsItsAttachment)
{
    QTemporaryDir elsewhere(u"/dev/shm/mopsel-test-XXXXXX"_s);
    if (!elsewhere.isValid() || !onDifferentFileSystems(elsewhere.path(), m_dir.path()))
        GTEST_SKIP() << "needs /dev/shm on a file system of its own";
    const EnvGuard runtime("XDG_RUNTIME_DIR", elsewhere.path().toUtf8());
    // Grown sparsely past 64 MiB: no clone is possible across file systems.
    const qint64 large = qint64(64) * 1024 * 1024 + 4096;
    const struct
    {
        const char *name;
        // A limit on the size of the files the process may write, or none.
        std::optional<rlim_t> fileSizeLimit;
        bool offersCopy;
    } rows[] = {
        { "room for the copy", std::nullopt, true },
        { "the copy cannot be made", rlim_t(1024 * 1024), false },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const ClipboardItem image
            = addUser(CapturedContent::image(png(16 + int(row.offersCopy), 9)));
        {
            QFile grown(image.content);
            ASSERT_TRUE(grown.open(QIODevice::ReadWrite));
            ASSERT_TRUE(grown.resize(large));
        }
        const QByteArray stored = readAll(image.content);
        struct rlimit before = {};
        ::getrlimit(RLIMIT_FSIZE, &before);
        const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        if (row.fileSizeLimit) {
            struct rlimit limited = before;
            limited.rlim_cur = *row.fileSizeLimit;
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        }
        const QStringList filesBefore = QDir(dragFolder()).entryList(QDir::Files);
        test::LogCapture log;
        QList<QUrl> urls;
        QStringList formats;
        m_strip->dragSource().setDragRunner([&](QDrag &drag) {
            formats = drag.mimeData()->formats();
            urls = drag.mimeData()->urls();
            return Qt::CopyAction;
        });
        m_strip->dragSource().beginDrag(image, QPointF(5, 5));
        ::setrlimit(RLIMIT_FSIZE, &before);
        ::signal(SIGXFSZ, oldHandler);

        EXPECT_TRUE(formats.contains(PasteboardType::UriList));
        for (const QUrl &url : std::as_const(urls))
            EXPECT_NE(url.toLocalFile(), image.content);
        if (row.offersCopy) {
            ASSERT_EQ(urls.size(), 1);
            const QString offered = urls.front().toLocalFile();
            EXPECT_EQ(QFileInfo(offered).absolutePath(), dragFolder());
            QFile receiver(offered);
            ASSERT_TRUE(receiver.open(QIODevice::ReadWrite));
            EXPECT_EQ(receiver.size(), large);
            receiver.write("edited by the receiver");
        } else {
            EXPECT_TRUE(urls.isEmpty());
            EXPECT_EQ(log.count(u"the copy could not be made"_s), 1) << log.text().toStdString();
            EXPECT_EQ(QDir(dragFolder()).entryList(QDir::Files), filesBefore);
        }
        EXPECT_EQ(readAll(image.content), stored);
        QFile::remove(image.content);
    }
}

TEST_F(DragSourceViewTest, RichTextTypeOnlyForOneCardAndArrangeModeOnlyForThePanel)
{
    const QByteArray rtf = "{\\rtf1\\ansi {\\b Budget} line}";
    const ClipboardItem rich = addUser(CapturedContent::rtf(rtf, u"Budget line"_s));
    const ClipboardItem note = *store().fullItem(addUser(CapturedContent::text(u"note"_s)));
    const AttachmentReader attachments(*m_storage);
    const DragEntry richEntry { rich, DragSourceView::pasteboardWriters(rich, attachments) };
    const DragEntry noteEntry { note, DragSourceView::pasteboardWriters(note, attachments) };

    DragMimeData one({ richEntry }, attachments, false);
    EXPECT_TRUE(one.hasFormat(PasteboardType::Rtf));
    EXPECT_EQ(one.data(PasteboardType::Rtf), rtf);
    DragMimeData two({ richEntry, noteEntry }, attachments, false);
    EXPECT_FALSE(two.hasFormat(PasteboardType::Rtf));
    EXPECT_EQ(two.text(), u"Budget line\nnote"_s);

    // In arrange mode no other program can take the drag: it offers nothing but the ids.
    refresh();
    store().ui().setArrangeMode(true);
    m_strip->dragSource().beginDrag(m_items.at(0), QPointF(5, 5));
    ASSERT_TRUE(m_seen);
    EXPECT_EQ(m_seen->formats, QStringList { DragMimeData::itemIDsType });
    EXPECT_TRUE(QDir(dragFolder()).isEmpty());
}

TEST_F(DragSourceViewTest, DragPictureStacksAtMostSixImages)
{
    for (int i = 19; i >= 0; --i)
        addUser(CapturedContent::text(u"card %1"_s.arg(i)));
    refresh();
    QList<ItemId> all;
    for (const ClipboardItem &item : std::as_const(m_items))
        all.append(item.id);
    store().selection().setSelectedIDs(all);
    m_strip->dragSource().beginDrag(m_items.at(0), QPointF(5, 5));
    ASSERT_TRUE(m_seen);
    EXPECT_EQ(m_seen->mimeIDs.size(), 20);
    // Six 140 × 110 cards, each 8 right of and below the previous one.
    EXPECT_EQ(m_seen->pictureSize, QSize(140 + 5 * 8, 110 + 5 * 8));
    // The first hangs centred under the pointer, 14 below it.
    EXPECT_EQ(m_seen->hotSpot, QPoint(70, -14));

    // A file card of three files is three pictures of the same card.
    const QString a = writeFile(u"a.txt"_s, "a");
    const QString b = writeFile(u"b.txt"_s, "b");
    const QString c = writeFile(u"c.txt"_s, "c");
    addUser(CapturedContent::fileURLs(
        { QUrl::fromLocalFile(a), QUrl::fromLocalFile(b), QUrl::fromLocalFile(c) }));
    refresh();
    store().selection().setSelectedIDs({});
    m_seen.reset();
    m_strip->dragSource().beginDrag(m_items.at(0), QPointF(5, 5));
    ASSERT_TRUE(m_seen);
    EXPECT_EQ(m_seen->pictureSize, QSize(140 + 2 * 8, 110 + 2 * 8));
}

// The picture of an image card comes from the thumbnails in memory (the cards' own); one never
// decoded is drawn as a card, rather than decoded while the drag waits, and is ready next time.
TEST_F(DragSourceViewTest, ImagePictureComesFromTheThumbnailsInMemory)
{
    ThumbnailService thumbnails(m_dir.filePath(u"thumbnails"_s));
    const ClipboardItem image = addUser(CapturedContent::image(png(1280, 640)));
    QWidget source;
    DragSourceView drag(source, session(), { .thumbnails = &thumbnails });
    QSize seen;
    drag.setDragRunner([&](QDrag &running) {
        seen = running.pixmap().deviceIndependentSize().toSize();
        return Qt::IgnoreAction;
    });
    drag.beginDrag(image, QPointF());
    EXPECT_EQ(seen, QSize(140, 110));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return thumbnails.cached(image.content, DragSourceView::thumbnailDimension).has_value();
        },
        10000));
    drag.beginDrag(image, QPointF());
    EXPECT_EQ(seen, QSize(140, 70));
}

TEST_F(DragSourceViewTest, EndOfADragIsLoggedClearedAndCountsDeadDrags)
{
    addUser(CapturedContent::text(u"one"_s));
    addUser(CapturedContent::text(u"two"_s));
    refresh();
    const QPoint inside = m_window->frameGeometry().center();
    const QPoint outside = m_window->frameGeometry().bottomRight() + QPoint(50, 50);
    // The runner stands for the drag: the drop routing notices what it notices, and the pointer
    // ends where the row says.
    const auto dragOnce = [&](QPoint end, Qt::DropAction action, bool targeting) {
        store().selection().setSelectedIDs({});
        m_strip->dragSource().setDragRunner([&, end, action, targeting](QDrag &) {
            store().ui().setDropIndicatorIndex(1);
            store().ui().setTargetedTabKey(u"pinboard"_s);
            if (targeting)
                store().ui().setDropTargetingSeen(true);
            QCursor::setPos(end);
            return action;
        });
        m_strip->dragSource().beginDrag(m_items.at(0), QPointF(5, 5));
    };

    test::LogCapture log;
    dragOnce(outside, Qt::CopyAction, false);
    const QString line = log.messagesWith(u"drag ended:"_s).last();
    EXPECT_EQ(line,
              u"drag ended: op=1 inPanel=false targeting=false screen=(%1,%2) items=group×1"_s
                  .arg(outside.x())
                  .arg(outside.y()));
    EXPECT_FALSE(session().draggingItemID());
    EXPECT_TRUE(session().draggingItemIDs().isEmpty());
    EXPECT_FALSE(store().ui().dropIndicatorIndex());
    EXPECT_FALSE(store().ui().targetedTabKey());

    const QString warning = u"drop targeting dead x2 - rebuilding panel view tree (self-heal)"_s;
    const struct
    {
        const char *name;
        QPoint end;
        Qt::DropAction action;
        bool targeting;
        bool warns;
    } rows[] = {
        { "first dead drag", inside, Qt::IgnoreAction, false, false },
        { "second dead drag in a row", inside, Qt::IgnoreAction, false, true },
        { "a drop starts the count again", inside, Qt::MoveAction, false, false },
        { "dead", inside, Qt::IgnoreAction, false, false },
        { "an end outside starts it again", outside, Qt::IgnoreAction, false, false },
        { "dead again", inside, Qt::IgnoreAction, false, false },
        { "a drag a target noticed starts it again", inside, Qt::IgnoreAction, true, false },
        { "dead once more", inside, Qt::IgnoreAction, false, false },
        { "and the second warns", inside, Qt::IgnoreAction, false, true },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const qsizetype before = log.count(warning);
        dragOnce(row.end, row.action, row.targeting);
        EXPECT_EQ(log.count(warning) - before, row.warns ? 1 : 0);
    }
}

} // namespace
} // namespace mopsel::test
