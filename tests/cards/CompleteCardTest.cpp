// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QFuture>
#include <QListView>
#include <QTest>

#include "CardsFixture.h"
#include "Core/Localization/L10n.h"
#include "Core/Model/HeldContent.h"
#include "Core/Model/ItemPreview.h"
#include "Core/Panel/BoardsModel.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Panel/SelectionModel.h"
#include "UI/Panel/CardLoading/CardContentLoader.h"
#include "UI/Panel/CardLoading/CardLoaderScheduler.h"
#include "UI/Panel/Cards/CardViewState.h"
#include "UI/Panel/Cards/ItemCardCaption.h"
#include "UI/Panel/Cards/ItemCardContent.h"
#include "UI/Panel/Cards/ItemCardIndex.h"
#include "UI/Panel/Cards/ItemCardView.h"
#include "UI/Panel/Cards/NumberBadge.h"
#include "UI/Panel/Lists/ItemCardDelegate.h"
#include "UI/Panel/Session/CardListModel.h"
#include "UI/Shared/CardMetrics.h"
#include "UI/Shared/ColorChipParser.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Fonts.h"

namespace mopsel::test {
namespace {

using ItemCardView::CardFaceKind;

// Parses "#RRGGBB" texts only; enough to make colour cards in tests.
class HexParser final : public ColorChipParser
{
public:
    // Spaces around the text are dropped before its shape is tested, so " #FF8800 " is a colour,
    // while "#FFF" is too short and gives nothing.
    std::optional<QColor> parse(QStringView text) const override
    {
        const QString trimmed = text.trimmed().toString();
        if (trimmed.size() == 7 && trimmed.startsWith(u'#'))
            return QColor::fromString(trimmed);
        return std::nullopt;
    }
};

// Each item made here has id 7, so two of them cannot stand side by side in one model; the tests
// use them singly, or as successive versions of one card. The hash follows the content, so a
// changed text has a changed hash. For rich text and images the content is a path and the words go
// in the preview.
ClipboardItem make(ItemType type, const QString &content, const QString &preview = {})
{
    ClipboardItem item;
    item.id = ItemId { 7 };
    item.type = type;
    item.content = content;
    item.preview = preview.isEmpty() ? content : preview;
    item.hash = QStringLiteral("h-") + content;
    return item;
}

// The title repeats the first line of the text. That match, together with the plain text type, is
// what makes a track of it.
ClipboardItem musicItem()
{
    ClipboardItem item = make(ItemType::text, QStringLiteral("Song\nArtist\nAlbum"));
    item.title = QStringLiteral("Song");
    return item;
}

// A track as the list holds it: none of its words, only its title.
ClipboardItem heldMusicItem()
{
    // The words are copied out into temporaries that live until the call has returned, so the
    // views stay valid while assign() rewrites the very item they were taken from.
    ClipboardItem item = musicItem();
    HeldContent::assign(item, QStringView(item.content.toString()),
                        QStringView(item.preview.toString()));
    return item;
}

// For plain text the order of precedence is colour, music, code, note. Links, images and files are
// told by their type, and a file by its extension and by how many paths it has. Rich text can be a
// colour or a note, but neither music nor code.
TEST(CardFaceDispatch, ChoosesTheFaceByTypeThenByWhatTheLoadersFound)
{
    CardViewState none;
    CardViewState colour;
    colour.swatchColor = QColor(Qt::red);
    CardViewState code;
    code.isCode = true;
    // Both findings at once, to show which of them wins.
    CardViewState colourCode = colour;
    colourCode.isCode = true;
    // What a track's card read before its first frame.
    CardViewState trackRead;
    // The held track has no words of its own, so its title can be matched only against the first
    // line of this text. With "Another song" in that place the same item is a note.
    trackRead.shownText = QStringLiteral("Song\nArtist\nAlbum");
    CardViewState otherRead;
    otherRead.shownText = QStringLiteral("Another song\nArtist");
    struct Row
    {
        const char *name;
        ClipboardItem item;
        CardViewState state;
        CardStyle style;
        CardFaceKind face;
    };
    const QList<Row> rows {
        { "link", make(ItemType::url, QStringLiteral("https://a.example")), none,
          CardStyle::classic, CardFaceKind::link },
        { "one image file", make(ItemType::file, QStringLiteral("/x/a.png")), none,
          CardStyle::classic, CardFaceKind::centeredThumbnail },
        { "upper-case extension", make(ItemType::file, QStringLiteral("/x/A.JPG")), none,
          CardStyle::classic, CardFaceKind::centeredThumbnail },
        { "two images", make(ItemType::file, QStringLiteral("/x/a.png\n/x/b.png")), none,
          CardStyle::classic, CardFaceKind::fileBody },
        { "a movie", make(ItemType::file, QStringLiteral("/x/a.mov")), none, CardStyle::classic,
          CardFaceKind::fileBody },
        { "image", make(ItemType::image, QStringLiteral("/d/files/u.png")), none,
          CardStyle::index, CardFaceKind::fullBleedImage },
        { "colour before music", musicItem(), colour, CardStyle::classic, CardFaceKind::swatch },
        { "music before code", musicItem(), code, CardStyle::classic, CardFaceKind::music },
        { "music told by the preview its card read", heldMusicItem(), trackRead, CardStyle::classic,
          CardFaceKind::music },
        { "a title that is not the read preview's first line", heldMusicItem(), otherRead,
          CardStyle::classic, CardFaceKind::note },
        { "held music not read yet", heldMusicItem(), none, CardStyle::index,
          CardFaceKind::indexNote },
        { "colour before code", make(ItemType::text, QStringLiteral("#FF8800")), colourCode,
          CardStyle::classic, CardFaceKind::swatch },
        { "code", make(ItemType::text, QStringLiteral("ls -la")), code, CardStyle::index,
          CardFaceKind::code },
        { "note", make(ItemType::text, QStringLiteral("hello")), none, CardStyle::classic,
          CardFaceKind::note },
        { "index note", make(ItemType::text, QStringLiteral("hello")), none, CardStyle::index,
          CardFaceKind::indexNote },
        { "rich text is never code", make(ItemType::rtf, QStringLiteral("/f.rtf"),
                                          QStringLiteral("ls -la")),
          code, CardStyle::classic, CardFaceKind::note },
        { "rich text is never music",
          [] {
              // The title still equals the first line, so the type alone turns this track into a
              // note.
              ClipboardItem item = musicItem();
              item.type = ItemType::rtf;
              return item;
          }(),
          none, CardStyle::classic, CardFaceKind::note },
        { "rich text colour", make(ItemType::rtf, QStringLiteral("/f.rtf"), QStringLiteral("#112233")),
          colour, CardStyle::classic, CardFaceKind::swatch },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ItemCardView::faceKind(row.item, row.state, row.style), row.face);
    }
}

TEST(CardHeader, TitlePhotoPaperAndMetaOnPhotoFollowTheirRules)
{
    // These are plain tests without the fixture that chooses the language, and the language is
    // shared by the whole process. It is set here, and set back to English after the Chinese
    // checks, so that neither this test nor a later one depends on the order they run in.
    L10n::setLanguage(L10n::Language::en);
    CardViewState none;
    CardViewState colour;
    colour.swatchColor = QColor(Qt::red);
    CardViewState failed;
    failed.thumbLoadFailed = true;
    ClipboardItem titled = make(ItemType::image, QStringLiteral("/d/u.png"));
    titled.title = QStringLiteral("Holiday");
    const ClipboardItem image = make(ItemType::image, QStringLiteral("/d/u.png"));
    const ClipboardItem text = make(ItemType::text, QStringLiteral("hi"));
    const ClipboardItem imageFile = make(ItemType::file, QStringLiteral("/x/a.gif"));
    const ClipboardItem otherFile = make(ItemType::file, QStringLiteral("/x/a.txt"));

    // The header takes the item's own title first, then the word for a found colour, then the name
    // of the type. A plain text without title or colour has no header title.
    EXPECT_EQ(ItemCardView::headerTitle(titled, colour), QStringLiteral("Holiday"));
    EXPECT_EQ(ItemCardView::headerTitle(text, colour), QStringLiteral("Color"));
    EXPECT_EQ(ItemCardView::headerTitle(text, none), QString());
    EXPECT_EQ(ItemCardView::headerTitle(image, none), QStringLiteral("Image"));
    EXPECT_EQ(ItemCardView::headerTitle(otherFile, none), QStringLiteral("File"));
    L10n::setLanguage(L10n::Language::hant);
    EXPECT_EQ(ItemCardView::headerTitle(image, none), QStringLiteral("圖片"));
    EXPECT_EQ(ItemCardView::headerTitle(text, colour), QStringLiteral("顏色"));
    L10n::setLanguage(L10n::Language::en);

    // A file counts as a photo by its extension: a.gif does, a.txt does not.
    EXPECT_TRUE(ItemCardView::photoPaper(image));
    EXPECT_TRUE(ItemCardView::photoPaper(imageFile));
    EXPECT_FALSE(ItemCardView::photoPaper(otherFile));
    EXPECT_FALSE(ItemCardView::photoPaper(text));

    // Three things have to hold together: the card is a photo, the style is classic, and the
    // thumbnail has not failed. Each of the last three checks breaks one of them.
    EXPECT_TRUE(ItemCardView::metaPrintedOnPhoto(image, none, CardStyle::classic));
    EXPECT_TRUE(ItemCardView::metaPrintedOnPhoto(imageFile, none, CardStyle::classic));
    EXPECT_FALSE(ItemCardView::metaPrintedOnPhoto(image, none, CardStyle::index));
    EXPECT_FALSE(ItemCardView::metaPrintedOnPhoto(image, failed, CardStyle::classic));
    EXPECT_FALSE(ItemCardView::metaPrintedOnPhoto(text, none, CardStyle::classic));
}

TEST(CardChinese, LooksForIdeographsInTheFirst500Characters)
{
    EXPECT_TRUE(ItemCardView::detectChinese(make(ItemType::text, QStringLiteral("abc 中文"))));
    // Kana and the ideographic full stop are not ideographs, so Japanese text without kanji does
    // not count as Chinese.
    EXPECT_FALSE(ItemCardView::detectChinese(make(ItemType::text, QStringLiteral("かな。"))));
    // The limit from both sides: after 500 letters the ideograph is the 501st character and is not
    // seen; after 499 it is the 500th and still counts.
    EXPECT_FALSE(ItemCardView::detectChinese(
        make(ItemType::text, QString(500, u'a') + QStringLiteral("中"))));
    EXPECT_TRUE(ItemCardView::detectChinese(
        make(ItemType::text, QString(499, u'a') + QStringLiteral("中"))));
    // The content of rich text is a path, so its preview is searched instead. A link is not
    // searched at all, even when it holds an ideograph.
    EXPECT_TRUE(ItemCardView::detectChinese(
        make(ItemType::rtf, QStringLiteral("/f.rtf"), QStringLiteral("繁體"))));
    EXPECT_FALSE(ItemCardView::detectChinese(make(ItemType::url, QStringLiteral("中"))));

    // Characters made of many code points count once each, however far into the bytes the
    // 500th of them lies; whatever follows it is not looked at.
    const QString accented = QStringLiteral("e") + QString(10, QChar(0x0301));
    // An "e" with ten combining accents is 11 UTF-16 units but one character. The 499 of them take
    // 5489 units, and the ideograph after them is still the 500th character; a limit counted in
    // units or bytes would stop long before it. One more accented letter makes it the 501st.
    QString manyMarks;
    for (int i = 0; i < 499; ++i)
        manyMarks += accented;
    EXPECT_TRUE(
        ItemCardView::detectChinese(make(ItemType::text, manyMarks + QStringLiteral("中"))));
    EXPECT_FALSE(ItemCardView::detectChinese(
        make(ItemType::text, manyMarks + accented + QStringLiteral("中"))));
    // A huge text: only its beginning decides.
    EXPECT_FALSE(ItemCardView::detectChinese(
        make(ItemType::text, QString(600, u'a') + QString(4 * 1024 * 1024, u'中'))));
}

TEST(IndexCardStyle, TabTitlesColoursRoomsAndToolTips)
{
    L10n::setLanguage(L10n::Language::en);
    CardViewState none;
    CardViewState markdown;
    markdown.isMarkdown = true;
    CardViewState code;
    code.isCode = true;
    CardViewState colour;
    colour.swatchColor = QColor(Qt::red);
    struct Row
    {
        const char *name;
        ClipboardItem item;
        CardViewState state;
        QString title;
        int palette;
    };
    // Markdown and code change both the title and the colour of the tab. A found colour changes
    // the title alone: a colour text keeps the 6 of plain text, and a colour in rich text keeps
    // its 4.
    const QList<Row> rows {
        { "text", make(ItemType::text, QStringLiteral("x")), none, QStringLiteral("Text"), 6 },
        { "markdown", make(ItemType::text, QStringLiteral("x")), markdown,
          QStringLiteral("Markdown"), 0 },
        { "code", make(ItemType::text, QStringLiteral("x")), code, QStringLiteral("Code"), 3 },
        { "colour text", make(ItemType::text, QStringLiteral("x")), colour,
          QStringLiteral("Color"), 6 },
        { "colour rich text", make(ItemType::rtf, QStringLiteral("x")), colour,
          QStringLiteral("Color"), 4 },
        { "rich text", make(ItemType::rtf, QStringLiteral("x")), none,
          QStringLiteral("Rich Text"), 4 },
        { "image", make(ItemType::image, QStringLiteral("x")), none, QStringLiteral("Image"), 2 },
        { "link", make(ItemType::url, QStringLiteral("x")), none, QStringLiteral("Link"), 1 },
        { "file", make(ItemType::file, QStringLiteral("x")), none, QStringLiteral("File"), 5 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ItemCardIndex::indexTabTitle(row.item, row.state), row.title);
        EXPECT_EQ(ItemCardIndex::indexTabPaletteIndex(row.item, row.state), row.palette);
        EXPECT_EQ(ItemCardIndex::indexTabColor(row.item, row.state, std::nullopt),
                  Category::typeTabColor(row.palette));
    }
    Category category;
    // The colour of a category goes before the colour of the type, here even on a code card.
    category.colorHex = QStringLiteral("#68B5F5");
    EXPECT_EQ(ItemCardIndex::indexTabColor(rows.at(2).item, code, category),
              category.indexTabColor());
    L10n::setLanguage(L10n::Language::hant);
    EXPECT_EQ(ItemCardIndex::indexTabTitle(rows.at(2).item, code), QStringLiteral("程式碼"));
    EXPECT_EQ(ItemCardIndex::indexTabTitle(rows.at(1).item, markdown), QStringLiteral("Markdown"));
    L10n::setLanguage(L10n::Language::en);

    // The four values fit 0.78 of the side less 30, and 14 less again for a pin: 195 - 30 = 165
    // and 218.4 - 30 = 188.4. The last two are compared with a tolerance because 188.4 and 174.4
    // have no exact binary form.
    EXPECT_DOUBLE_EQ(ItemCardIndex::tabTitleRoom(250, false), 165);
    EXPECT_DOUBLE_EQ(ItemCardIndex::tabTitleRoom(250, true), 151);
    EXPECT_NEAR(ItemCardIndex::tabTitleRoom(280, false), 188.4, 1e-9);
    EXPECT_NEAR(ItemCardIndex::tabTitleRoom(280, true), 174.4, 1e-9);

    const QString longTitle(60, u'W');
    const QString shortTitle = QStringLiteral("Hi");
    using Input = ItemCardIndex::ToolTipInput;
    // Index: a title that fits has none, one that is cut has the whole title.
    EXPECT_FALSE(ItemCardIndex::cardToolTip(
        Input { .style = CardStyle::index, .side = 250, .title = shortTitle }));
    EXPECT_EQ(ItemCardIndex::cardToolTip(
                  Input { .style = CardStyle::index, .side = 250, .title = longTitle }),
              longTitle);
    // A card too small for any room: the title always goes to the tooltip.
    EXPECT_EQ(ItemCardIndex::cardToolTip(
                  Input { .style = CardStyle::index, .side = 30, .title = shortTitle }),
              shortTitle);
    // By the same sum a side of 50 leaves a room of 9, and the pin's 14 takes it below zero.
    EXPECT_EQ(ItemCardIndex::cardToolTip(Input {
                  .style = CardStyle::index, .side = 50, .title = shortTitle, .pinned = true }),
              shortTitle);
    // While the title is being edited there is no tooltip, however long the title is.
    EXPECT_FALSE(ItemCardIndex::cardToolTip(Input {
        .style = CardStyle::index, .side = 250, .renaming = true, .title = longTitle }));
    // Classic: the room narrows for a category, a link and a pin.
    const QString edge = [] {
        // Grows a title letter by letter to the longest one that still fits the classic room of
        // 250 - 106 = 144. Measured with the real caption font, it sits right at the limit on
        // whatever fonts the machine has, so a little less room is enough to cut it.
        QString title;
        while (CardMetrics::polaroidCaptionTitleNaturalWidth(title + u'n') <= 250 - 106)
            title += u'n';
        return title;
    }();
    EXPECT_FALSE(ItemCardIndex::cardToolTip(Input { .side = 250, .title = edge }));
    EXPECT_TRUE(ItemCardIndex::cardToolTip(Input { .side = 250, .title = edge, .pinned = true }));
    EXPECT_TRUE(ItemCardIndex::cardToolTip(Input { .side = 250, .title = edge, .isLink = true }));
    EXPECT_TRUE(
        ItemCardIndex::cardToolTip(Input { .side = 250, .title = edge, .hasCategory = true }));
    // Without a side there is no tooltip in the classic style, although an index card that is too
    // small does give one.
    EXPECT_FALSE(ItemCardIndex::cardToolTip(Input { .side = 0, .title = longTitle }));
    EXPECT_FALSE(ItemCardIndex::cardToolTip(Input { .side = 250, .title = QString() }));
}

// Cards in a list view with the real settings of the store fixture.
class CompleteCardTest : public CardsFixture
{
protected:
    // The base goes first, since it provides the store and the settings. The three settings are
    // then fixed so that no test leans on their defaults; a test that needs another value sets it
    // itself.
    void SetUp() override
    {
        CardsFixture::SetUp();
        m_settings->setCardStyle(CardStyle::classic);
        m_settings->setHoverEffects(true);
        m_settings->setInterfaceAnimations(false);
        m_model = std::make_unique<CardListModel>(store());
        m_view = std::make_unique<QListView>();
        m_view->setFlow(QListView::LeftToRight);
        m_view->setWrapping(false);
        m_view->setModel(m_model.get());
        // The delegate is given the view and the model by reference, so both must exist by now.
        m_delegate = new ItemCardDelegate(*m_view, *m_model, nullptr, m_settings.get(), 250);
        m_view->setItemDelegate(m_delegate);
        m_view->resize(620, 300);
    }
    void TearDown() override
    {
        // Taken down against the order of building: the view refers to the model, and the model to
        // the store that the base class then closes.
        m_view.reset();
        m_model.reset();
        CardsFixture::TearDown();
    }

