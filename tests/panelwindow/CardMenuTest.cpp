// SPDX-License-Identifier: GPL-3.0-or-later
// The card menu on a real store with the panel controller and the paste service on fakes: its
// entries by item type and state, what each acts on, filing into categories, the Chinese-script
// paste and the Share entry with a fake e-mail program.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTest>

#include "Core/Localization/L10n.h"
#include "Core/Model/HeldContent.h"
#include "Core/Panel/BoardsModel.h"
#include "Core/Panel/EditFlow.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Panel/SelectionModel.h"
#include "UI/Panel/Cards/ItemCardContent.h"
#include "UI/Panel/Menus/CardContextMenu.h"
#include "UI/Shared/SharingServiceList.h"
#include "panelwindow/PanelFixture.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace mopsel {
namespace {

// Builds the entry lists of the card menu from a real store and runs their actions without showing
// a menu. menu() fills in the inputs a card would give, and choose() looks an entry up by its id
// and calls its action. A paste goes on through the panel controller to the paste service, whose
// writer and key poster are wired up in SetUp: the text is written through the store, then
// recorded as the target would read it, and the read is reported back. That report waits on the
// test clock, so a test has to advance the clock to see a whole paste of several items.
class CardMenuTest : public test::PanelFixture
{
protected:
    void SetUp() override
    {
        PanelFixture::SetUp();
        animationsOff();
        // Stands between the paste service and the store: the service's transform travels with
        // each single write, so it cannot outlive the paste it belongs to.
        m_paste->setPasteboardWriter([this](const ClipboardItem &item, bool plainText,
                                            const PasteService::TextTransform &transform,
                                            const PasteService::WriteDone &done) {
            m_store->writeToPasteboard(item,
                                       { .plainText = plainText,
                                         .bump = true,
                                         .transform = transform,
                                         .finished = [done](ClipboardStore::WriteStatus s) {
                                             // The service learns just yes or no: a status other
                                             // than full counts as a failed write.
                                             done(s == ClipboardStore::WriteStatus::full);
                                         } });
        });
        // The target reads each item as soon as the keystroke arrives.
        m_poster->onPost = [this] {
            // Read at the moment of the keystroke, so the list holds one text per keystroke in
            // order. A pasteboard without text adds an empty string, which keeps the count right.
            m_pasted.append(m_pasteboard.string().value_or(QString()));
            // Reported 10 ms later on the test clock and not from within the post, so the service
            // has returned from sending the key before it hears of the read.
            m_clock.schedule(10ms, m_paste.get(), [this] { m_paste->clipboardContentRead(); });
        };
    }

    // Gives the entries for one card as data. The item is passed by value into the inputs, so a
    // test that changes a card in the store must read it again before asking for its menu.
    QList<MenuEntry> menu(const ClipboardItem &item, bool fileMissing = false,
                          SharingServiceList *sharing = nullptr)
    {
        CardContextMenu::Inputs inputs;
        inputs.item = item;
        // As the card's state found it, from the text its card looked at.
        inputs.containsChinese
            = ItemCardView::detectChinese(*m_store->lookedAtItem(item, HeldContent::lookedAtBytes));
        inputs.fileMissing = fileMissing;
        inputs.sharing = sharing;
        // Paste entries hand over the items they chose, and the controller takes it from there,
        // which also hides the panel.
        inputs.onPaste = [this](const QList<ClipboardItem> &items, bool plainText,
                                const PasteService::TextTransform &transform) {
            controller().paste(items, plainText, transform);
        };
        return CardContextMenu::entries(*m_store, inputs);
    }

    // Finds the entry by id, so a test does not depend on its position or its language. A failed
    // assertion here leaves this helper but not the calling test, so callers check the effect of
    // the action as well. The entry is a pointer into the list, which must live until the action
    // has returned; a list built in the call itself does.
    void choose(const QList<MenuEntry> &entries, const QString &id)
    {
        const MenuEntry *entry = MenuModel::find(entries, id);
        ASSERT_TRUE(entry) << id.toStdString();
        ASSERT_TRUE(entry->action) << id.toStdString();
        entry->action();
    }

