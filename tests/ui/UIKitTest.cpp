// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QLibraryInfo>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>

#include "Core/Localization/L10n.h"
#include "Core/Localization/LanguageGeneration.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Settings/Motion.h"
#include "UI/Shared/AnimationGate.h"
#include "UI/Shared/OutsideText.h"
#include "UI/Shared/QtTranslations.h"
#include "UI/Shared/SpringEasing.h"
#include "UI/Shared/Symbols.h"
#include "UI/Shared/VisualEffectBackground.h"

namespace mopsel {
namespace {

// Checks the small shared helpers of the interface: text from outside made fit for display, the
// spring curve, the animation switch, symbols, the translucent background and Qt's own
// translations. The tests are independent of one another, and most compare plain return values or
// pixels drawn into an image. The translation test changes the language of the whole process and
// ends with it set to English.
TEST(OutsideText, NeverRichNoMnemonicsNoControlCharacters)
{
    const struct
    {
        const char *name;
        QString input;
        QString line;
        QString menu;
    } cases[] = {
        { "markup stays text", QStringLiteral("<b>bold</b>"), QStringLiteral("<b>bold</b>"),
          QStringLiteral("<b>bold</b>") },
        { "ampersands doubled only in menus", QStringLiteral("Tom & Jerry"),
          QStringLiteral("Tom & Jerry"), QStringLiteral("Tom && Jerry") },
        { "line breaks and tabs become spaces", QStringLiteral("a\r\nb\tc\u2028d"),
          QStringLiteral("a b c d"), QStringLiteral("a b c d") },
        { "other controls made visible", QStringLiteral("x\u0007y\u0000z\u009bw"),
          QStringLiteral("x\uFFFDy\uFFFDz\uFFFDw"), QStringLiteral("x\uFFFDy\uFFFDz\uFFFDw") },
        { "CJK and emoji untouched", QStringLiteral("剪貼 👍🏽"),
          QStringLiteral("剪貼 👍🏽"), QStringLiteral("剪貼 👍🏽") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // CR LF gives one space, not two. A control character turns into U+FFFD instead of
        // vanishing, so the reader can see that something was there.
        EXPECT_EQ(OutsideText::singleLine(c.input), c.line);
        // In a menu a single ampersand marks the mnemonic and isn't shown, so it is doubled there;
        // in a plain line the doubling would be visible.
        EXPECT_EQ(OutsideText::menuText(c.input), c.menu);
    }
    // Here tabs and line breaks survive, but CR LF and a lone CR are both turned into LF.
    EXPECT_EQ(OutsideText::multiLine(QStringLiteral("a\r\nb\rc\td\u0001")),
              QStringLiteral("a\nb\nc\td\uFFFD"));

    // A tooltip shows the markup as its characters.
    EXPECT_EQ(OutsideText::toolTip(QStringLiteral("<img src=x>\n&amp;")),
              QStringLiteral("<qt>&lt;img src=x&gt;<br>&amp;amp;</qt>"));

    QLabel label;
    // AutoText lets Qt guess from the content, and it would take this text for markup; starting
    // from it shows that the helper sets the format itself.
    label.setTextFormat(Qt::AutoText);
    OutsideText::setPlainLabel(label, QStringLiteral("<i>x</i>\ny"));
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_EQ(label.text(), QStringLiteral("<i>x</i> y"));
}

TEST(SpringEasing, CriticallyDampedWithoutOvershoot)
{
    const qreal response = 0.3;
    const auto duration = SpringEasing::duration(response);
    // 9.2335 / (2π / 0.3) s.
    EXPECT_EQ(duration.count(), 441);
    qreal last = 0;
    const QEasingCurve curve = SpringEasing::curve();
    for (int i = 0; i <= 100; ++i) {
        const qreal progress = i / 100.0;
        const qreal value = curve.valueForProgress(progress);
        // Never falling and never above 1 together rule out any overshoot, even one that settles
        // back.
        EXPECT_GE(value, last) << "at " << progress;
        EXPECT_LE(value, 1.0);
        // The curve is the spring's own motion over its settling time.
        EXPECT_NEAR(value, SpringEasing::position(response, progress * 0.4409), 0.002);
        last = value;
    }
    // The ends must be exact. The spring itself is still about 0.001 short at its settling time,
    // which would leave an animated value just off its target.
    EXPECT_EQ(curve.valueForProgress(0), 0);
    EXPECT_EQ(curve.valueForProgress(1), 1);
    // One response period in, a critically damped spring has covered 1 − 7.28·e^−6.28.
    EXPECT_NEAR(SpringEasing::position(response, response), 0.9864, 0.0001);
    // Twice the response takes twice as long.
    EXPECT_NEAR(SpringEasing::duration(0.6).count(), 2 * duration.count(), 1);
}

TEST(AnimationGate, NeedsTheSettingOnAndNoReducedMotion)
{
    // Declared before the settings so that it is destroyed after them; the settings file lives in
    // this directory and not among the user's own.
    QTemporaryDir dir;
    AppSettings settings(
        std::make_unique<QSettings>(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat));
    bool reduce = false;
    // The probe reads the local flag by reference, so a test can change the answer without
    // building a new object.
    Motion motion([&reduce] { return std::optional<bool>(reduce); });
    EXPECT_TRUE(AnimationGate::isMotionOn(settings, motion));
    settings.setInterfaceAnimations(false);
    EXPECT_FALSE(AnimationGate::isMotionOn(settings, motion));
    // Switched back on first, so that reduced motion alone is the reason for the last refusal.
    settings.setInterfaceAnimations(true);
    reduce = true;
    motion.refresh();
    EXPECT_FALSE(AnimationGate::isMotionOn(settings, motion));
}

TEST(Symbols, OwnSymbolsTakeTheirColourAndUnknownNamesStayEmpty)
{
    // The settings window's symbols are drawn where no icon theme is set (as under Xvfb) too.
    for (const QStringView name :
         { QStringView(u"pawprint.fill"), QStringView(u"xmark"), QStringView(u"gearshape"),
           QStringView(u"paintbrush"), QStringView(u"keyboard"), QStringView(u"internaldrive"),
           QStringView(u"externaldrive.badge.timemachine"),
           QStringView(u"arrow.triangle.2.circlepath"), QStringView(u"hand.raised"),
           QStringView(u"exclamationmark.triangle.fill"), QStringView(u"minus.circle.fill") }) {
        SCOPED_TRACE(name.toString().toStdString());
        ASSERT_TRUE(Symbols::has(name));
        // A side of 18 at a ratio of 2.0 gives 36 by 36 device pixels.
        const QImage image = Symbols::pixmap(name, 18, QColor(200, 40, 10), 2.0).toImage();
        EXPECT_EQ(image.size(), QSize(36, 36));
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Just the fully opaque pixels are compared, since partly covered edge pixels can
                // lose colour precision to rounding.
                if (c.alpha() == 255) {
                    ++inked;
                    EXPECT_EQ(c.rgb(), QColor(200, 40, 10).rgb());
                }
            }
        }
        // Without a minimum of inked pixels an empty image would pass the colour check, as there
        // would be nothing to compare.
        EXPECT_GT(inked, 20);
    }
    EXPECT_FALSE(Symbols::has(u"no.such.symbol"));
    // An unknown name must still give a pixmap that can be drawn, with nothing visible in it.
    const QImage empty = Symbols::pixmap(u"no.such.symbol", 12, Qt::black).toImage();
    EXPECT_EQ(empty.pixelColor(6, 6).alpha(), 0);
}

TEST(VisualEffectBackgroundFill, TranslucentOnlyWithACompositingManager)
{
    VisualEffectBackground background;
    background.resize(40, 30);
    QImage opaque(40, 30, QImage::Format_ARGB32_Premultiplied);
    // Starting from full transparency, the alpha read afterwards is what the widget itself
    // painted.
    opaque.fill(Qt::transparent);
    background.render(&opaque);
    EXPECT_EQ(opaque.pixelColor(20, 15).alpha(), 255);

    background.setCompositing(true);
    QImage translucent(40, 30, QImage::Format_ARGB32_Premultiplied);
    translucent.fill(Qt::transparent);
    background.render(&translucent);
    // 235 of 255 is about 92 per cent, so what lies behind shines through faintly.
    EXPECT_EQ(translucent.pixelColor(20, 15).alpha(), 235);
    EXPECT_LT(translucent.pixelColor(20, 15).lightness(), 40);
}

TEST(QtTranslationsLoading, FollowsTheInterfaceLanguage)
{
    // Looks the text up anew at each call, so it shows the translators installed at that moment.
    // With none that knows the text, Qt returns the source text, here "&Copy".
    const auto copyText = [] { return QCoreApplication::translate("QLineEdit", "&Copy"); };
    ASSERT_EQ(copyText(), QStringLiteral("&Copy"));
    LanguageGeneration generation;
    QtTranslations translations;
    L10n::setLanguage(L10n::Language::hant);
    // The language was set before this call, so following must load the current catalogue at once
    // and not wait for the next change.
    translations.follow(generation);
    EXPECT_EQ(translations.installedCatalogue(), QStringLiteral("qt_zh_TW"));
    EXPECT_NE(copyText(), QStringLiteral("&Copy"));
    const QString traditional = copyText();

    // From here on changing the language is enough; no method of the translations object is
    // called.
    L10n::setLanguage(L10n::Language::hans);
    EXPECT_EQ(translations.installedCatalogue(), QStringLiteral("qt_zh_CN"));
    EXPECT_NE(copyText(), QStringLiteral("&Copy"));

    L10n::setLanguage(L10n::Language::en);
    // English is the language of Qt's source texts, so the former catalogue is removed and none
    // takes its place.
    EXPECT_TRUE(translations.installedCatalogue().isEmpty());
    EXPECT_EQ(copyText(), QStringLiteral("&Copy"));
    EXPECT_FALSE(traditional.isEmpty());

    // Done while the language is English, so an unchanged "&Copy" shows that a failed load
    // installs nothing.
    QtTranslations missing(QStringLiteral("/nonexistent"));
    EXPECT_FALSE(missing.apply(L10n::Language::hant));
    EXPECT_EQ(copyText(), QStringLiteral("&Copy"));
}

} // namespace
} // namespace mopsel
