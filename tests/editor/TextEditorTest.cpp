// SPDX-License-Identifier: GPL-3.0-or-later
// The text editor in the editor window over a real store and database: what it opens with, the
// drafts it mirrors into the edit flow, Save as plain text or RTF, Cancel, the close button, the
// unreadable attachment, and pasting rich text.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>

#include "Core/Localization/L10n.h"
#include "Core/Model/ContentHasher.h"
#include "Core/Panel/EditFlow.h"
#include "Core/RichText/RtfReader.h"
#include "Core/RichText/RtfWriter.h"
#include "UI/OverlayWindow/Editor/EditOverlay.h"
#include "editor/EditorFixture.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace mopsel::test {
namespace {

bool activate(QWidget *window)
{
    window->activateWindow();
    if (!QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }, 500))
        QApplication::setActiveWindow(window);
    return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }, 2000);
}

QByteArray rtfOf(const QString &html)
{
    QTextDocument document;
    document.setHtml(html);
    return RtfWriter::write(document);
}

QTextCharFormat formatOfFirstChar(const QTextDocument &document)
{
    QTextCursor cursor(const_cast<QTextDocument *>(&document));
    cursor.setPosition(1);
    return cursor.charFormat();
}

class TextEditorTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        EditorWindowController::Options options;
        options.textContent = [this](const EditorWindowController::Kind &kind, QWidget *parent) {
            return new EditOverlay(kind.item, store(), parent, 40ms);
        };
        makeController(std::move(options));
    }

    EditOverlay *overlay() const
    {
        QWidget *window = m_controller->window();
        return window ? window->findChild<EditOverlay *>() : nullptr;
    }
    RichTextEditor *view() const { return overlay() ? overlay()->textView() : nullptr; }

    // Opens the item and gives its window the keyboard.
    void open(const ClipboardItem &item)
    {
        store().edit().setEditingItem(item);
        ASSERT_TRUE(overlay());
        ASSERT_TRUE(activate(m_controller->window()));
    }

    void typeKeys(const QString &text) { QTest::keyClicks(view(), text); }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(view(), key, modifiers);
    }
    void click(const char *name)
    {
        auto *button = overlay()->findChild<QAbstractButton *>(QLatin1String(name));
        ASSERT_TRUE(button) << name;
        button->click();
    }
    void selectAll() { view()->selectAll(); }

    ClipboardItem addRich(const QString &html)
    {
        QTextDocument document;
        document.setHtml(html);
        return addUser(CapturedContent::rtf(RtfWriter::write(document), document.toPlainText()));
    }

    EditFlow &edit() { return store().edit(); }
};

} // namespace

TEST_F(TextEditorTest, OpensWithItsTextTheCaretAtTheEndAndTheFocusInTheView)
{
    const ClipboardItem item = addText(u"hello world"_s);
    open(item);
    EXPECT_EQ(m_controller->window()->windowTitle(), u"Edit Text"_s);
    EXPECT_EQ(overlay()->findChild<QLabel *>(u"editTitle"_s)->text(), u"Edit Item"_s);
    EXPECT_EQ(overlay()->findChild<QLabel *>(u"editHint"_s)->text(),
              u"Ctrl+S save · Esc cancel · closing window auto-saves"_s);
    EXPECT_EQ(view()->toPlainText(), u"hello world"_s);
    EXPECT_EQ(view()->textCursor().position(), 11);
    EXPECT_EQ(view()->document()->defaultFont().pixelSize(), 17);
    const QTextFrameFormat frame = view()->document()->rootFrame()->frameFormat();
    EXPECT_EQ(frame.leftMargin(), 6);
    EXPECT_EQ(frame.topMargin(), 8);
    // Without a click.
    EXPECT_TRUE(QTest::qWaitFor([this] { return view()->hasFocus(); }, 2000));
    // Plain: no note.
    EXPECT_FALSE(overlay()->richNote()->isVisible());
    // The loaded text is the first draft.
    EXPECT_EQ(edit().editingDraft(), u"hello world"_s);
    EXPECT_FALSE(edit().editingRichDraft());
}