    // The cards of the current view, newest first: after copying "one" and then "two", position 0
    // is "two".
    QList<ClipboardItem> shown() { return m_store->search().filtered(); }

    // Makes a file that exists on disk. Its content is a single letter even under an image name,
    // since the tests here look at the path. The check is an EXPECT because an ASSERT cannot be
    // used in a function that returns a value.
    QString writeFile(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        return path;
    }

    // What the target read, one entry per keystroke; a test clears it before it looks at a second
    // paste.
    QStringList m_pasted;
};

// Makes a card that is not put into the store. All of them share the id 42, so they suit checks of
// entries and shared content, not of selection. The preview defaults to the content; rich text and
// images pass their own, because their content is a file path.
ClipboardItem item(ItemType type, const QString &content, const QString &preview = {})
{
    ClipboardItem made;
    made.id = ItemId { 42 };
    made.type = type;
    made.content = content;
    made.preview = preview.isEmpty() ? content : preview;
    return made;
}

TEST_F(CardMenuTest, EntriesFollowTheItemsTypeAndState)
{
    ClipboardItem pinnedText = item(ItemType::text, u"plain"_s);
    pinnedText.pinned = true;
    ClipboardItem music = item(ItemType::text, u"Song — Artist"_s);
    // The card stays a text card; the store address in its media data is what adds the Open entry
    // and its Apple Music wording.
    music.mediaMeta = uR"({"storeURL":"https://music.apple.com/us/album/x/1?i=2"})"_s;
    struct Row
    {
        const char *name;
        ClipboardItem card;
        bool fileMissing;
        // The entry ids in order, joined by spaces, with a hyphen for each separator, so one
        // comparison covers presence, order and grouping.
        QString ids;
        QStringList texts; // id=text pairs to check
    };
    // The rows mark the limits of the two Chinese-script entries. One ideograph in a text is
    // enough, but kana with an ideographic full stop is not, nor is an ideograph that comes as
    // character 501. Rich text is judged by its preview, while the image and the link get no such
    // entries although they contain one.
    const QList<Row> rows {
        { "plain text",
          item(ItemType::text, u"plain"_s),
          false,
          u"paste copy - preview edit rename - pin category - delete"_s,
          { u"paste=Paste"_s, u"pin=Pin to Pinboard"_s } },
        { "text with an ideograph",
          item(ItemType::text, u"abc 中"_s),
          false,
          u"paste pasteTraditional pasteSimplified copy - preview edit rename - pin category - "
          "delete"_s,
          { u"pasteSimplified=Paste as Simplified Chinese"_s } },
        { "kana and a full stop",
          item(ItemType::text, u"かな。"_s),
          false,
          u"paste copy - preview edit rename - pin category - delete"_s,
          {} },
        { "ideograph after 500 characters",
          item(ItemType::text, QString(500, u'a') + u"中"_s),
          false,
          u"paste copy - preview edit rename - pin category - delete"_s,
          {} },
        { "pinned text",
          pinnedText,
          false,
          u"paste copy - preview edit rename - pin category - delete"_s,
          { u"pin=Unpin"_s } },
        { "rich text",
          item(ItemType::rtf, u"/a/b.rtf"_s, u"繁體"_s),
          false,
          u"paste pastePlain pasteTraditional pasteSimplified copy - preview edit rename - pin "
          "category - delete"_s,
          { u"pastePlain=Paste as Plain Text"_s } },
        { "image",
          item(ItemType::image, u"/a/b.png"_s, u"中"_s),
          false,
          u"paste copy - preview editImage removeBackground rename open saveImage - pin "
          "category - delete"_s,
          { u"open=Open"_s, u"editImage=Edit Image"_s } },
        { "link",
          item(ItemType::url, u"https://example.com/中"_s),
          false,
          u"paste copy - preview edit rename open - pin category - delete"_s,
          { u"open=Open"_s } },
        { "file of one image",
          item(ItemType::file, u"/a/photo.png"_s),
          false,
          u"paste copy - preview rename open saveImage convert convertEdit - pin category - "
          "delete"_s,
          { u"open=Show in File Manager"_s, u"convertEdit=Convert to Image & Edit"_s } },
        { "file of two files",
          item(ItemType::file, u"/a/photo.png\n/a/b.txt"_s),
          false,
          u"paste copy - preview rename open - pin category - delete"_s,
          {} },
        { "file gone",
          item(ItemType::file, u"/a/gone.txt"_s),
          true,
          u"paste copy - preview rename open - pin category - delete clearMissing"_s,
          { u"clearMissing=Clear All Missing File Cards"_s } },
        { "music",
          music,
          false,
          u"paste copy - preview edit rename open - pin category - delete"_s,
          { u"open=Open in Apple Music"_s } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QList<MenuEntry> entries = menu(row.card, row.fileMissing);
        EXPECT_EQ(MenuModel::ids(entries).join(u' '), row.ids);
        for (const QString &pair : row.texts) {
            // The id is the part before the first equals sign and the text is everything after it,
            // so "pin=Unpin" gives "pin" and "Unpin". A text could itself contain an equals sign.
            const QString id = pair.section(u'=', 0, 0);
            const MenuEntry *entry = MenuModel::find(entries, id);
            ASSERT_TRUE(entry) << id.toStdString();
            EXPECT_EQ(entry->text, pair.section(u'=', 1));
        }
    }
    // The keys of the key map stand beside their entries, shown only.
    const QList<MenuEntry> rich = menu(item(ItemType::rtf, u"/a/b.rtf"_s, u"x"_s));
    // A rich text card is used because it has the plain-text paste entry too, so both Return keys
    // can be checked on one menu.
    EXPECT_EQ(MenuModel::find(rich, u"paste"_s)->shortcut, u"Return"_s);
    EXPECT_EQ(MenuModel::find(rich, u"pastePlain"_s)->shortcut, u"Shift+Return"_s);
    EXPECT_EQ(MenuModel::find(rich, u"copy"_s)->shortcut, u"Ctrl+C"_s);
    EXPECT_EQ(MenuModel::find(rich, u"delete"_s)->shortcut, u"Backspace"_s);
    EXPECT_TRUE(MenuModel::find(rich, u"delete"_s)->destructive);

    // The Paste entry names the window the paste goes to, as typed.
    m_store->ui().setPasteTargetAppName(u"Text & Notes"_s);
    const QList<MenuEntry> named = menu(pinnedText);
    // Qt menus read a single ampersand as the mark of a mnemonic. The entry holds the name
    // undoubled, so whatever shows it has to deal with that.
    EXPECT_EQ(MenuModel::find(named, u"paste"_s)->text, u"Paste to Text & Notes"_s);
}

TEST_F(CardMenuTest, EntriesActOnTheSelectionHoldingTheClickedCardOrOnTheCardAlone)
{
    copy(u"one"_s);
    copy(u"two"_s);
    copy(u"three"_s);
    copy(u"four"_s);
    // Newest first: "four", "three", "two", "one". The selection below takes the first three and
    // leaves "one" out.
    const QList<ClipboardItem> cards = shown();
    m_store->selection().setSelectedIDs({ cards.at(0).id, cards.at(1).id, cards.at(2).id });

    // Preview, Edit and Rename act on the clicked card alone.
    const QList<MenuEntry> onSecond = menu(cards.at(1));
    choose(onSecond, u"preview"_s);
    EXPECT_EQ(m_store->ui().previewItem()->id, cards.at(1).id);
    // Each state is cleared before the next entry is chosen, so one action cannot pass on what
    // another left behind.
    m_store->ui().setPreviewItem(std::nullopt);
    choose(onSecond, u"edit"_s);
    EXPECT_EQ(m_store->edit().editingItem()->id, cards.at(1).id);
    m_store->edit().setEditingItem(std::nullopt);
    choose(onSecond, u"rename"_s);
    EXPECT_EQ(m_store->edit().renamingItemID(), cards.at(1).id);
    m_store->edit().setRenamingItemID(std::nullopt);

    // One of three selected: Delete takes all three.
    choose(onSecond, u"delete"_s);
    ASSERT_EQ(shown().size(), 1);
    // Position 3 of the list taken before the deletion, which is "one".
    EXPECT_EQ(shown().at(0).id, cards.at(3).id);

    // An unselected card: Delete takes it alone.
    copy(u"five"_s);
    copy(u"six"_s);
    // Read again because positions have moved: "six", "five", "one". The first two are selected
    // and the menu is opened on "one", so two cards must be left.
    const QList<ClipboardItem> now = shown();
    ASSERT_EQ(now.size(), 3);
    m_store->selection().setSelectedIDs({ now.at(0).id, now.at(1).id });
    choose(menu(now.at(2)), u"delete"_s);
    EXPECT_EQ(shown().size(), 2);
    EXPECT_FALSE(m_store->history().item(now.at(2).id));
}

TEST_F(CardMenuTest, PinEntryGivesEveryTargetTheClickedCardsOppositeState)
{
    const ClipboardItem a = copy(u"a"_s);
    const ClipboardItem b = copy(u"b"_s);
    m_store->boards().togglePin(b);
    // The value in b was returned before the pin and still says unpinned, so the card is read
    // again from the history.
    const ClipboardItem pinned = *m_store->history().item(b.id);
    ASSERT_TRUE(pinned.pinned);
    // A mixed selection on purpose: one pinned card and one that is not. If each card were toggled
    // by itself, a would become pinned here.
    m_store->selection().setSelectedIDs({ pinned.id, a.id });

    const QList<MenuEntry> entries = menu(pinned);
    EXPECT_EQ(MenuModel::find(entries, u"pin"_s)->text, u"Unpin"_s);
    // The clicked card is pinned, so its opposite, unpinned, goes to both targets.
    choose(entries, u"pin"_s);
    for (const ClipboardItem &card : m_store->history().items())
        EXPECT_FALSE(card.pinned) << card.content.toString().toStdString();
}

TEST_F(CardMenuTest, AddToCategoryTicksFilesAndTakesBackOut)
{
    copy(u"note"_s);
    ClipboardItem card = shown().at(0);
    {
        const QList<MenuEntry> entries = menu(card);
        const MenuEntry *add = MenuModel::find(entries, u"category"_s);
        ASSERT_EQ(add->children.size(), 1);
        EXPECT_EQ(add->children.at(0).text, u"(Create a category first)"_s);
        // With no category the submenu still has one line, a hint that cannot be chosen, so it
        // does not open empty.
        EXPECT_FALSE(add->children.at(0).enabled);
    }
    // Markup and an ampersand in the name must reach the entry as plain characters, neither read
    // as formatting nor escaped.
    const Category work = *m_store->boards().createCategory(u"<b>Work</b> & play"_s);
    const Category home = *m_store->boards().createCategory(u"Home"_s);
    QList<MenuEntry> entries = menu(card);
    const MenuEntry *add = MenuModel::find(entries, u"category"_s);
    ASSERT_EQ(add->children.size(), 2);
    EXPECT_EQ(add->children.at(0).text, u"<b>Work</b> & play"_s);
    EXPECT_EQ(add->children.at(0).colorDot, std::optional(work.colorHex));
    EXPECT_FALSE(add->children.at(0).checked);
    // The id ends in the id of the category, not in its position or name, so it stays right when
    // categories share a name.
    choose(entries, u"category.%1"_s.arg(work.id.value));
    // The tick is worked out from the item handed to the menu, so the card has to be read again
    // after filing.
    card = *m_store->history().item(card.id);
    EXPECT_EQ(card.categoryID, std::optional(work.id));

    entries = menu(card);
    // The old pointer led into the list that was just replaced and must be looked up again.
    add = MenuModel::find(entries, u"category"_s);
    EXPECT_TRUE(add->children.at(0).checked);
    EXPECT_FALSE(add->children.at(1).checked);
    // The ticked entry files the card out again, back on top of the history.
    choose(entries, u"category.%1"_s.arg(work.id.value));
    EXPECT_FALSE(m_store->history().item(card.id)->categoryID);
    EXPECT_EQ(m_store->ui().toastMessage(), std::optional(u"Moved back to History"_s));
    EXPECT_EQ(home.name, u"Home"_s);
}

// Regression: the Chinese-script transform once waited on the store for its next write, so only
// the first item of a paste was converted and a paste dropped by a new showing left it armed for
// an unrelated later copy.
TEST_F(CardMenuTest, ChineseScriptPasteConvertsEveryItemOfItsPasteOnly)
{
    copy(u"漢語"_s);
    copy(u"簡體字"_s);
    controller().show();
    // Newest first, so position 0 is the text copied second. Both cards are selected, and the
    // conversion has to reach the second one as well.
    const QList<ClipboardItem> cards = shown();
    m_store->selection().setSelectedIDs({ cards.at(0).id, cards.at(1).id });

    choose(menu(cards.at(0)), u"pasteSimplified"_s);
    EXPECT_FALSE(controller().isVisible());
    // Three seconds on the test clock are enough for both pastes, each with its reported read; no
    // real time passes.
    m_clock.advance(3s);
    // The texts come in selection order, each converted to simplified characters.
    EXPECT_EQ(m_pasted, (QStringList { u"简体字"_s, u"汉语"_s }));

    // A later Copy writes the text as it is.
    m_store->selection().setSelectedIDs({ cards.at(1).id });
    choose(menu(*m_store->history().item(cards.at(1).id)), u"copy"_s);
    // Still in traditional characters: the conversion touched what was written for the paste, not
    // the stored card.
    EXPECT_EQ(m_pasteboard.string(), std::optional(u"漢語"_s));

    // A paste dropped by a new showing takes its transform with it.
    controller().show();
    // Emptied before the second paste, so that an empty list at the end means no keystroke was
    // sent for it.
    m_pasted.clear();
    m_store->selection().setSelectedIDs({ cards.at(0).id });
    choose(menu(cards.at(0)), u"pasteTraditional"_s);
    // Shown again before the clock moves, while the paste is still waiting; that is what drops it.
    controller().show();
    m_clock.advance(3s);
    EXPECT_TRUE(m_pasted.isEmpty());
    m_store->writeToPasteboard(*m_store->history().item(cards.at(1).id));
    EXPECT_EQ(m_pasteboard.string(), std::optional(u"漢語"_s));
}

// One start of a program as the fake launcher saw it, kept for comparison since nothing is run.
struct Launch
{
    QString program;
    QStringList arguments;
};

TEST_F(CardMenuTest, ShareHandsTheTargetsToTheEmailProgram)
{
    QList<Launch> launches;
    QStringList looked;
    // Takes two functions, one that finds a program by name and one that starts it, so no e-mail
    // program is needed. They write into the two lists above by reference, so the lists are
    // declared first and outlive it.
    SharingServiceList sharing(
        [&looked](const QString &name) -> QString {
            looked.append(name);
            return u"/usr/bin/"_s + name;
        },
        [&launches](const QString &program, const QStringList &arguments) {
            launches.append({ program, arguments });
            return true;
        });
    const QString kept = writeFile(u"kept.txt"_s);
    const QString image = writeFile(u"photo.png"_s);
    const ClipboardItem text = item(ItemType::text, u"hello"_s);
    const ClipboardItem rich = item(ItemType::rtf, u"/a/b.rtf"_s, u"plain words"_s);
    // A file card holds its paths separated by line breaks. The second file is never written to
    // disk, so the shared content must keep the first path alone.
    const ClipboardItem files
        = item(ItemType::file, kept + u"\n"_s + m_dir.filePath(u"gone.txt"_s));
    const ClipboardItem noLink = item(ItemType::url, u"not a link"_s);
    const ClipboardItem link = item(ItemType::url, u"https://example.com/a?b=1"_s);
    const ClipboardItem picture = item(ItemType::image, image);

    using Kind = ShareObject::Kind;
    EXPECT_EQ(SharingServiceList::shareContent(text),
              (QList<ShareObject> { { Kind::text, u"hello"_s } }));
    // Rich text is shared as its preview text, not as the path to its file.
    EXPECT_EQ(SharingServiceList::shareContent(rich),
              (QList<ShareObject> { { Kind::text, u"plain words"_s } }));
    EXPECT_EQ(SharingServiceList::shareContent(files),
              (QList<ShareObject> { { Kind::file, kept } }));
    // A link card whose text is no usable link yields nothing, not even its plain text.
    EXPECT_TRUE(SharingServiceList::shareContent(noLink).isEmpty());
    EXPECT_EQ(SharingServiceList::shareContent(link),
              (QList<ShareObject> { { Kind::url, u"https://example.com/a?b=1"_s } }));
    EXPECT_EQ(SharingServiceList::shareContent(picture),
              (QList<ShareObject> { { Kind::file, image } }));

    // The menu offers the e-mail for every kind, asking once per kind.
    for (const ClipboardItem &card : { text, rich, files, link, picture }) {
        const QList<MenuEntry> entries = menu(card, false, &sharing);
        const MenuEntry *share = MenuModel::find(entries, u"share"_s);
        ASSERT_TRUE(share);
        ASSERT_EQ(share->children.size(), 1);
        EXPECT_EQ(share->children.at(0).text, u"Email"_s);
    }
    // Five cards but three lookups: text and rich text are both text, the files and the picture
    // are both files, and the link stands alone. The answer is remembered per kind, not per card.
    EXPECT_EQ(sharing.lookupCount(), 3);
    EXPECT_EQ(looked, QStringList(3, u"xdg-email"_s));

    // Two selected cards, one of them clicked: both go, in selection order.
    copy(u"first"_s);
    copy(u"second"_s);
    const QList<ClipboardItem> cards = shown();
    // Selected in reverse of the order shown, "first" before "second", with the menu opened on
    // "second". The body must follow the selection and not put the clicked card on top.
    m_store->selection().setSelectedIDs({ cards.at(1).id, cards.at(0).id });
    choose(menu(cards.at(0), false, &sharing), u"share.Email"_s);
    ASSERT_EQ(launches.size(), 1);
    EXPECT_EQ(launches.at(0).program, u"/usr/bin/xdg-email"_s);
    EXPECT_EQ(launches.at(0).arguments,
              (QStringList { u"--utf8"_s, u"--body"_s, u"first\nsecond"_s }));

    // Texts and links are joined by line breaks into one body, whatever files stand between them,
    // and each file gets an attach option of its own.
    EXPECT_EQ(SharingServiceList::emailArguments(
                  SharingServiceList::shareContents({ text, link, files, picture })),
              (QStringList { u"--utf8"_s, u"--body"_s, u"hello\nhttps://example.com/a?b=1"_s,
                             u"--attach"_s, kept, u"--attach"_s, image }));

    // Nothing to share: the service is not started.
    launches.clear();
    // The entry is still offered for this card, since choose() finds it; it is the action that has
    // to stop when there is nothing to send.
    choose(menu(noLink, false, &sharing), u"share.Email"_s);
    EXPECT_TRUE(launches.isEmpty());

    // Without xdg-email there is no Share entry.
    SharingServiceList none([](const QString &) { return QString(); },
                            [](const QString &, const QStringList &) { return true; });
    // The lookup finds no program, which leaves no service to list, so the whole entry goes
    // instead of staying with an empty submenu.
    EXPECT_FALSE(MenuModel::find(menu(text, false, &none), u"share"_s));
}

} // namespace
} // namespace mopsel