    // Lays out one card in a square at the origin, so positions can be checked without showing the
    // view. The result is a snapshot; after changing a state, a setting or the view mode, a test
    // has to call this again.
    ItemCardDelegate::CardLayout rects(int row)
    {
        return m_delegate->layout(QRectF(0, 0, 250, 250), m_model->index(row));
    }
    // Finds the state by the id of the item in that row and hands out a reference, so writing to
    // it changes the model. The row must exist in the current list.
    CardViewState &state(int row) { return m_model->states().ensure(m_model->items().at(row).id); }

    std::unique_ptr<CardListModel> m_model;
    std::unique_ptr<QListView> m_view;
    ItemCardDelegate *m_delegate = nullptr;
};

TEST_F(CompleteCardTest, TheCaptionShowsItsPartsByTheirConditions)
{
    const Category category = *store().boards().createCategory(QStringLiteral("Work"));
    ClipboardItem plain = card(1);
    ClipboardItem pinned = card(2);
    pinned.pinned = true;
    ClipboardItem filed = card(3);
    filed.categoryID = category.id;
    ClipboardItem filedPinned = filed;
    // States are kept by item id, so the copy needs its own; otherwise two rows would share one
    // state.
    filedPinned.id = ItemId { 4 };
    filedPinned.pinned = true;
    ClipboardItem link = card(5, ItemType::url, QStringLiteral("https://a.example/"));
    ClipboardItem missing = card(6, ItemType::file, QStringLiteral("/no/such/file.txt"));
    ClipboardItem twoMissing = card(7, ItemType::file, QStringLiteral("/no/a.txt\n/no/b.txt"));
    // The row numbers used below follow this order: 0 plain, 1 pinned, 2 filed, 3 filed and
    // pinned, 4 link, 5 and 6 missing files.
    m_model->setItems({ plain, pinned, filed, filedPinned, link, missing, twoMissing });
    for (int row = 0; row < 7; ++row)
        state(row).footerText = QStringLiteral("footer");

    // Plain: no title line, the larger meta line centred in the caption.
    const auto a = rects(0);
    EXPECT_TRUE(a.titleLine.isEmpty());
    EXPECT_TRUE(a.dot.isEmpty());
    EXPECT_NEAR(a.time.center().y(), a.caption.center().y(), 0.5);
    // With no title above it the meta line has the caption to itself and is set larger and less
    // faded.
    EXPECT_GT(QFontMetricsF(ItemCardCaption::metaFont(false)).height(),
              QFontMetricsF(ItemCardCaption::metaFont(true)).height());
    EXPECT_DOUBLE_EQ(ItemCardCaption::metaOpacity(false), 0.75);
    EXPECT_DOUBLE_EQ(ItemCardCaption::metaOpacity(true), 0.62);
    // Pinned without title: a title line holding only the pin.
    const auto b = rects(1);
    EXPECT_FALSE(b.titleLine.isEmpty());
    EXPECT_TRUE(b.title.isEmpty());
    EXPECT_FALSE(b.pin.isEmpty());
    // The dot lies on the centre line without a title line, 7.75 higher with one.
    const auto c = rects(2);
    const auto d = rects(3);
    EXPECT_DOUBLE_EQ(c.dot.center().y(), c.caption.center().y());
    EXPECT_DOUBLE_EQ(d.dot.center().y(), d.caption.center().y() - 7.75);
    // The category label shows in the history and the pinboard, not in a category tab.
    EXPECT_FALSE(c.category.isEmpty());
    // The view mode is read when the layout is computed, so the same row is laid out again after
    // each switch. The history is restored for the checks that follow.
    store().search().setViewMode(ViewMode::pinboard());
    EXPECT_FALSE(rects(2).category.isEmpty());
    store().search().setViewMode(ViewMode::category(category.id));
    EXPECT_TRUE(rects(2).category.isEmpty());
    store().search().setViewMode(ViewMode::history());
    // A link's favicon only once it has loaded.
    EXPECT_TRUE(rects(4).favicon.isEmpty());
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::blue);
    state(4).faviconImage = icon;
    const auto e = rects(4);
    // The icon's place is 15 × 15 although the image is 16 × 16, and it stands before the title.
    EXPECT_EQ(e.favicon.size(), QSizeF(15, 15));
    EXPECT_LT(e.favicon.right(), e.title.left());
    // No source icon without services; the badge keeps its 34 x 22 frame at the trailing end.
    EXPECT_TRUE(e.sourceIcon.isEmpty());
    EXPECT_EQ(e.badgeFrame.size(), QSizeF(NumberBadge::frameWidth, 22));
    EXPECT_DOUBLE_EQ(e.badgeFrame.right(), e.caption.right());
    // Past the ninth card there is no badge.
    m_model->setNumbered(false);
    EXPECT_TRUE(rects(4).badgeFrame.isEmpty());
}

