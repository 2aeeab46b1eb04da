// SPDX-License-Identifier: GPL-3.0-or-later
// Application icons found through desktop files and an icon theme in a temporary XDG data
// folder, file icons by name, and the theme colour of an icon.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QTemporaryDir>

#include "Platform/X11/DesktopEntryIndex.h"
#include "Services/Icons/AppIconProvider.h"
#include "support/TemporaryIconTheme.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

QImage filled(const QColor &color, int side = 64)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A 24 × 24 bitmap: `count` pixels of each colour, the rest transparent.
QImage sample(const QList<std::pair<QColor, int>> &pixels)
{
    QImage image(24, 24, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    int at = 0;
    for (const auto &[color, count] : pixels) {
        for (int i = 0; i < count; ++i, ++at)
            image.setPixelColor(at % 24, at / 24, color);
    }
    return image;
}

QColor hsb(double h, double s, double b)
{
    return QColor::fromHsvF(float(h), float(s), float(b));
}

class AppIconProviderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_data.isValid());
        QList<test::TemporaryIconTheme::Icon> icons = test::TemporaryIconTheme::fileIcons();
        icons.append({ { u"apps"_s, u"org.example.red"_s, QColor(220, 20, 30) },
                       { u"apps"_s, u"greyapp"_s, QColor(128, 128, 128) },
                       { u"apps"_s, u"blueclass"_s, QColor(20, 40, 230) } });
        m_theme = std::make_unique<test::TemporaryIconTheme>(m_data.path(), icons);

        const QString apps = m_data.filePath(u"applications/"_s);
        writeFile(apps + u"org.example.Red.desktop"_s,
                  "[Desktop Entry]\nType=Application\nName=Red\nIcon=org.example.red\n");
        writeFile(apps + u"grey.desktop"_s,
                  "[Desktop Entry]\nType=Application\nName=Grey\nIcon=greyapp\n");
        const QString absolute = m_data.filePath(u"own-icon.png"_s);
        ASSERT_TRUE(filled(QColor(30, 200, 40)).save(absolute));
        writeFile(apps + u"green.desktop"_s,
                  "[Desktop Entry]\nType=Application\nName=Green\nIcon=" + absolute.toUtf8()
                      + "\n");
        writeFile(apps + u"noicon.desktop"_s, "[Desktop Entry]\nType=Application\nName=None\n");
        m_index = std::make_unique<DesktopEntryIndex>(QStringList { apps });
    }

    AppIconProvider provider()
    {
        return AppIconProvider([this](const QString &id) {
            ++m_lookups;
            return m_index->iconName(id);
        });
    }

    QTemporaryDir m_data;
    std::unique_ptr<test::TemporaryIconTheme> m_theme;
    std::unique_ptr<DesktopEntryIndex> m_index;
    int m_lookups = 0;
};

TEST_F(AppIconProviderTest, ApplicationIconsComeFromTheirDesktopFilesOrTheirClassName)
{
    AppIconProvider icons = provider();
    const auto red = icons.icon(u"org.example.Red"_s);
    ASSERT_TRUE(red);
    EXPECT_EQ(red->name(), u"org.example.red"_s);
    const auto green = icons.icon(u"green"_s); // Icon= names an absolute path
    ASSERT_TRUE(green);
    EXPECT_FALSE(green->pixmap(64).isNull());
    const auto blue = icons.icon(u"BlueClass"_s); // a window class: its lower-cased theme icon
    ASSERT_TRUE(blue);
    EXPECT_EQ(blue->name(), u"blueclass"_s);
    EXPECT_FALSE(icons.icon(u"noicon"_s));
    EXPECT_FALSE(icons.icon(std::nullopt));
    EXPECT_FALSE(icons.icon(QString()));

    // Found icons are remembered.
    const int lookups = m_lookups;
    EXPECT_TRUE(icons.icon(u"org.example.Red"_s));
    EXPECT_EQ(m_lookups, lookups);
}

// An application without an icon was looked for in the theme and on disk at every paint of its
// cards. Its miss now holds while the desktop lookup answers the same, and no longer.
TEST_F(AppIconProviderTest, AMissHoldsUntilTheDesktopLookupAnswersOtherwise)
{
    const QString drawn = m_data.filePath(u"drawn-later.png"_s);
    std::optional<QString> answer = drawn;
    AppIconProvider icons([&](const QString &) { return answer; });
    EXPECT_FALSE(icons.icon(u"org.example.Late"_s));

    // Had the miss been looked up again, the icon drawn since would be found.
    ASSERT_TRUE(filled(QColor(30, 200, 40)).save(drawn));
    EXPECT_FALSE(icons.icon(u"org.example.Late"_s));

    // An application installed since: its desktop file names another icon.
    answer = u"org.example.red"_s;
    const auto installed = icons.icon(u"org.example.Late"_s);
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->name(), u"org.example.red"_s);

    // The same for an identifier without a desktop file whose file comes later.
    answer = std::nullopt;
    EXPECT_FALSE(icons.icon(u"org.example.Other"_s));
    answer = drawn;
    EXPECT_TRUE(icons.icon(u"org.example.Other"_s));
}

