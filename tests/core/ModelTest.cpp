// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <set>

#include "Core/Localization/L10n.h"
#include "Core/Model/Category.h"
#include "Core/Model/CategoryPrompt.h"
#include "Core/Model/ClipboardItem.h"
#include "Core/Model/Color.h"
#include "Core/Model/ItemType.h"
#include "Core/Model/SortOption.h"
#include "Core/Model/ViewMode.h"

namespace mopsel {
namespace {

// Restores "no stored language" so other tests see the English test system.
struct LanguageGuard
{
    // The language is one stored setting that every label lookup reads, and the destructor puts
    // back "none" rather than the value found here. Guards must therefore not overlap: with two
    // alive, the end of the inner one would clear the language the outer one had set.
    explicit LanguageGuard(L10n::Language language) { L10n::setStoredLanguage(language); }
    ~LanguageGuard() { L10n::setStoredLanguage(std::nullopt); }
};

// Builds an item as if files had been copied: the content is the list of paths, one per line.
// Everything else keeps its default.
ClipboardItem fileItem(const QString &content)
{
    ClipboardItem item;
    item.type = ItemType::file;
    item.content = content;
    return item;
}

TEST(ItemTypeStorage, RoundTripsAndRefusesOtherSpellings)
{
    for (ItemType type : allItemTypes)
        EXPECT_EQ(itemTypeFromStorage(toStorageString(type)), type);
    // The round trip alone would still pass if both directions changed their spelling together.
    // This pins one stored word literally, since data already written must stay readable.
    EXPECT_EQ(toStorageString(ItemType::rtf), u"rtf");
    // The lookup is exact: a capital letter, a word that is no type and the empty string each give
    // no type instead of a default one.
    EXPECT_EQ(itemTypeFromStorage(u"Text"), std::nullopt);
    EXPECT_EQ(itemTypeFromStorage(u"color"), std::nullopt);
    EXPECT_EQ(itemTypeFromStorage(u""), std::nullopt);

    for (SortOption option : allSortOptions)
        EXPECT_EQ(sortOptionFromStorage(toStorageString(option)), option);
    EXPECT_EQ(sortOptionFromStorage(u"byname"), std::nullopt);
}

TEST(ItemTypeLabel, FollowsTheInterfaceLanguageWithDerivedSimplified)
{
    {
        // The block ends the guard's life before the next language is set. Without it the guards
        // would overlap.
        LanguageGuard guard(L10n::Language::en);
        EXPECT_EQ(label(ItemType::url), QStringLiteral("Link"));
        EXPECT_EQ(displayName(SortOption::newestFirst), QStringLiteral("Newest First"));
    }
    {
        LanguageGuard guard(L10n::Language::hant);
        EXPECT_EQ(label(ItemType::file), QStringLiteral("檔案"));
    }
    LanguageGuard guard(L10n::Language::hans);
    // The simplified word is not a character-by-character conversion of the traditional one, which
    // would give 档案. The derivation has to replace whole words as well.
    EXPECT_EQ(label(ItemType::file), QStringLiteral("文件"));
    EXPECT_EQ(displayName(SortOption::defaultOrder), QStringLiteral("默认"));
}

TEST(ClipboardItemDisplayTitle, PrefersNonEmptyTitleThenAnyAppNameThenTypeLabel)
{
    LanguageGuard guard(L10n::Language::en);
    ClipboardItem item;
    item.type = ItemType::image;
    // With neither a title nor an app name, the label of the type is the last resort, and it
    // depends on the English guard above.
    EXPECT_EQ(item.displayTitle(), QStringLiteral("Image"));
    item.setAppName(QString());
    EXPECT_EQ(item.displayTitle(), QString()) << "a present but empty app name is used";
    item.setAppName(QStringLiteral("Editor"));
    // Empty counts differently in the two fields: an empty title is passed over, while an empty
    // app name, as shown above, is taken and hides the type label.
    item.title = QString();
    EXPECT_EQ(item.displayTitle(), QStringLiteral("Editor")) << "an empty title is skipped";
    item.title = QStringLiteral("Logo");
    EXPECT_EQ(item.displayTitle(), QStringLiteral("Logo"));
}

TEST(ClipboardItemMediaPaths, OnlyOneFileWithAKnownExtensionCounts)
{
    struct Case
    {
        const char *name;
        QString content;
        std::optional<QString> image;
        std::optional<QString> video;
    };
    // Each row gives the paths expected from one file item. Blank lines do not count as files, so
    // "\n/p/a.jpeg\n\n" is a single path, while two real paths give nothing even if both are
    // images. The extension is matched in either letter case but returned as written. A name such
    // as ".png" has no extension, and a dot in a folder name does not lend one to the file.
    const Case cases[] = {
        { "one image", QStringLiteral("/p/a.png"), QStringLiteral("/p/a.png"), std::nullopt },
        { "upper-case extension", QStringLiteral("/p/A.PNG"), QStringLiteral("/p/A.PNG"),
          std::nullopt },
        { "blank lines around", QStringLiteral("\n/p/a.jpeg\n\n"), QStringLiteral("/p/a.jpeg"),
          std::nullopt },
        { "two images", QStringLiteral("/p/a.png\n/p/b.png"), std::nullopt, std::nullopt },
        { "one video", QStringLiteral("/p/clip.MOV"), std::nullopt, QStringLiteral("/p/clip.MOV") },
        { "other file", QStringLiteral("/p/notes.txt"), std::nullopt, std::nullopt },
        { "hidden file named like an extension", QStringLiteral("/p/.png"), std::nullopt,
          std::nullopt },
        { "dot in folder only", QStringLiteral("/p.png/readme"), std::nullopt, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ClipboardItem item = fileItem(c.content);
        // Both getters run on every row, so an image must also fail to read as a video, and the
        // other way round.
        EXPECT_EQ(item.imagePath(), c.image);
        EXPECT_EQ(item.videoPath(), c.video);
    }

    // An item of type image names its own attachment, so its content is returned as the path
    // without looking at the disk.
    ClipboardItem image;
    image.type = ItemType::image;
    image.content = QStringLiteral("/nonexistent/attachment.png");
    EXPECT_EQ(image.imagePath(), image.content) << "no existence test";
    EXPECT_EQ(image.videoPath(), std::nullopt);

    // The type stays at its default here. The same content gives a path in a file item, so the
    // type decides before the extension does.
    ClipboardItem text;
    text.content = QStringLiteral("/p/a.png");
    EXPECT_EQ(text.imagePath(), std::nullopt);
}

TEST(ClipboardItemEquality, ComparesEveryField)
{
    ClipboardItem a;
    a.id = ItemId { 7 };
    a.content = QStringLiteral("hello");
    ClipboardItem b = a;
    EXPECT_EQ(a, b);
    // Equal items must hash alike, or a hash container would not find an item by its copy.
    EXPECT_EQ(qHash(a), qHash(b));
    b.title = QStringLiteral("greeting");
    // Equality covers the contents and not just the id, so a changed title on the same row is
    // noticed as a change.
    EXPECT_NE(a, b) << "same id, different title";
    b = a;
    b.categoryID = CategoryId { 0 };
    EXPECT_NE(a, b) << "a present category id 0 is not an absent one";
    // Unequal hashes are not promised for unequal items in general. This checks that the presence
    // of the category enters the hash, so that id 0 and no id do not collide.
    EXPECT_NE(qHash(a), qHash(b));
}

TEST(ViewModeKey, NamesHistoryPinboardAndCategoriesApart)
{
    EXPECT_EQ(ViewMode::history().key(), QStringLiteral("history"));
    EXPECT_EQ(ViewMode::pinboard().key(), QStringLiteral("pinboard"));
    // The prefix keeps the key of a category apart from the two fixed words, whatever its id is.
    EXPECT_EQ(ViewMode::category(CategoryId { 12 }).key(), QStringLiteral("cat-12"));
    EXPECT_NE(ViewMode::history(), ViewMode::pinboard());
    EXPECT_NE(qHash(ViewMode::history()), qHash(ViewMode::pinboard()));
    // Two modes built separately are equal when their kind and category id agree; no shared object
    // is needed.
    EXPECT_EQ(ViewMode::category(CategoryId { 3 }), ViewMode::category(CategoryId { 3 }));
    EXPECT_NE(ViewMode::category(CategoryId { 3 }), ViewMode::category(CategoryId { 4 }));
    EXPECT_EQ(ViewMode::category(CategoryId { 3 }).categoryID(), CategoryId { 3 });
    EXPECT_EQ(ViewMode::pinboard().categoryID(), std::nullopt);

    // The prompt hands back the whole category it was made with. Renaming and removing the same
    // board must still differ, so the kind of prompt takes part in the comparison.
    const Category board { CategoryId { 5 }, QStringLiteral("Work"), QStringLiteral("#F08E8E"), 0 };
    EXPECT_EQ(CategoryPrompt::rename(board).category(), board);
    EXPECT_NE(CategoryPrompt::rename(board), CategoryPrompt::remove(board));
    EXPECT_EQ(CategoryPrompt::create().category(), std::nullopt);
}

TEST(ColorFromHex, AcceptsSixDigitsAndRefusesEverythingElse)
{
    struct Case
    {
        const char *name;
        QString text;
        std::optional<QRgb> rgb;
    };
    // One leading "#" is optional, and spaces and tabs around the text are dropped, but a line
    // break is not. After that exactly six hexadecimal digits must remain, so "#FFF" and
    // "#F08E8E0" are refused rather than expanded or cut.
    const Case cases[] = {
        { "with hash", QStringLiteral("#F08E8E"), qRgb(0xF0, 0x8E, 0x8E) },
        { "without hash", QStringLiteral("68e7cd"), qRgb(0x68, 0xE7, 0xCD) },
        { "mixed case", QStringLiteral("#aBcDeF"), qRgb(0xAB, 0xCD, 0xEF) },
        { "spaces and tabs around", QStringLiteral(" \t#000000 \t"), qRgb(0, 0, 0) },
        { "two hashes", QStringLiteral("##F08E8E"), std::nullopt },
        { "shorthand", QStringLiteral("#FFF"), std::nullopt },
        { "trailing line break", QStringLiteral("#F08E8E\n"), std::nullopt },
        { "seven digits", QStringLiteral("#F08E8E0"), std::nullopt },
        { "not hexadecimal", QStringLiteral("#F08E8G"), std::nullopt },
        { "sign", QStringLiteral("+F08E8E"), std::nullopt },
        { "empty", QString(), std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QColor> color = Color::fromHex(c.text);
        // A mismatch stops the test here, because the next lines read the expected value and that
        // is only allowed when both sides have one.
        ASSERT_EQ(color.has_value(), c.rgb.has_value());
        if (color) {
            // qRgb() sets alpha to 255, so this compares the full value, opacity included.
            EXPECT_EQ(color->rgba(), *c.rgb);
            EXPECT_EQ(color->alpha(), 255);
        }
    }
}

TEST(CategoryPalette, LegacyColoursMapToTheCurrentEntryAtTheirIndex)
{
    // Starts with the current colours in upper case. Every older colour is then inserted in the
    // same form, so a repeat in any palette shows up as a failed insert.
    std::set<QString> seen;
    for (QStringView current : Category::palette())
        seen.insert(current.toString().toUpper());
    for (const auto &legacy : Category::legacyPalettes()) {
        for (int i = 0; i < Category::paletteSize; ++i) {
            const QStringView colour = legacy[size_t(i)];
            SCOPED_TRACE(colour.toString().toStdString());
            // An old colour is known by its position, which is also the position of its
            // replacement in the current palette. It must not be found in the current palette
            // itself, or it would be taken for a colour that needs no mapping.
            EXPECT_EQ(Category::legacyPaletteIndex(colour), i);
            EXPECT_EQ(Category::legacyPaletteIndex(colour.toString().toLower()), i);
            EXPECT_EQ(Category::paletteIndex(colour), std::nullopt);
            EXPECT_TRUE(Color::fromHex(colour).has_value());
            EXPECT_TRUE(seen.insert(colour.toString().toUpper()).second) << "colour occurs twice";
        }
    }
    // 16 current colours and five older palettes of 16 make 96 distinct ones.
    EXPECT_EQ(seen.size(), size_t(16 * 6));
    EXPECT_EQ(Category::legacyPalettes()[4][0], u"#f97316") << "the fifth palette is lower case";
}

TEST(CategoryPalette, IndexIgnoresLetterCaseButNotDigits)
{
    EXPECT_EQ(Category::paletteIndex(u"#f08e8e"), 0);
    EXPECT_EQ(Category::paletteIndex(u"#7ADDFF"), 15);
    EXPECT_EQ(Category::paletteIndex(u"#F08E8F"), std::nullopt);
    // The "#" is part of the match here, although Color::fromHex() accepts the same digits without
    // it.
    EXPECT_EQ(Category::paletteIndex(u"F08E8E"), std::nullopt);
}

TEST(CategoryPalette, NamesAreTheSameForBothChineseScripts)
{
    QStringList traditional;
    {
        LanguageGuard guard(L10n::Language::hant);
        // The names are read while the traditional guard is alive and kept for the comparison
        // under the simplified one below.
        traditional = Category::paletteNames();
    }
    {
        LanguageGuard guard(L10n::Language::en);
        EXPECT_EQ(Category::paletteNames().first(), QStringLiteral("Coral"));
        EXPECT_EQ(Category::paletteNames().size(), 16);
    }
    LanguageGuard guard(L10n::Language::hans);
    EXPECT_EQ(Category::paletteNames(), traditional);
    EXPECT_EQ(traditional.at(3), QStringLiteral("嫩綠")) << "shown as it stands, not derived";
}

// Only the hue is taken from the base colour; saturation and value are the absolute results
// expected. Hue is a fraction of the full circle, so the tolerance of 0.01 is 3.6 degrees and
// leaves room for rounding in the conversions.
void expectHsv(const QColor &color, const QColor &base, float saturation, float value)
{
    const QColor hsv = color.toHsv();
    EXPECT_NEAR(hsv.hsvHueF(), base.toHsv().hsvHueF(), 0.01);
    EXPECT_NEAR(hsv.hsvSaturationF(), saturation, 0.01);
    EXPECT_NEAR(hsv.valueF(), value, 0.01);
    EXPECT_EQ(hsv.alpha(), 255);
}

TEST(CategoryColours, PaletteColoursAreDynamicAndOthersFixed)
{
    const QColor coral = *Color::fromHex(u"#F08E8E");
    const float coralSaturation = coral.toHsv().hsvSaturationF();
    const float coralValue = coral.toHsv().valueF();

    // The colour is written in lower case on purpose: it must still count as a palette colour and
    // get separate dark and light variants.
    Category palette { CategoryId { 1 }, QStringLiteral("A"), QStringLiteral("#f08e8e"), 0 };
    DynamicColor tab = palette.indexTabColor();
    // The tab keeps hue and saturation and scales the value. Coral's value is 240/255, about 0.94,
    // which gives about 0.47 in dark and 0.62 in light.
    expectHsv(tab.resolved(Appearance::dark), coral, coralSaturation, coralValue * 0.5f);
    expectHsv(tab.resolved(Appearance::light), coral, coralSaturation, coralValue * 0.66f);
    DynamicColor note = palette.noteSurfaceColor();
    // For the note surface, saturation and value are fixed numbers, so only the hue of the
    // category colour survives.
    expectHsv(note.dark, coral, 0.48f, 0.32f);
    expectHsv(note.light, coral, 0.32f, 0.95f);

    // This colour is not in the palette, so both appearances get the same result, computed with
    // the factors of the dark variant. Its value of 0.6 becomes 0.3 for the tab.
    const QColor custom = *Color::fromHex(u"#336699");
    Category other { CategoryId { 2 }, QStringLiteral("B"), QStringLiteral("#336699"), 1 };
    tab = other.indexTabColor();
    EXPECT_EQ(tab.dark, tab.light);
    expectHsv(tab.dark, custom, custom.toHsv().hsvSaturationF(), custom.toHsv().valueF() * 0.5f);
    note = other.noteSurfaceColor();
    EXPECT_EQ(note.dark, note.light);
    expectHsv(note.dark, custom, 0.48f, 0.32f);

    // A colour that does not parse falls back to the accent blue.
    Category broken { CategoryId { 3 }, QStringLiteral("C"), QStringLiteral("teal"), 2 };
    expectHsv(broken.indexTabColor().dark, Color::blue(), Color::blue().toHsv().hsvSaturationF(),
              Color::blue().toHsv().valueF() * 0.5f);

    // Type tabs take a palette index instead of a category and use darker factors, 0.3 and 0.4.
    const DynamicColor typeTab = Category::typeTabColor(6);
    const QColor sky = *Color::fromHex(Category::palette()[6]);
    expectHsv(typeTab.dark, sky, sky.toHsv().hsvSaturationF(), sky.toHsv().valueF() * 0.3f);
    expectHsv(typeTab.light, sky, sky.toHsv().hsvSaturationF(), sky.toHsv().valueF() * 0.4f);
    // The first argument is the dark colour and the second the light one; swapped arguments would
    // still compile.
    EXPECT_EQ(Color::dynamic(Qt::black, Qt::white).resolved(Appearance::dark), QColor(Qt::black));
}

} // namespace
} // namespace mopsel