// A markdown card's footer shows whole on a compact card in both styles, also once the card has a
// title. It was cut to "13 lines of Mark…" beside an empty stretch of caption: the layout kept
// room for the badge's wide Ctrl form even while Ctrl was not held.
TEST_F(CompleteCardTest, AMarkdownCardsFooterShowsWhole)
{
    L10n::setLanguage(L10n::Language::en);
    ClipboardItem notes = card(1);
    // A card created just now gives the caption the time text of a fresh copy, beside which the
    // footer has to fit.
    notes.createdAt = double(QDateTime::currentSecsSinceEpoch());
    ClipboardItem titled = notes;
    titled.id = ItemId { 2 };
    titled.title = QStringLiteral("Shopping");
    m_model->setItems({ notes, titled });
    for (int row = 0; row < 2; ++row) {
        state(row).isMarkdown = true;
        state(row).footerText = QStringLiteral("13 lines of Markdown");
    }
    const QString footer = QStringLiteral("13 lines of Markdown");
    struct Case
    {
        const char *name;
        CardStyle style;
        int row;
        QFont font;
        QString shown;
    };
    // In the classic style the footer follows the time after a "· ", in the meta font, whose size
    // depends on the title. The index card prints the footer alone at 10.5. The expected width has
    // to be measured with the same text and font.
    const Case cases[] = {
        { "classic", CardStyle::classic, 0, ItemCardCaption::metaFont(false),
          QStringLiteral("· ") + footer },
        { "classic, titled", CardStyle::classic, 1, ItemCardCaption::metaFont(true),
          QStringLiteral("· ") + footer },
        { "index", CardStyle::index, 0, Fonts::system(10.5), footer },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_settings->setCardStyle(c.style);
        const auto card = rects(c.row);
        // Without this check an empty badge rectangle would make the comparison of the edges
        // meaningless.
        ASSERT_FALSE(card.badgeFrame.isEmpty());
        // The footer's rectangle must be as wide as its full text; a shortened footer would get a
        // narrower one.
        EXPECT_DOUBLE_EQ(card.footer.width(), QFontMetricsF(c.font).horizontalAdvance(c.shown));
        EXPECT_LT(card.footer.right(), card.badgeFrame.left());
    }
}