TEST_F(AppIconProviderTest, ThemeColoursAreRememberedAbsencesToo)
{
    AppIconProvider icons = provider();
    const auto red = icons.themeColor(u"org.example.Red"_s);
    ASSERT_TRUE(red);
    EXPECT_LT(std::min(red->hsvHueF(), 1 - red->hsvHueF()), 0.02);
    EXPECT_NEAR(red->valueF(), 0.85, 0.01); // 220 of 255 is held at 0.85
    EXPECT_FALSE(icons.themeColor(u"grey"_s));
    EXPECT_FALSE(icons.themeColor(std::nullopt));

    // An unknown application is remembered without a colour: asked once, never again.
    const int lookups = m_lookups;
    EXPECT_FALSE(icons.themeColor(u"org.example.Later"_s));
    EXPECT_FALSE(icons.themeColor(u"org.example.Later"_s));
    EXPECT_EQ(m_lookups, lookups + 1);
}

TEST_F(AppIconProviderTest, FileIconsAreChosenByName)
{
    AppIconProvider icons = provider();
    const struct
    {
        QString path;
        QString icon;
    } cases[] = {
        { u"/nowhere/photo.png"_s, u"image-png"_s }, // the type's own icon
        { u"/nowhere/photo.jpg"_s, u"image-x-generic"_s }, // its generic icon
        { u"/nowhere/notes.txt"_s, u"text-x-generic"_s },
        { u"/nowhere/archive.zzz-unknown"_s, u"text-x-generic"_s }, // the fallback
    };
    for (const auto &c : cases)
        EXPECT_EQ(icons.fileIcon(c.path).name(), c.icon) << qPrintable(c.path);
    EXPECT_EQ(icons.folderIcon().name(), u"folder"_s);
}

TEST_F(AppIconProviderTest, DominantColourBuckets)
{
    const struct
    {
        const char *name;
        QImage bitmap;
        std::optional<QColor> expected; // hue, saturation and brightness compared
    } cases[] = {
        { "grey shapes", sample({ { QColor(40, 40, 40), 100 }, { QColor(200, 200, 200), 100 } }),
          std::nullopt },
        { "transparent", sample({}), std::nullopt },
        { "eight pixels", sample({ { hsb(0.5, 0.6, 0.7), 8 } }), hsb(0.5, 0.66, 0.7) },
        { "seven pixels", sample({ { hsb(0.5, 0.6, 0.7), 7 } }), std::nullopt },
        { "tie to the lower bucket",
          sample({ { hsb(0.62, 0.6, 0.7), 40 }, { hsb(0.2, 0.6, 0.7), 40 } }),
          hsb(0.2, 0.66, 0.7) },
        { "red split over buckets 11 and 0",
          sample({ { hsb(0.99, 0.6, 0.7), 20 }, { hsb(0.01, 0.6, 0.7), 21 } }),
          hsb(0.01, 0.66, 0.7) },
        { "dark raised", sample({ { hsb(0.3, 0.6, 0.3), 30 } }), hsb(0.3, 0.66, 0.55) },
        { "light lowered", sample({ { hsb(0.3, 0.6, 0.95), 30 } }), hsb(0.3, 0.66, 0.85) },
        { "saturation capped", sample({ { hsb(0.3, 0.95, 0.7), 30 } }), hsb(0.3, 1.0, 0.7) },
        { "half transparent pixels do not count",
          sample({ { QColor::fromHsvF(0.3f, 0.6f, 0.7f, 0.45f), 30 } }), std::nullopt },
        { "near white does not count", sample({ { hsb(0.3, 0.35, 0.99), 30 } }), std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto color = AppIconProvider::dominantColor(c.bitmap);
        ASSERT_EQ(color.has_value(), c.expected.has_value());
        if (!color)
            continue;
        EXPECT_NEAR(color->hsvHueF(), c.expected->hsvHueF(), 0.01);
        EXPECT_NEAR(color->hsvSaturationF(), c.expected->hsvSaturationF(), 0.01);
        EXPECT_NEAR(color->valueF(), c.expected->valueF(), 0.01);
        EXPECT_EQ(color->alphaF(), 1.0f);
    }
}

} // namespace
} // namespace mopsel
