// SPDX-License-Identifier: GPL-3.0-or-later
// Saving plain and rich text edits, inline titles and new text items.
#include <functional>

#include <QCryptographicHash>
#include <QFile>
#include <QSignalSpy>

#include "Core/Model/ContentHasher.h"
#include "Core/Panel/EditFlow.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Panel/SearchText.h"
#include "Core/Panel/SelectionModel.h"
#include "OpsFixture.h"

namespace mopsel::test {
namespace {

using TextEditsTest = OpsFixture;

// Two documents with different bytes, so each rich save yields another hash and file content.
// Their plain text is handed over separately by the tests.
const QByteArray rtfHello = QByteArrayLiteral("{\\rtf1\\ansi hello}");
const QByteArray rtfWorld = QByteArrayLiteral("{\\rtf1\\ansi world}");

// Follows an edited text through the list, the row, the hash and the edit state, then checks how
// the new identity behaves when the same text is copied again.
TEST_F(TextEditsTest, PlainEditGivesTheIdentityOfACopyOfTheNewText)
{
    makeOpsStore();
    const ClipboardItem other = addText(QStringLiteral("other"));
    const ClipboardItem card = addText(QStringLiteral("before"));
    store().edit().setEditingItem(card);
    store().edit().setEditingDraft(QStringLiteral("draft"));
    // 602 characters: two line breaks and 600 letters. That is long enough to tell the stored
    // content from the shortened preview.
    const QString edited = QStringLiteral("\n\n") + QString(600, u'x');

    store().textEdits().saveEdit(card, edited);
    const ClipboardItem live = *liveItem(card.id);
    // The list holds none of the new text; the row holds all of it.
    EXPECT_TRUE(live.contentIsHead);
    // An empty content does not mean an empty card while contentIsHead is set. Code that needs the
    // text has to go through fullItem().
    EXPECT_TRUE(live.content.isEmpty());
    EXPECT_EQ(store().fullItem(live)->content, edited);
    // The preview skips the two leading line breaks and ends after 500 letters, while the content
    // keeps all 602 characters.
    EXPECT_EQ(store().fullItem(live)->preview, QString(500, u'x'));
    // The hash covers the text exactly as typed, computed the way a capture computes it. The
    // lookup of a later copy depends on this.
    EXPECT_EQ(live.hash, ContentHasher::hash(CapturedContent::text(edited)));
    EXPECT_EQ(storedRow(card.id)->hash, live.hash);
    EXPECT_EQ(m_storage->fetchContent(card.id), edited.toUtf8());
    EXPECT_FALSE(store().edit().editingItem());
    EXPECT_FALSE(store().edit().editingDraft());
    // Markdown remembered for the old text must go, or the card would keep showing it. The exact
    // list shows one request for this one card.
    EXPECT_EQ(m_memos.markdownForgotten, QList<ItemId> { card.id });

    // A copy of the same text is the edited card, moved up; one equal to another card's text
    // leaves both cards as they are.
    const std::optional<ClipboardItem> copied
        = store().add(CapturedContent::text(edited), SourceApp(), { .userInitiated = true });
    EXPECT_EQ(copied->id, card.id);
    store().textEdits().saveEdit(*liveItem(card.id), QStringLiteral("other"));
    // Both cards now share one hash: saving an edit does not merge duplicates, so a hash alone
    // need not name a single card.
    EXPECT_EQ(liveItem(card.id)->hash, other.hash);
    EXPECT_TRUE(liveItem(other.id));
}

TEST_F(TextEditsTest, LinkStaysALinkAndOtherTypesAreNotTakenByThePlainEditor)
{
    makeOpsStore();
    const ClipboardItem link = addText(QStringLiteral("https://example.org"));
    store().textEdits().saveEdit(link, QStringLiteral("no longer an address"));
    // The type is not derived again from the edited text, even when that text no longer looks like
    // an address.
    EXPECT_EQ(liveItem(link.id)->type, ItemType::url);

    const ClipboardItem image = addUser(CapturedContent::image(png(2, 2)));
    store().edit().setEditingItem(image);
    store().textEdits().saveEdit(image, QStringLiteral("text"));
    // Compares the whole item, so a rejected save may not touch any field.
    EXPECT_EQ(*liveItem(image.id), image);
    // A rejected save leaves the edit state alone; only an accepted one ends the editing.
    EXPECT_TRUE(store().edit().editingItem());
}

// Starts from a link, which has no attachment, and saves rich text three times. The number of
// files must stay at one throughout.
TEST_F(TextEditsTest, RichSavesLeaveExactlyOneAttachment)
{
    makeOpsStore();
    const ClipboardItem link = addText(QStringLiteral("https://example.org"));
    store().edit().setEditingItem(link);
    store().edit().setEditingRichDraft(EditFlow::RichDraft { rtfHello, QStringLiteral("hello") });
    store().textEdits().saveRichEdit(link, rtfHello, QStringLiteral("  hello\n"));

    const ClipboardItem first = *liveItem(link.id);
    EXPECT_EQ(first.type, ItemType::rtf);
    // The preview is the trimmed plain text passed beside the RTF bytes.
    EXPECT_EQ(first.preview, QStringLiteral("hello"));
    // The identity of a rich card is the SHA-256 of its RTF bytes in hex; the plain text has no
    // part in it.
    EXPECT_EQ(first.hash,
              QString::fromLatin1(
                  QCryptographicHash::hash(rtfHello, QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(storedRow(link.id), first);
    EXPECT_EQ(attachmentFiles().size(), 1);
    EXPECT_FALSE(store().edit().editingItem());
    EXPECT_FALSE(store().edit().editingRichDraft());

    // Saved twice from the copy the editor opened with: the first new file goes all the same.
    store().textEdits().saveRichEdit(link, rtfWorld, QStringLiteral("world"));
    // The passed copy is still the original link and knows nothing of the first file. The file to
    // remove must therefore be found through the current card, or it would be left behind.
    EXPECT_EQ(attachmentFiles().size(), 1);
    // For a rich card the content is the path of its attachment, so this is the file of the first
    // save.
    EXPECT_FALSE(QFile::exists(first.content));
    // The third save passes the current card instead, and the outcome has to be the same.
    store().textEdits().saveRichEdit(*liveItem(link.id), rtfHello, QStringLiteral("hello"));
    EXPECT_EQ(attachmentFiles().size(), 1);
    QFile file(liveItem(link.id)->content);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), rtfHello);
    // The search finds the new text.
    store().search().setSearchText(QStringLiteral("hello"));
    EXPECT_EQ(store().search().filtered().size(), 1);
}

// Regression: the old attachment used to be removed before the row named the new one, so a
// failed update left the card pointing at a deleted file.
TEST_F(TextEditsTest, FailedRichSaveKeepsTheOldAttachmentAndRemovesTheNewFile)
{
    makeOpsStore();
    const ClipboardItem card = addUser(CapturedContent::rtf(rtfHello, QStringLiteral("hello")));
    store().edit().setEditingItem(card);
    // The trigger aborts every update that sets the content column, so the save fails at the row
    // after its file was needed. A TEMP trigger belongs to one SQLite connection, so it has to be
    // made through the storage itself.
    m_storage->exec("CREATE TEMP TRIGGER refuse_content BEFORE UPDATE OF content ON items "
                    "BEGIN SELECT RAISE(ABORT, 'provoked'); END;");

    store().textEdits().saveRichEdit(card, rtfWorld, QStringLiteral("world"));
    EXPECT_EQ(*liveItem(card.id), card);
    EXPECT_EQ(storedRow(card.id)->content, card.content);
    EXPECT_TRUE(QFile::exists(card.content));
    // Together with the check above this proves that the one file left is the old one and that the
    // new one was removed.
    EXPECT_EQ(attachmentFiles().size(), 1);
    // The editor stays open after the failure, so the user's text is not lost and can be saved
    // again.
    EXPECT_TRUE(store().edit().editingItem());
}

TEST_F(TextEditsTest, RichSaveNeverRemovesAFileOutsideTheAttachmentFolder)
{
    makeOpsStore();
    const ClipboardItem card = addUser(CapturedContent::rtf(rtfHello, QStringLiteral("hello")));
    const QString outside = writeFile(QStringLiteral("elsewhere.rtf"), rtfHello);
    // Now the live card names a file elsewhere, while the copy in `card` still names the real
    // attachment.
    store().history().updateItem(card.id, [&](ClipboardItem &item) { item.content = outside; });

    store().textEdits().saveRichEdit(card, rtfWorld, QStringLiteral("world"));
    EXPECT_TRUE(QFile::exists(outside));
    // Shows that the save went through; otherwise the outside file might have survived merely
    // because nothing was done.
    EXPECT_EQ(liveItem(card.id)->preview, QStringLiteral("world"));
}

// Checks a title in the list, the row and the stored search text, then removes it again by saving
// blanks.
TEST_F(TextEditsTest, RenameTrimsSpacesAndTabsAndAnEmptyTitleIsNone)
{
    makeOpsStore();
    const ClipboardItem card = addText(QStringLiteral("card"));
    store().edit().setRenamingItemID(card.id);
    QSignalSpy ended(&store().edit(), &EditFlow::renameEnded);

    store().textEdits().saveRename(card, QStringLiteral("\t Title\n "));
    // The line break stays: trimming takes the last space, then stops at the line break because
    // only spaces and tabs are cut.
    EXPECT_EQ(liveItem(card.id)->title, QStringLiteral("Title\n"));
    EXPECT_FALSE(store().edit().renamingItemID());
    // The rename ends exactly once per save, although both the stored title and the edit state
    // change.
    EXPECT_EQ(ended.count(), 1);
    store().search().setSearchText(QStringLiteral("title"));
    EXPECT_EQ(store().search().filtered().size(), 1);
    // The stored search text is made again from the stored preview and content, not from what
    // the list holds.
    QString stored;
    m_storage->readSearchHeads({ card.id }, 1000, [&](ItemId, QByteArrayView head, bool) {
        stored = QString::fromUtf8(head);
    });
    EXPECT_EQ(stored, SearchText::of(*store().fullItem(*liveItem(card.id))));
    // The search text is in lower case, with the card's text ahead of its title.
    EXPECT_TRUE(stored.startsWith(QStringLiteral("card\ntitle\n")));

    store().textEdits().saveRename(card, QStringLiteral(" \t "));
    // Blanks trim down to nothing, which is stored as no title at all and not as an empty string.
    EXPECT_FALSE(liveItem(card.id)->title);
    EXPECT_FALSE(storedRow(card.id)->title);
}

TEST_F(TextEditsTest, NewTextItemIsKeptWithTextAndRemovedWhenSavedEmpty)
{
    makeOpsStore();
    store().textEdits().createTextItem();
    // The pending id marks the card as new and still undecided. value() throws if creating the
    // card failed.
    const ItemId id = store().edit().pendingNewItemID().value();
    const ClipboardItem made = *liveItem(id);
    // An empty new card has no text to identify it, so it gets a made-up hash instead of a content
    // hash.
    EXPECT_TRUE(made.hash.toString().startsWith(QStringLiteral("manual-")));
    EXPECT_EQ(made.appName(), QStringLiteral("Mopsel"));
    EXPECT_EQ(store().history().items().first().id, id);
    EXPECT_EQ(store().selection().selectedIDs(), QList<ItemId> { id });
    EXPECT_EQ(store().edit().editingItem(), made);
    // The row exists before anything is typed, so giving up the new card has to delete it from the
    // database as well.
    EXPECT_EQ(storedRow(id), made);

    // An empty text saved into a pending card removes it from the list and the storage and clears
    // the pending id.
    store().textEdits().saveEdit(made, QString());
    EXPECT_FALSE(liveItem(id));
    EXPECT_FALSE(storedRow(id));
    EXPECT_FALSE(store().edit().pendingNewItemID());

    store().textEdits().createTextItem();
    const ItemId kept = store().edit().pendingNewItemID().value();
    store().textEdits().saveEdit(*liveItem(kept), QStringLiteral("typed"));
    ASSERT_TRUE(liveItem(kept));
    // The made-up hash gives way to that of the text, so copying "typed" later can find this card.
    EXPECT_EQ(liveItem(kept)->hash,
              ContentHasher::hash(CapturedContent::text(QStringLiteral("typed"))));
    EXPECT_EQ(m_storage->fetchContent(kept), "typed");
}

// The list may hold none of a plain text's words, so a new item typed into may hold as little as
// one left empty: whichever way its editor closes, and asked again later, it is told apart by its
// stored text and kept.
TEST_F(TextEditsTest, NewTextItemTypedIntoIsNeverRemovedAsEmpty)
{
    makeOpsStore();
    // One way of closing the editor, with the text that must be stored afterwards.
    struct Case
    {
        const char *name;
        QString typed;
        // Takes the store as an argument, so the lambdas in the table need no captures.
        std::function<void(ClipboardStore &, ItemId)> close;
    };
    const QList<Case> cases {
        { "draft committed as the editor closes", QStringLiteral("x"),
          [](ClipboardStore &s, ItemId) {
              // Nothing is saved explicitly here: the draft has to reach the storage through the
              // commit.
              s.edit().setEditingDraft(QStringLiteral("x"));
              s.edit().commitPendingEdits();
          } },
        { "saved, then the editor discarded", QStringLiteral("a note"),
          [](ClipboardStore &s, ItemId id) {
              // Looks the card up again, so the save works on its current state.
              s.textEdits().saveEdit(*s.history().item(id), QStringLiteral("a note"));
              s.edit().discardPendingEdits();
          } },
        { "saved, then asked again", QStringLiteral(" "),
          [](ClipboardStore &s, ItemId id) {
              // A single space counts as text: only a truly empty content makes a new card
              // removable.
              s.textEdits().saveEdit(*s.history().item(id), QStringLiteral(" "));
              // By now the list may hold no text for the card, so this call must consult the
              // stored text before it decides.
              s.textEdits().removeNewItemIfEmpty(id);
          } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store().textEdits().createTextItem();
        const ItemId id = store().edit().pendingNewItemID().value();
        c.close(store(), id);
        const std::optional<ClipboardItem> live = liveItem(id);
        ASSERT_TRUE(live);
        // Reads the full item, because the list entry may hold nothing even though the text was
        // stored.
        EXPECT_EQ(store().fullItem(*live)->content, c.typed);
        EXPECT_EQ(m_storage->fetchContent(id), c.typed.toUtf8());
        EXPECT_FALSE(store().edit().pendingNewItemID());
        // The cases share one store, so cards of earlier cases remain. Each new card must still
        // end up as the only one selected.
        EXPECT_EQ(store().selection().selectedIDs(), QList<ItemId> { id });
    }
}

TEST_F(TextEditsTest, NewTextItemThatCannotBeStoredOpensNoEditor)
{
    makeOpsStore();
    const ClipboardItem card = addText(QStringLiteral("card"));
    // Selects a card beforehand, so that a selection changed by the failed creation would show.
    store().selection().setSelectedIDs({ card.id });
    // Set after the first card was added, since from here on every insert into the table fails.
    m_storage->exec("CREATE TEMP TRIGGER refuse_insert BEFORE INSERT ON items "
                    "BEGIN SELECT RAISE(ABORT, 'provoked'); END;");
    store().textEdits().createTextItem();
    // The new card must not appear in the list when its row was refused, or it would vanish on the
    // next load.
    EXPECT_EQ(store().history().items().size(), 1);
    EXPECT_EQ(store().selection().selectedIDs(), QList<ItemId> { card.id });
    EXPECT_FALSE(store().edit().editingItem());
    EXPECT_FALSE(store().edit().pendingNewItemID());
}

} // namespace
} // namespace mopsel::test