TEST_F(CompleteCardTest, AssistiveToolsReadTheCategoryDotInTheInterfaceLanguage)
{
    const Category category = *store().boards().createCategory(QStringLiteral("Work"));
    ClipboardItem filed = card(1);
    filed.categoryID = category.id;
    m_model->setItems({ filed, card(2) });
    m_view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));

    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(m_view.get());
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->tableInterface(), nullptr);
    // A missing cell gives a text of its own. With an empty string instead, the card without a
    // category would pass even if its cell could not be found.
    const auto description = [&](int row) {
        QAccessibleInterface *cell = list->tableInterface()->cellAt(row, 0);
        return cell ? cell->text(QAccessible::Description) : QStringLiteral("<no cell>");
    };
    struct Row
    {
        L10n::Language language;
        QString filed;
    };
    // The language changes while the list stays as it is, so the description has to be put
    // together at each query. The word for the category is translated; its name is left as the
    // user wrote it.
    for (const Row &row : { Row { L10n::Language::en, QStringLiteral("Category Work") },
                            Row { L10n::Language::hant, QStringLiteral("分類 Work") } }) {
        L10n::setLanguage(row.language);
        EXPECT_EQ(description(0), row.filed);
        // A card without a category has no dot and nothing to read for it.
        EXPECT_EQ(description(1), QString());
    }
    L10n::setLanguage(L10n::Language::en);
}