TEST_F(TextEditorTest, DraftsFollowTheTypingAfterTheRestOrAtTheEditFlowsRequest)
{
    // A new empty item: no draft until the first key; a draft left by another editor is gone.
    edit().setEditingDraft(u"stale draft of another item"_s);
    store().textEdits().createTextItem();
    ASSERT_TRUE(overlay());
    const ClipboardItem created = *edit().editingItem();
    EXPECT_FALSE(edit().editingDraft());
    EXPECT_FALSE(edit().editingRichDraft());
    ASSERT_TRUE(activate(m_controller->window()));
    typeKeys(u"new words"_s);
    // Brought up to date once typing rested.
    EXPECT_TRUE(QTest::qWaitFor([this] { return edit().editingDraft() == u"new words"_s; }, 2000));

    // At the edit flow's request, at once: plain.
    typeKeys(u" more"_s);
    edit().bringDraftsUpToDate();
    EXPECT_EQ(edit().editingDraft(), u"new words more"_s);
    EXPECT_FALSE(edit().editingRichDraft());

    // Rich, once formatted: the RTF of the whole text with its plain text.
    key(Qt::Key_B, Qt::ControlModifier);
    typeKeys(u" bold"_s);
    edit().bringDraftsUpToDate();
    ASSERT_TRUE(edit().editingRichDraft());
    EXPECT_EQ(edit().editingRichDraft()->plain, u"new words more bold"_s);
    auto document = RtfReader::read(edit().editingRichDraft()->rtf);
    ASSERT_TRUE(document);
    EXPECT_EQ((*document)->toPlainText(), u"new words more bold"_s);
    EXPECT_EQ(edit().editingDraft(), u"new words more bold"_s);

    // The close button saves it: the new item keeps its text as rich text.
    EXPECT_TRUE(m_controller->window()->close());
    ASSERT_TRUE(liveItem(created.id));
    EXPECT_EQ(liveItem(created.id)->type, ItemType::rtf);
    EXPECT_EQ(liveItem(created.id)->preview, u"new words more bold"_s);
}

