// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include "Core/Content/ColorText.h"
#include "Core/Localization/L10n.h"
#include "UI/OverlayWindow/PreviewClipboard.h"
#include "UI/OverlayWindow/RichPreviews/ColorChipPreview.h"
#include "support/FakePasteboard.h"

namespace mopsel {
namespace {

using namespace Qt::StringLiterals;

// What a recognised text should give. alpha defaults to opaque, so the cases name it just where it
// differs.
struct Expected
{
    QString hex;
    QString rgb;
    QString hsl;
    double alpha = 1;
};

TEST(ColorChipPreviewParse, RecognisesColourTextsWithinTheirLimits)
{
    const Expected white { u"#FFFFFF"_s, u"rgb(255, 255, 255)"_s, u"hsl(0, 0%, 100%)"_s };
    const Expected red { u"#FF0000"_s, u"rgb(255, 0, 0)"_s, u"hsl(0, 100%, 50%)"_s };
    const Expected green { u"#00FF00"_s, u"rgb(0, 255, 0)"_s, u"hsl(120, 100%, 50%)"_s };
    const auto withAlpha = [](Expected e, double alpha) {
        e.alpha = alpha;
        return e;
    };
    // Two limits are at work. After trimming, a text may have 40 characters, counted as characters
    // and not bytes, so 15 plain ones and 25 of three bytes pass. Before trimming it may have 200
    // bytes: 98 spaces, four characters and 98 spaces pass, one space more fails.
    struct Case
    {
        const char *name;
        QString text;
        std::optional<Expected> expected;
    };
    // Some cases worked out: in #12345678 the pairs 12, 34, 56 are 18, 52, 86, and the last, 78,
    // is an alpha of 120/255. 50% of 255 is 127.5, which rounds up to 128, hex 80. An rgb alpha of
    // 0.5 is a fraction, but 1.5 is divided by 255 and so nearly transparent, whereas an hsl alpha
    // of 2 is cut to 1. The hue comes from the unrounded components: blue 0.2 gives about 359.95,
    // printed as 360 although the rgb text shows 0.
    const Case cases[] = {
        { "#FFF", u"#FFF"_s, white },
        { "#fff", u"#fff"_s, white },
        { "#ffffff with spaces and a line break", u"  #ffffff \n"_s, white },
        { "eight digits", u"#ff000080"_s, withAlpha(red, 128.0 / 255) },
        { "eight digits in order", u"#12345678"_s,
          Expected { u"#123456"_s, u"rgb(18, 52, 86)"_s, u"hsl(210, 65%, 20%)"_s, 0x78 / 255.0 } },
        { "four digits", u"#ffff"_s, std::nullopt },
        { "five digits", u"#fffff"_s, std::nullopt },
        { "not hexadecimal", u"#ggg"_s, std::nullopt },
        { "space after #", u"# fff"_s, std::nullopt },
        { "rgb", u"rgb(255, 0, 0)"_s, red },
        // Changed: a percentage is a share of 255, not the number 100.
        { "percentages (changed)", u"rgb(100%, 0%, 0%)"_s, red },
        { "mixed percentages (changed)", u"rgb(50%, 100%, 0%)"_s,
          Expected { u"#80FF00"_s, u"rgb(128, 255, 0)"_s, u"hsl(90, 100%, 50%)"_s } },
        { "a half goes up", u"rgb(127.5, 0, 0)"_s,
          Expected { u"#800000"_s, u"rgb(128, 0, 0)"_s, u"hsl(0, 100%, 25%)"_s } },
        { "alpha fraction", u"rgba(255, 0, 0, 0.5)"_s, withAlpha(red, 0.5) },
        { "alpha on the 0-255 scale", u"rgba(255, 0, 0, 128)"_s, withAlpha(red, 128.0 / 255) },
        { "alpha 1.5 is on the 0-255 scale", u"rgba(255, 0, 0, 1.5)"_s,
          withAlpha(red, 1.5 / 255) },
        // Changed: 50% is one half, not 50/255.
        { "alpha percentage (changed)", u"rgb(255 0 0 / 50%)"_s, withAlpha(red, 0.5) },
        { "over 255", u"rgb(300, 0, 0)"_s, red },
        // Changed: below 0 is 0.
        { "negative components (changed)", u"rgb(255, -20, -1e3, -1)"_s, withAlpha(red, 0) },
        { "two numbers", u"rgb(255, 0)"_s, std::nullopt },
        { "words after", u"rgb(255,0,0) is red"_s, red },
        { "a tab hides a number", u"rgb(255,\t0, 0)"_s, std::nullopt },
        { "other number forms", u"RGB(0x1.fep7, 0, +0e0)"_s, red },
        { "no parentheses needed", u"rgb 255 0 0"_s, red },
        { "hsl green", u"hsl(120, 100%, 50%)"_s, green },
        { "hue past 360", u"hsl(480, 100%, 50%)"_s, green },
        // Changed: the hue is wrapped into 0-360.
        { "negative hue (changed)", u"hsl(-120, 100%, 50%)"_s,
          Expected { u"#0000FF"_s, u"rgb(0, 0, 255)"_s, u"hsl(240, 100%, 50%)"_s } },
        { "deg is not a number", u"hsl(120deg, 100%, 50%)"_s, std::nullopt },
        { "hsl alpha is limited to 1", u"hsla(0, 100%, 50%, 2)"_s, red },
        { "hsl alpha percentage (changed)", u"hsla(0, 100%, 50%, 25%)"_s, withAlpha(red, 0.25) },
        { "hsl without percent signs", u"hsl(0, 100, 50)"_s, red },
        { "hsl white", u"hsl(0, 0%, 100%)"_s, white },
        { "hue just below 360", u"rgb(255, 0, 0.2)"_s,
          Expected { u"#FF0000"_s, u"rgb(255, 0, 0)"_s, u"hsl(360, 100%, 50%)"_s } },
        { "40 characters", u"rgb(255, 0, 0) " + QString(25, u'x'), red },
        { "41 characters", u"rgb(255, 0, 0) " + QString(26, u'x'), std::nullopt },
        { "40 characters of three bytes", u"rgb(255, 0, 0) " + u"中"_s.repeated(25), red },
        { "200 bytes of spaces around #fff", QString(98, u' ') + u"#fff" + QString(98, u' '),
          white },
        { "201 bytes of spaces around #fff", QString(99, u' ') + u"#fff" + QString(98, u' '),
          std::nullopt },
        { "two lines", u"#fff\n#fff"_s, std::nullopt },
        { "a word", u"red"_s, std::nullopt },
        { "empty", QString(), std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto color = ColorText::parse(c.text);
        // Ends the whole test at the first disagreement, since the comparisons below need both
        // values; the trace names the case.
        ASSERT_EQ(color.has_value(), c.expected.has_value());
        if (!color)
            continue;
        EXPECT_EQ(ColorText::hexString(*color), c.expected->hex);
        EXPECT_EQ(ColorText::rgbString(*color), c.expected->rgb);
        EXPECT_EQ(ColorText::hslString(*color), c.expected->hsl);
        EXPECT_NEAR(color->alpha, c.expected->alpha, 1e-9);
    }
    EXPECT_EQ(ColorChipPreviewParser().parse(u"#FFCC00"), QColor(255, 204, 0));
    EXPECT_EQ(ColorChipPreviewParser().parse(u"milk"), std::nullopt);
}

// Runs the chip's waits when the test moves its clock.
class FakeTimer
{
public:
    // Takes the place of a real timer: a wait is stored with the moment it falls due and runs from
    // advance(). The returned function holds this object, so it may be called only while the
    // object lives.
    ColorChipPreview::Scheduler scheduler()
    {
        return [this](std::chrono::milliseconds delay, std::function<void()> action) {
            m_pending.push_back({ m_now + delay, std::move(action) });
        };
    }

    // The clock moves first, then the waits due at or before the new time run, so a wait of 1200
    // ms fires when exactly 1200 ms have passed. They run in the order they were scheduled, not by
    // due time.
    void advance(std::chrono::milliseconds by)
    {
        m_now += by;
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            if (it->first <= m_now) {
                auto action = std::move(it->second);
                it = m_pending.erase(it);
                action();
            } else {
                ++it;
            }
        }
    }

private:
    std::chrono::milliseconds m_now { 0 };
    // Due time and action. A wait cannot be taken back, so one made stale by a later press still
    // fires and the chip has to ignore it.
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> m_pending;
};

TEST(ColorChipPreviewChips, TheMarkFollowsTheLastPressAndLeaves1200MsAfterIt)
{
    using namespace std::chrono_literals;
    test::FakePasteboard pasteboard;
    PreviewClipboard clipboard(pasteboard);
    const auto color = ColorText::parse(u"#FFCC00");
    ASSERT_TRUE(color);
    ColorChipPreview chip(*color, u"  #FFCC00\n"_s, clipboard);
    FakeTimer timer;
    chip.setScheduler(timer.scheduler());
    chip.resize(400, 400);
    chip.show();

    const auto &chips = chip.chips();
    EXPECT_EQ(chips[0]->text(), u"#FFCC00");
    EXPECT_EQ(chips[1]->text(), u"rgb(255, 204, 0)");
    EXPECT_EQ(chips[2]->text(), u"hsl(48, 100%, 50%)");
    EXPECT_EQ(chips[0]->toolTip(), u"Click to copy");
    const QStringList captions = [&] {
        QStringList texts;
        for (const QLabel *label : chip.findChildren<QLabel *>())
            texts.append(label->text());
        return texts;
    }();
    // The caption is the sole label, without the spaces and line break of the given text. That
    // also makes the lookup by type below unambiguous.
    EXPECT_EQ(captions, QStringList { u"#FFCC00"_s });
    // The caption's selection is copied as the chips copy.
    auto *caption = chip.findChild<QLabel *>();
    // Starts at character 1, past the #, and takes four: FFCC out of #FFCC00.
    caption->setSelection(1, 4);
    QTest::keyClick(caption, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(pasteboard.copyWrites(), 1);
    EXPECT_EQ(*pasteboard.string(), u"FFCC");

    // On the fake clock this press at 0 is due at 1200 and the next, at 500, is due at 1700. At
    // 1200 the first wait fires and must leave the mark alone; at 1699 the mark is still there and
    // at 1700 it goes.
    QTest::mouseClick(chips[0], Qt::LeftButton);
    EXPECT_EQ(chip.copiedFormat(), u"#FFCC00"_s);
    timer.advance(500ms);
    QTest::mouseClick(chips[1], Qt::LeftButton);
    EXPECT_EQ(chip.copiedFormat(), u"rgb(255, 204, 0)"_s);
    timer.advance(700ms); // the first press's wait ends without effect
    EXPECT_EQ(chip.copiedFormat(), u"rgb(255, 204, 0)"_s);
    timer.advance(499ms);
    EXPECT_EQ(chip.copiedFormat(), u"rgb(255, 204, 0)"_s);
    timer.advance(1ms);
    EXPECT_EQ(chip.copiedFormat(), std::nullopt);

    // One copy came from the caption and two from the chips; the content left is the second chip's
    // text.
    EXPECT_EQ(pasteboard.copyWrites(), 3);
    EXPECT_EQ(pasteboard.content(), PasteboardPayload::plainText(u"rgb(255, 204, 0)"_s));
    EXPECT_FALSE(pasteboard.isOwnContent());

    // Pressing the same chip again restarts its mark: the earlier wait does not end it.
    QTest::mouseClick(chips[2], Qt::LeftButton);
    // The first of these two presses came at 1700 and is due at 2900, the second at 2700 and is
    // due at 3900. Moving to 3000 passes the first wait with the mark kept; moving to 3900 clears
    // it. Both presses copy the same text, so the text alone cannot tell them apart.
    timer.advance(1000ms);
    QTest::mouseClick(chips[2], Qt::LeftButton);
    timer.advance(300ms);
    EXPECT_EQ(chip.copiedFormat(), u"hsl(48, 100%, 50%)"_s);
    timer.advance(900ms);
    EXPECT_EQ(chip.copiedFormat(), std::nullopt);
}

TEST(ColorChipPreviewChips, TheTooltipSpeaksTheInterfaceLanguage)
{
    test::FakePasteboard pasteboard;
    PreviewClipboard clipboard(pasteboard);
    L10n::setLanguage(L10n::Language::hant);
    ColorChipPreview chip(*ColorText::parse(u"#000"), u"#000"_s, clipboard);
    // Back to English before the check, which shows that the tooltip keeps the language the chip
    // was built in. The shared language is thus reset whether or not the check passes.
    L10n::setLanguage(L10n::Language::en);
    EXPECT_EQ(chip.chips()[0]->toolTip(), u"點擊複製");
}

} // namespace
} // namespace mopsel