TEST_F(CompleteCardTest, TheFooterIsStruckOnlyForOneMissingPathAndFilesAreCutInTheMiddle)
{
    const ClipboardItem missing = card(6, ItemType::file, QStringLiteral("/no/such/file.txt"));
    const ClipboardItem twoMissing
        = card(7, ItemType::file, QStringLiteral("/no/a.txt\n/no/b.txt"));
    ClipboardItem photo = card(9, ItemType::image, QStringLiteral("/d/files/u.png"));
    m_model->setItems({ missing, twoMissing, card(8), photo });
    // The text card in row 2 is marked missing as well, to show that the flag alone does not
    // strike a footer: the item also has to be a file with a single path.
    for (int row = 0; row < 3; ++row) {
        state(row).fileMissing = true;
        state(row).footerText = QStringLiteral("footer");
    }
    const auto one = m_delegate->captionContent(m_model->index(0));
    EXPECT_TRUE(one.footerStruck);
    // Cutting in the middle keeps both ends of a path readable, the file name's extension among
    // them.
    EXPECT_TRUE(one.footerElidesInTheMiddle);
    EXPECT_FALSE(m_delegate->captionContent(m_model->index(1)).footerStruck);
    const auto note = m_delegate->captionContent(m_model->index(2));
    EXPECT_FALSE(note.footerStruck);
    EXPECT_FALSE(note.footerElidesInTheMiddle);
    EXPECT_EQ(note.footerText, QStringLiteral("footer"));
    // A photo prints its footer on the picture, until its thumbnail fails.
    state(3).footerText = QStringLiteral("footer");
    // In the classic style this text is printed on the picture, so the caption leaves it out. Once
    // the thumbnail has failed there is no picture to print it on, and the caption takes it back.
    EXPECT_TRUE(m_delegate->captionContent(m_model->index(3)).footerText.isEmpty());
    state(3).thumbLoadFailed = true;
    EXPECT_EQ(m_delegate->captionContent(m_model->index(3)).footerText, QStringLiteral("footer"));
}

TEST_F(CompleteCardTest, HoverIsIgnoredWithHoverEffectsOffAndDroppedWhenTheyAreTurnedOff)
{
    m_model->setItems(cards({ 1, 2 }));
    const QModelIndex first = m_model->index(0);
    m_delegate->setHoveredRow(0);
    EXPECT_TRUE(m_delegate->isHovered(first));
    // Motion off: the lift is there at once.
    EXPECT_DOUBLE_EQ(m_delegate->liftOffset(first), -3);
    // One row is hovered at a time: naming row 1 also lowers row 0.
    m_delegate->setHoveredRow(1);
    EXPECT_FALSE(m_delegate->isHovered(first));
    EXPECT_DOUBLE_EQ(m_delegate->liftOffset(first), 0);
    EXPECT_TRUE(m_delegate->isHovered(m_model->index(1)));

    // Turning the effects off drops the hover that is there, both in the delegate and in the
    // card's state. While they are off a new hover is not recorded, so turning them on again
    // brings none back; the pointer has to move onto a card anew.
    m_settings->setHoverEffects(false);
    EXPECT_FALSE(m_delegate->isHovered(m_model->index(1)));
    EXPECT_DOUBLE_EQ(m_delegate->liftOffset(m_model->index(1)), 0);
    EXPECT_FALSE(state(1).hovered);
    m_delegate->setHoveredRow(0);
    EXPECT_FALSE(state(0).hovered);
    m_settings->setHoverEffects(true);
    EXPECT_FALSE(m_delegate->isHovered(first));
}

TEST_F(CompleteCardTest, TheLiftAnimatesWithTheSpringWhenMotionIsOn)
{
    // Overrides the fixture, which turns motion off, before the card is hovered.
    m_settings->setInterfaceAnimations(true);
    m_model->setItems(cards({ 1 }));
    const QModelIndex first = m_model->index(0);
    m_delegate->setHovered(first, true);
    // Straight after the hover the card is still on its way. The waits then compare exactly, so
    // the animation has to reach -3, and later 0, and not merely come near.
    EXPECT_GT(m_delegate->liftOffset(first), -3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_delegate->liftOffset(first) == -3; }, 10000));
    m_delegate->setHovered(first, false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_delegate->liftOffset(first) == 0; }, 10000));
}