TEST_F(TextEditorTest, SaveWritesPlainTextUntilAFormatAndRichTextAfterIt)
{
    // Unchanged plain text: Ctrl+S writes it again and closes.
    const ClipboardItem same = addText(u"same text"_s);
    m_storage->updateHash(same.id, u"0000"_s);
    open(same);
    key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(m_controller->hasWindow());
    EXPECT_FALSE(edit().editingItem());
    EXPECT_EQ(liveItem(same.id)->hash, ContentHasher::hash(CapturedContent::text(u"same text"_s)));

    // Typed: content, preview and hash rewritten, still text.
    const ClipboardItem typed = addText(u"draft"_s);
    open(typed);
    typeKeys(u" one  "_s);
    click("saveButton");
    EXPECT_FALSE(m_controller->hasWindow());
    std::optional<ClipboardItem> saved = store().fullItem(*liveItem(typed.id));
    EXPECT_EQ(saved->type, ItemType::text);
    EXPECT_EQ(saved->content, u"draft one  "_s);
    EXPECT_EQ(saved->preview, u"draft one"_s);
    EXPECT_EQ(saved->hash, ContentHasher::hash(CapturedContent::text(u"draft one  "_s)));
    EXPECT_FALSE(edit().editingDraft());

    // A format: "Saves as rich text", and the item becomes rtf with a private attachment.
    const ClipboardItem plain = addText(u"make me bold"_s);
    open(plain);
    view()->selectAll();
    click("boldButton");
    EXPECT_TRUE(overlay()->richNote()->isVisible());
    EXPECT_EQ(overlay()->richNote()->text(), u"Saves as rich text"_s);
    key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(m_controller->hasWindow());
    saved = liveItem(plain.id);
    ASSERT_EQ(saved->type, ItemType::rtf);
    EXPECT_EQ(QFileInfo(saved->content).absolutePath(),
              QFileInfo(m_storage->filesDir()).absoluteFilePath());
    struct stat status = {};
    ASSERT_EQ(::stat(QFile::encodeName(saved->content).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(saved->preview, u"make me bold"_s);
    const QByteArray rtf = fileBytes(saved->content);
    EXPECT_EQ(saved->hash, ContentHasher::hash(CapturedContent::rtf(rtf, u"make me bold"_s)));
    auto document = RtfReader::read(rtf);
    ASSERT_TRUE(document);
    EXPECT_EQ(formatOfFirstChar(**document).fontWeight(), QFont::Bold);

    // An rtf item saved again unchanged: the same text under a new attachment, the old one gone.
    const QString oldFile = saved->content;
    open(*saved);
    EXPECT_TRUE(overlay()->richNote()->isVisible());
    EXPECT_EQ(formatOfFirstChar(*view()->document()).fontWeight(), QFont::Bold);
    click("saveButton");
    EXPECT_FALSE(m_controller->hasWindow());
    saved = liveItem(plain.id);
    EXPECT_EQ(saved->type, ItemType::rtf);
    EXPECT_NE(saved->content, oldFile);
    EXPECT_FALSE(QFile::exists(oldFile));
    EXPECT_EQ((*RtfReader::read(fileBytes(saved->content)))->toPlainText(), u"make me bold"_s);
}

TEST_F(TextEditorTest, CancelAndTheCloseButtonKeepOrDropExactlyWhatTheyShould)
{
    // Escape cancels: drafts dropped, nothing written, a new empty item removed.
    const ClipboardItem item = addText(u"keep me"_s);
    open(item);
    typeKeys(u" not this"_s);
    key(Qt::Key_Escape);
    EXPECT_FALSE(m_controller->hasWindow());
    EXPECT_FALSE(edit().editingDraft());
    EXPECT_FALSE(edit().editingRichDraft());
    EXPECT_EQ(liveText(item.id), u"keep me"_s);

    store().textEdits().createTextItem();
    const ClipboardItem created = *edit().editingItem();
    ASSERT_TRUE(activate(m_controller->window()));
    click("cancelButton");
    EXPECT_FALSE(m_controller->hasWindow());
    EXPECT_FALSE(liveItem(created.id));

    // The close button right after typing saves what was typed, before the rest.
    open(item);
    typeKeys(u" and this"_s);
    EXPECT_TRUE(m_controller->window()->close());
    EXPECT_FALSE(m_controller->hasWindow());
    EXPECT_EQ(liveText(item.id), u"keep me and this"_s);

    // Without a change nothing is written, for plain and rich items alike.
    const ClipboardItem rich = addRich(u"<b>rich</b> text"_s);
    for (const ClipboardItem &unchanged : { *store().fullItem(*liveItem(item.id)), rich }) {
        m_storage->updateHash(unchanged.id, u"untouched"_s);
        store().history().updateItem(unchanged.id,
                                     [](ClipboardItem &stored) { stored.hash = u"untouched"_s; });
        open(unchanged);
        EXPECT_TRUE(m_controller->window()->close());
        EXPECT_FALSE(m_controller->hasWindow());
        EXPECT_EQ(liveItem(unchanged.id)->hash, u"untouched"_s);
        EXPECT_EQ(liveText(unchanged.id), unchanged.content);
    }

    // A rich item typed into and closed stays rich with the new text.
    open(rich);
    typeKeys(u"!"_s);
    EXPECT_TRUE(m_controller->window()->close());
    EXPECT_EQ(liveItem(rich.id)->type, ItemType::rtf);
    EXPECT_EQ(liveItem(rich.id)->preview, u"rich text!"_s);
}

// The column the buttons sit in lays its rows out without spacing; the button row keeps its own.
TEST_F(TextEditorTest, CancelAndSaveStandApartInBothLanguages)
{
    for (const L10n::Language language : { L10n::Language::en, L10n::Language::hant }) {
        L10n::setLanguage(language);
        open(addText(u"words"_s));
        const auto *cancel = overlay()->findChild<QAbstractButton *>(u"cancelButton"_s);
        const auto *save = overlay()->findChild<QAbstractButton *>(u"saveButton"_s);
        ASSERT_TRUE(cancel && save);
        ASSERT_TRUE(QTest::qWaitFor([&] { return save->isVisible(); }, 5000));
        EXPECT_GE(save->geometry().left() - cancel->geometry().right() - 1, 8);
        EXPECT_EQ(save->geometry().center().y(), cancel->geometry().center().y());
        key(Qt::Key_Escape);
        EXPECT_FALSE(m_controller->hasWindow());
    }
    L10n::setLanguage(L10n::Language::en);
}

TEST_F(TextEditorTest, TheRichTextNoteIsShownOnceFormattedInBothLanguages)
{
    for (const auto &[language, note] : { std::pair(L10n::Language::en, u"Saves as rich text"_s),
                                          std::pair(L10n::Language::hant, u"會存成格式文字"_s) }) {
        L10n::setLanguage(language);
        const ClipboardItem item = addText(u"words"_s);
        open(item);
        EXPECT_FALSE(overlay()->richNote()->isVisible());
        // Only the typing attributes: still rich from now on.
        click("italicButton");
        EXPECT_TRUE(overlay()->richNote()->isVisible());
        EXPECT_EQ(overlay()->richNote()->text(), note);
        EXPECT_TRUE(edit().editingRichDraft());
        key(Qt::Key_Escape);
        EXPECT_FALSE(m_controller->hasWindow());
    }
}

TEST_F(TextEditorTest, AnUnreadableAttachmentOpensWithTheStoredTextAndReadsNoForeignFile)
{
    // A FIFO inside the files folder, a missing file, and a file outside it: none is read (the
    // FIFO would block), each opens with the stored text.
    const QString fifo = m_storage->filesDir() + u"/fifo.rtf"_s;
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString outside = writeFile(u"outside.rtf"_s, rtfOf(u"<b>secret</b>"_s));
    for (const QString &path :
         QStringList { fifo, m_storage->filesDir() + u"/missing.rtf"_s, outside }) {
        SCOPED_TRACE(path.toStdString());
        const ClipboardItem rich = addRich(u"stored <i>text</i>"_s);
        m_storage->convertToRichText(
            rich.id, { .content = path, .preview = u"stored text"_s, .hash = u"h"_s });
        store().history().updateItem(rich.id,
                                     [&](ClipboardItem &stored) { stored.content = path; });
        // Reading the FIFO would block for ever: coming back at all shows it was not read.
        open(*liveItem(rich.id));
        EXPECT_EQ(view()->toPlainText(), u"stored text"_s);
        key(Qt::Key_Escape);
    }
}

TEST_F(TextEditorTest, PastedRichTextKeepsItsFormatsAndLoadsNothing)
{
    const ClipboardItem item = addText(u""_s);
    open(item);

    // HTML whose picture names a FIFO: Qt's own paste would open it and wait for ever.
    const QString fifo = m_dir.filePath(u"picture"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    auto *html = new QMimeData;
    html->setHtml(u"<p>see <img src=\"file://%1\"> <u>this</u></p>"_s.arg(fifo));
    QApplication::clipboard()->setMimeData(html);
    view()->paste();
    EXPECT_EQ(view()->toPlainText().simplified(), u"see this"_s);
    EXPECT_FALSE(view()->toPlainText().contains(QChar::ObjectReplacementCharacter));

    // RTF keeps its bold.
    view()->clear();
    auto *rtf = new QMimeData;
    rtf->setData(u"text/rtf"_s, rtfOf(u"<b>strong</b>"_s));
    rtf->setText(u"strong"_s);
    QApplication::clipboard()->setMimeData(rtf);
    view()->paste();
    EXPECT_EQ(view()->toPlainText(), u"strong"_s);
    EXPECT_EQ(formatOfFirstChar(*view()->document()).fontWeight(), QFont::Bold);
    key(Qt::Key_Escape);
}

} // namespace mopsel::test
