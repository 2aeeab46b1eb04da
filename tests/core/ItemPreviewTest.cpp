// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QFile>

#include "Core/Localization/L10n.h"
#include "Core/Model/ItemPreview.h"
#include "support/TestSupport.h"

namespace mopsel {
namespace {

// Trimming comes before the cut, so white space at the start takes up none of the 500 characters.
TEST(ItemPreviewText, TrimsThenKeepsFiveHundredCharacters)
{
    EXPECT_EQ(ItemPreview::text(QStringLiteral("\n  hello\r\n ")), QStringLiteral("hello"));

    // 499 letters and a CR LF: the pair is one character, so the cut keeps it whole.
    const QString text = QString(499, u'a') + QStringLiteral("\r\nbbb");
    // The line end survives at the end of the result, so nothing is trimmed again after the cut.
    EXPECT_EQ(ItemPreview::text(text), QString(499, u'a') + QStringLiteral("\r\n"));
    // Emoji count once, not by their UTF-16 units.
    QString emoji;
    // Each emoji is a thumb and a skin tone, two surrogate pairs or four UTF-16 units, so 500 of
    // them make 2000 units.
    for (int i = 0; i < 600; ++i)
        emoji += QStringLiteral("👍🏽");
    const QString preview = ItemPreview::text(emoji);
    EXPECT_EQ(preview.size(), 500 * 4);
}

TEST(ItemPreviewImage, WordAndPixelSizeInTheLanguageOfTheMoment)
{
    QFile file(test::testDataPath(QStringLiteral("core/red-2x1.png")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray png = file.readAll();

    L10n::setStoredLanguage(L10n::Language::en);
    EXPECT_EQ(ItemPreview::image(png), QStringLiteral("Image 2×1"));
    // Bytes that are no image still give the word, just without a size.
    EXPECT_EQ(ItemPreview::image(QByteArrayLiteral("not a png")), QStringLiteral("Image"));
    L10n::setStoredLanguage(L10n::Language::hant);
    EXPECT_EQ(ItemPreview::image(QByteArray()), QStringLiteral("圖片"));
    // The language is process-wide, so the choice is cleared for the tests that follow.
    L10n::setStoredLanguage(std::nullopt);
}

// The file name decides, not the folder: /c/file1 comes first. Case is ignored and digits compare
// as numbers, so File2 precedes file10. Content keeps the trailing slash of a folder; the preview
// drops it.
TEST(ItemPreviewFiles, SortedByFileNameInFileManagerOrder)
{
    const ItemPreview::FileList list
        = ItemPreview::files({ QStringLiteral("/b/file10.png"), QStringLiteral("/a/File2.txt"),
                               QStringLiteral("/c/file1"), QStringLiteral("/z/Folder/") });
    EXPECT_EQ(list.content, QStringLiteral("/c/file1\n/a/File2.txt\n/b/file10.png\n/z/Folder/"));
    EXPECT_EQ(list.preview, QStringLiteral("file1\nFile2.txt\nfile10.png\nFolder"));
}

} // namespace
} // namespace mopsel