TEST_F(CompleteCardTest, BordersShadowsAndTheLightPreviewBinding)
{
    QList<ClipboardItem> items = cards({ 1, 2 });
    m_model->setItems(items);
    store().selection().setSelectedIDs({ ItemId { 1 } });
    // A light ground, so the border is expected in the gold of the light appearance.
    m_view->setPalette(QPalette(QColor(0xef, 0xef, 0xef)));
    m_view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
    QImage image(m_view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    m_view->viewport()->render(&image);
    // The layout is computed from the row's place in the viewport, because the pixels are read
    // from a picture of the viewport.
    const QRectF cardA = m_delegate->layout(m_view->visualRect(m_model->index(0))).card;
    const QColor gold = DynamicColors::mopselGold().resolved(Appearance::light);
    // The gold border lies 3 pixels wide fully inside the selected card's edge.
    const int y = int(cardA.center().y());
    // Halfway down the left edge the border is straight, clear of the corners. The sum of the red
    // and green differences may reach 59, which leaves room for blending with what lies beneath.
    for (int dx : { 0, 1, 2 }) {
        const QColor c = image.pixelColor(int(cardA.left()) + dx, y);
        EXPECT_LT(std::abs(c.red() - gold.red()) + std::abs(c.green() - gold.green()), 60) << dx;
    }
    // Painting at side 250 has filled the shadow cache, so the zeros below do come from the
    // smaller side.
    EXPECT_GT(m_delegate->shadows().cachedCount(), 0);

    // No shadow below 250.
    m_delegate->setSide(249);
    const QImage before = image;
    m_view->setPalette(QPalette(QColor(0xee, 0xee, 0xee)));
    // Checked twice: the change of side has emptied the cache, and painting at 249 puts nothing
    // back into it.
    EXPECT_EQ(m_delegate->shadows().cachedCount(), 0);
    m_view->viewport()->render(&image);
    EXPECT_EQ(m_delegate->shadows().cachedCount(), 0);

    // Closing the light preview clears the preview item only when it is this card's.
    store().ui().setPreviewItem(items.at(1));
    m_delegate->setLightPreviewShown(m_model->index(0), false);
    EXPECT_TRUE(store().ui().previewItem());
    m_delegate->setLightPreviewShown(m_model->index(1), false);
    EXPECT_FALSE(store().ui().previewItem());
}

TEST_F(CompleteCardTest, TheDelegateToolTipFollowsTheStyleAndTheRenaming)
{
    ClipboardItem item = card(1);
    // Eighty wide letters are too long for the title room of both styles, so the same title must
    // be offered after the switch to index.
    item.title = QString(80, u'W');
    m_model->setItems({ item, card(2) });
    EXPECT_EQ(m_delegate->cardToolTip(m_model->index(0)), item.title);
    EXPECT_FALSE(m_delegate->cardToolTip(m_model->index(1)));
    m_settings->setCardStyle(CardStyle::index);
    EXPECT_EQ(m_delegate->cardToolTip(m_model->index(0)), item.title);
    // The index tab's stamp, tab and paper.
    const auto r = rects(0);
    EXPECT_FALSE(r.tab.isEmpty());
    // 165 is the room that a tab title has at side 250 without a pin. The content starts directly
    // under the tab.
    EXPECT_LE(r.title.width(), 165);
    EXPECT_DOUBLE_EQ(r.content.top(), r.tab.bottom());
    EXPECT_DOUBLE_EQ(r.caption.height(), 34);
}

// The content and file-existence loaders, run as the scheduler runs them.
class CardContentLoaderTest : public CardsFixture
{
protected:
    // Waits with the event loop running, so work that reports back to this thread can finish. A
    // load may report more than one change, hence the list.
    QList<CardLoaderScheduler::Apply> run(QFuture<CardLoaderScheduler::Apply> future)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 10000));
        return future.results();
    }
    // Both halves, as the scheduler applies them: what is known at once, then the rest.
    CardViewState load(const ClipboardItem &item, CardViewState state = {})
    {
        // An empty function means there is nothing to apply, so it is tested before the call, here
        // and for each result below. What is known at once goes first, so the later results build
        // on it.
        if (const auto atOnce = m_loader.knownAtOnce(item))
            atOnce(state);
        for (const auto &apply : run(m_loader.loadContent(item))) {
            if (apply)
                apply(state);
        }
        return state;
    }

    // Declared before the loader, which is given it on construction; members are built in this
    // order and destroyed in reverse.
    HexParser m_parser;
    CardContentLoader m_loader { nullptr, nullptr, m_parser, nullptr };
};

TEST_F(CardContentLoaderTest, FootersComeFromTheClassificationOrFooterMeta)
{
    // The lines are the newlines plus one: two newlines make 3 lines, and the same text with a
    // newline at its end makes 4.
    const auto code = load(make(ItemType::text, QStringLiteral("int main() {\n    return 0;\n}")));
    EXPECT_TRUE(code.isCode);
    EXPECT_TRUE(code.highlighted.has_value());
    EXPECT_EQ(code.footerText, QStringLiteral("3 lines of code"));
    const auto trailing
        = load(make(ItemType::text, QStringLiteral("int main() {\n    return 0;\n}\n")));
    EXPECT_EQ(trailing.footerText, QStringLiteral("4 lines of code"));
    // The footer is worded when the card is loaded, so each text is loaded again after the
    // language changes.
    L10n::setLanguage(L10n::Language::hant);
    EXPECT_EQ(load(make(ItemType::text, QStringLiteral("int main() {\n    return 0;\n}"))).footerText,
              QStringLiteral("3 行程式碼"));
    EXPECT_EQ(load(make(ItemType::text, QStringLiteral("twelve chars"))).footerText,
              QStringLiteral("12 字元"));
    L10n::setLanguage(L10n::Language::en);
    const auto note = load(make(ItemType::text, QStringLiteral("twelve chars")));
    EXPECT_FALSE(note.isCode);
    EXPECT_EQ(note.footerText, QStringLiteral("12 characters"));
    EXPECT_EQ(load(musicItem()).footerText, ItemCardView::musicMeta(musicItem()));

    // A text recognised as a colour is not tried as code, and its footer is the general one.
    const auto colour = load(make(ItemType::text, QStringLiteral("#FF8800")));
    ASSERT_TRUE(colour.swatchColor);
    EXPECT_EQ(*colour.swatchColor, QColor(0xFF, 0x88, 0x00));
    EXPECT_FALSE(colour.isCode);
    EXPECT_FALSE(colour.highlighted);
    EXPECT_EQ(colour.footerText, ItemCardView::footerMeta(make(ItemType::text, QStringLiteral("#FF8800"))));
    EXPECT_TRUE(load(make(ItemType::text, QStringLiteral("中文"))).containsChinese);

    // A longer text is classified on the pool; until then its card keeps what it showed.
    QString longCode;
    // The lines are plain ASCII, 36 bytes each, so counting characters is counting bytes. The loop
    // stops with the first line that takes the text past the limit.
    while (longCode.size() <= CardContentLoader::classifiedAtOnceBytes)
        longCode += QStringLiteral("int value = compute(first, second);\n");
    const ClipboardItem longItem = make(ItemType::text, longCode);
    CardViewState shown;
    shown.footerText = QStringLiteral("before");
    // Even for a long text the loader has to return something that can be called here; applying it
    // must leave the old footer standing.
    m_loader.knownAtOnce(longItem)(shown);
    EXPECT_EQ(shown.footerText, QStringLiteral("before"));
    const auto longOne = load(longItem);
    EXPECT_TRUE(longOne.isCode);
    EXPECT_EQ(longOne.footerText,
              QStringLiteral("%1 lines of code").arg(longCode.count(u'\n') + 1));
}

// The list holds only the start of a long text: its card shows the preview and is classified and
// counted by the text its reader gives (the database's, in the program), at once when that is
// short enough, so that the card looks as it would with the whole text held.
TEST_F(CardContentLoaderTest, ACutTextIsClassifiedAndCountedByWhatItsReaderGives)
{
    struct Case
    {
        const char *name;
        QString whole;
        bool isCode;
        QString footer;
    };
    // Thirty lines of 36 bytes are 1080 bytes, three hundred are 10800. Each text ends in a
    // newline, so they count as 31 and 301 lines. The note is 22 characters repeated 120 times,
    // 2640 in all.
    const QString shortCode = QStringLiteral("int value = compute(first, second);\n").repeated(30);
    const QString longCode = QStringLiteral("int value = compute(first, second);\n").repeated(300);
    const QString note = QStringLiteral("a few words of a note ").repeated(120);
    const QList<Case> cases {
        { "code classified at once", shortCode, true, QStringLiteral("31 lines of code") },
        { "code classified on the pool", longCode, true, QStringLiteral("301 lines of code") },
        { "a note", note, false, QStringLiteral("%1 characters").arg(note.size()) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClipboardItem held;
        held.id = ItemId { 9 };
        held.type = ItemType::text;
        held.hash = QStringLiteral("h-long");
        HeldContent::assign(held, c.whole, ItemPreview::text(c.whole));
        // The case is meaningful only if the item really holds less than the whole text.
        ASSERT_TRUE(held.contentIsHead);
        QList<qsizetype> reads;
        // Stands in for the database. It answers with one entry per item, in the same order,
        // starting from copies of the held items so that ids and types stay. The content is cut to
        // the bytes asked for while the preview comes from the whole text, and each size asked for
        // is noted for the check below.
        m_loader.setTextReader([&](const QList<ClipboardItem> &items, qsizetype maxBytes) {
            reads.append(maxBytes);
            QList<std::optional<ClipboardItem>> read(items.cbegin(), items.cend());
            for (std::optional<ClipboardItem> &item : read) {
                item->content = ItemText::fromUtf8(HeldContent::head(c.whole.toUtf8(), maxBytes));
                item->preview = ItemPreview::text(c.whole);
            }
            return read;
        });
        CardViewState atOnce;
        m_loader.knownAtOnce(held)(atOnce);
        const bool fits = c.whole.toUtf8().size() <= CardContentLoader::classifiedAtOnceBytes;
        // A text within the limit has its footer from the first step; a longer one has none until
        // its load has run.
        EXPECT_EQ(atOnce.footerText.isEmpty(), !fits);
        // Before its first paint the card has all of its preview to show.
        EXPECT_EQ(atOnce.shownText, ItemPreview::text(c.whole));
        const CardViewState state = load(held);
        EXPECT_EQ(state.isCode, c.isCode);
        EXPECT_EQ(state.footerText, c.footer);
        // The check after this one would pass on an empty list, so at least one read has to have
        // happened.
        ASSERT_FALSE(reads.isEmpty());
        EXPECT_TRUE(std::all_of(reads.cbegin(), reads.cend(), [](qsizetype bytes) {
            return bytes <= HeldContent::lookedAtBytes;
        }));
    }
}

// Issue 103: a card whose text could not be read (here the storage is closed, as for a restore's
// swap) was marked prepared with the nothing the list holds of a plain text, and stayed blank.
// It is prepared again before its next frame instead, its classification loaded with it.
TEST_F(CardContentLoaderTest, ACardWhoseTextCannotBeReadIsPreparedAgainAtItsNextFrame)
{
    // At 10800 bytes this text is too long to be classified at once, so its footer arrives later
    // than its preview. Adding it to the store gives the reader a row to read.
    const QString code = QStringLiteral("int value = compute(first, second);\n").repeated(300);
    const ClipboardItem item = addUser(CapturedContent::text(code));
    ASSERT_TRUE(item.contentIsHead);
    m_loader.setTextReader([this](const QList<ClipboardItem> &items, qsizetype maxBytes) {
        return store().lookedAtItems(items, maxBytes);
    });
    CardListModel model(store());
    model.setItems({ item });
    // Just the text loaders are connected. The form for many items prepares the rows of a frame
    // together before they are painted.
    CardLoaderScheduler scheduler(
        model,
        { .content = [&](const ClipboardItem &i) { return m_loader.loadContent(i); },
          .fileExistence = {},
          .linkImage = {},
          .albumArt = {},
          .knownAtOnce = [&](const ClipboardItem &i) { return m_loader.knownAtOnce(i); },
          .knownAtOnceOfMany
          = [&](const QList<ClipboardItem> &items) { return m_loader.knownAtOnce(items); } },
        nullptr);
    // The pointer is kept for the whole test, and what the scheduler writes later is read through
    // it.
    const CardViewState *state = model.states().find(item.id);
    ASSERT_TRUE(state);

    m_storage->close();
    // Two frames, each announced, painted and given its events, so that a first failure which
    // settled the card for good would show. Nothing may be filled in while the storage is closed.
    for (int frame = 0; frame < 2; ++frame) {
        scheduler.rowsToBePainted({ 0 });
        scheduler.rowPainted(0);
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(state->shownText);
    EXPECT_TRUE(state->footerText.isEmpty());

    m_storage->reopen();
    // The preview must be there as soon as this call returns, before the row is painted. The
    // footer is waited for, since it comes from the classification that runs on the pool.
    scheduler.rowsToBePainted({ 0 });
    EXPECT_EQ(state->shownText, ItemPreview::text(code));
    scheduler.rowPainted(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state->footerText.isEmpty(); }, 10000));
    EXPECT_TRUE(state->isCode);
    EXPECT_EQ(state->footerText, QStringLiteral("301 lines of code"));
}

TEST_F(CardContentLoaderTest, AReloadStartsCleanForWhatItDerivesFromTheText)
{
    // A code text edited into a colour loses its code flag and colouring.
    CardViewState state = load(make(ItemType::text, QStringLiteral("int main() {\n    return 0;\n}")));
    ASSERT_TRUE(state.isCode);
    // The thumbnail is not derived from the text and has to survive the reload. Just its presence
    // is tested, so its pixels do not matter.
    state.thumb = QImage(4, 4, QImage::Format_ARGB32);
    // The earlier state goes in again, as when a card that is already shown gets a new text.
    state = load(make(ItemType::text, QStringLiteral("#00FF00")), state);
    EXPECT_FALSE(state.isCode);
    EXPECT_FALSE(state.highlighted);
    EXPECT_TRUE(state.swatchColor);
    EXPECT_FALSE(state.thumb.isNull());
    // And a colour edited into a note loses its colour.
    state = load(make(ItemType::text, QStringLiteral("just words")), state);
    EXPECT_FALSE(state.swatchColor);
}

TEST_F(CardContentLoaderTest, FileExistenceIsTestedForLocalFilesOnly)
{
    const QString present = writeFile(QStringLiteral("here.txt"), "x");
    // Runs the file check alone on a fresh state, so the flag can have come from nothing else.
    const auto check = [&](const ClipboardItem &item) {
        CardViewState state;
        for (const auto &apply : run(m_loader.checkFiles(item))) {
            if (apply)
                apply(state);
        }
        return state.fileMissing;
    };
    EXPECT_FALSE(check(make(ItemType::file, present)));
    // One missing path among several is enough to set the flag. A link with a file: address is
    // tested as well, while a plain text that merely looks like a path is not.
    EXPECT_TRUE(check(make(ItemType::file, present + QStringLiteral("\n/no/such/file"))));
    EXPECT_TRUE(check(make(ItemType::url, QStringLiteral("file:///no/such/file"))));
    EXPECT_FALSE(check(make(ItemType::text, QStringLiteral("/no/such/file"))));
}

TEST_F(CardContentLoaderTest, AFileListsRowsAreSurveyedAgainOnTheFileCheckTick)
{
    const QString kept = writeFile(QStringLiteral("kept.txt"), "x");
    // This path is listed but its file is not created yet, so the first check finds something
    // missing.
    const QString later = QFileInfo(kept).dir().filePath(QStringLiteral("later.txt"));
    const QString gone = writeFile(QStringLiteral("gone.txt"), "x");
    CardListModel model(store());
    const ClipboardItem item
        = make(ItemType::file, QStringList { kept, later, gone }.join(QLatin1Char('\n')));
    model.setItems({ item });
    CardLoaderScheduler scheduler(
        model,
        { .content = {},
          .fileExistence = [this](const ClipboardItem &i) { return m_loader.checkFiles(i); },
          .linkImage = {},
          .albumArt = {} },
        nullptr);
    // The list as its body surveyed it when the card was first shown, before "later" existed.
    CardViewState *state = &model.states().ensure(item.id);
    state->fileBody.multiRows = QList<FileCardBody::MultiFileRow> {
        { kept, QStringLiteral("kept.txt"), {}, true },
        { later, QStringLiteral("later.txt"), {}, false },
        { gone, QStringLiteral("gone.txt"), {}, true },
    };
    scheduler.rowShown(0);
    // The first check has to be over before the files change; otherwise it could already see the
    // new situation and the tick would prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->fileMissing; }, 10000));

    // One file appears and another goes while the panel shows: the next tick marks both.
    writeFile(QStringLiteral("later.txt"), "x");
    ASSERT_TRUE(QFile::remove(gone));
    store().ui().bumpFileCheckTick();
    // Reads the rows afresh at each call, because a new survey may put another list in their
    // place.
    const auto flags = [&] {
        QList<bool> out;
        for (const FileCardBody::MultiFileRow &row : *state->fileBody.multiRows)
            out.append(row.exists);
        return out;
    };
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return flags() == QList<bool> { true, true, false }; }, 10000));
    // The missing file is now another one, so the flag for the whole card stays set.
    EXPECT_TRUE(state->fileMissing);
}

TEST_F(CardContentLoaderTest, AStaleResultIsDropped)
{
    CardListModel model(store());
    // Long enough to be classified on the pool.
    QString code;
    while (code.size() <= CardContentLoader::classifiedAtOnceBytes)
        code += QStringLiteral("int main() {\n    return 0;\n}\n");
    ClipboardItem item = make(ItemType::text, code);
    model.setItems({ item });
    // Keeps the future of each load, so that the test can tell when the outdated one has ended.
    QList<QFuture<CardLoaderScheduler::Apply>> loads;
    CardLoaderScheduler scheduler(
        model,
        { .content =
              [&](const ClipboardItem &i) {
                  loads.append(m_loader.loadContent(i));
                  return loads.constLast();
              },
          .fileExistence = {},
          .linkImage = {},
          .albumArt = {},
          .knownAtOnce = [&](const ClipboardItem &i) { return m_loader.knownAtOnce(i); } },
        nullptr);
    scheduler.rowShown(0);
    // The item changes before the first classification is back: only the new text counts.
    item.content = QStringLiteral("plain words");
    item.preview = item.content;
    item.hash = QStringLiteral("other");
    model.setItems({ item });
    scheduler.rowShown(0);
    const CardViewState *state = model.states().find(item.id);
    ASSERT_TRUE(state);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state->footerText.isEmpty(); }, 10000));
    // The stale classification has its chance to land once its load has ended and what it
    // reported has been delivered.
    ASSERT_EQ(loads.size(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads.constFirst().isFinished(); }, 10000));
    QCoreApplication::processEvents();
    // "plain words" has 11 characters. A late result from the first text would have put a count of
    // code lines here and set the flag.
    EXPECT_EQ(state->footerText, QStringLiteral("11 characters"));
    EXPECT_FALSE(state->isCode);
}

} // namespace
} // namespace mopsel::test
