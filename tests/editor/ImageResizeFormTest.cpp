// SPDX-License-Identifier: GPL-3.0-or-later
// The image editor's resize form on its own, over an image size: the integer rule, the ratio
// exchange of its two fields, the presets and what Apply accepts.
#include <gtest/gtest.h>

#include <optional>

#include <QSize>
#include <QString>

#include "UI/OverlayWindow/Editor/ImageResizeForm.h"

using namespace Qt::StringLiterals;

namespace mopsel::test {
namespace {

// The form over an image of a fixed size.
struct SizedForm
{
    // The form asks a callable for the image size and may get no size. The lambda keeps its own
    // copy, so the answer stays the same for the life of the form.
    explicit SizedForm(QSize size)
        : form([size] { return std::optional<QSize>(size); })
    {
    }
    // Both fields in one string, so that a single comparison shows a change in either of them.
    QString fields() const { return form.resizeWidth() + u" × "_s + form.resizeHeight(); }

    ImageResizeForm form;
};

TEST(ResizeIntegerText, OnlyASignAndDigitsWithin64Bits)
{
    struct Case
    {
        QString text;
        // No value where the text has to be refused as a whole.
        std::optional<qint64> value;
    };
    // The largest signed 64-bit number still passes, while 25 digits overflow and give no value
    // instead of a clipped one. Spaces are not trimmed, and full-width digits do not count as
    // digits.
    const Case cases[] = {
        { u"640"_s, 640 },
        { u"+640"_s, 640 },
        { u"-5"_s, -5 },
        { u"0"_s, 0 },
        { u"9223372036854775807"_s, Q_INT64_C(9223372036854775807) },
        { u" 640"_s, std::nullopt },
        { u"640 "_s, std::nullopt },
        { u"640px"_s, std::nullopt },
        { u"64.0"_s, std::nullopt },
        { u"6,400"_s, std::nullopt },
        { u""_s, std::nullopt },
        { u"+"_s, std::nullopt },
        { u"+-5"_s, std::nullopt },
        { u"１２"_s, std::nullopt },
        { u"1234567890123456789012345"_s, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(ImageResizeForm::integerText(c.text), c.value);
    }
}

TEST(ImageResizeFormTest, TheOtherFieldFollowsTheRatio)
{
    struct Case
    {
        const char *name;
        QSize image;
        // True types into the width, false into the height.
        bool width;
        QString typed;
        QString fields;
    };
    // Each answer is rounded and runs back through the other field until a text no longer changes.
    // On 10 × 3, a width of 5 gives 1.5, so 2; a height of 2 gives 6.67, so 7; a width of 7 gives
    // 2.1, which is 2 again and ends it. On 1000 × 1 the height already reads "1", so a width of
    // 10 changes nothing there and gets no answer.
    const Case cases[] = {
        { "800 wide gives 600, nothing further", { 1000, 750 }, true, u"800"_s, u"800 × 600"_s },
        { "300 high gives 400", { 1000, 750 }, false, u"300"_s, u"400 × 300"_s },
        { "on 10 × 3, 5 gives 2, which gives 7", { 10, 3 }, true, u"5"_s, u"7 × 2"_s },
        { "no upper bound while typing", { 1000, 750 }, true, u"99999"_s, u"99999 × 74999"_s },
        // The height's answer rewrites the width: "640" is not the text "+640".
        { "a sign counts", { 1000, 750 }, true, u"+640"_s, u"640 × 480"_s },
        { "a cleared width leaves the height", { 1000, 750 }, true, u""_s, u" × 750"_s },
        { "a unit leaves the height", { 1000, 750 }, true, u"640px"_s, u"640px × 750"_s },
        { "a decimal point leaves the height", { 1000, 750 }, true, u"64.0"_s, u"64.0 × 750"_s },
        { "zero leaves the height", { 1000, 750 }, true, u"0"_s, u"0 × 750"_s },
        { "a negative width leaves the height", { 1000, 750 }, true, u"-5"_s, u"-5 × 750"_s },
        { "beyond 64 bits leaves the height",
          { 1000, 750 },
          true,
          u"1234567890123456789012345"_s,
          u"1234567890123456789012345 × 750"_s },
        // The counterpart of the largest 64-bit width on a tall image lies beyond 64 bits.
        { "a counterpart beyond 64 bits leaves the other field",
          { 10, 1000 },
          true,
          u"9223372036854775807"_s,
          u"9223372036854775807 × 1000"_s },
        { "a counterpart below one is one", { 1000, 1 }, true, u"10"_s, u"10 × 1"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SizedForm f(c.image);
        // Fills the fields with the image's size. The rows whose other field stays put depend on
        // it: their "750" comes from here.
        f.form.prepareResize();
        if (c.width)
            f.form.setResizeWidth(c.typed);
        else
            f.form.setResizeHeight(c.typed);
        EXPECT_EQ(f.fields(), c.fields);
    }
}

TEST(ImageResizeFormTest, PresetsAndWhatApplyAccepts)
{
    struct Preset
    {
        QSize image;
        qreal scale;
        QString fields;
    };
    // The scale sets the width and the height follows by the ratio. Half of a width of 1 rounds
    // back to 1, so the height of the 1 × 10 image stays 10 and does not become 5.
    const Preset presets[] = {
        { { 1000, 750 }, 0.5, u"500 × 375"_s },
        { { 4000, 3000 }, 0.75, u"3000 × 2250"_s },
        { { 1, 10 }, 0.5, u"1 × 10"_s },
    };
    for (const Preset &p : presets) {
        SCOPED_TRACE(p.fields.toStdString());
        SizedForm f(p.image);
        f.form.prepareResize();
        f.form.fillResize(p.scale);
        EXPECT_EQ(f.fields(), p.fields);
    }

    struct Target
    {
        bool width;
        QString typed;
        QString fields;
        // The size Apply would use, or none where it must refuse.
        std::optional<QSize> target;
    };
    // Each side may reach 20000. A width of 20001 gives 15000.75, so 15001, and is refused for its
    // width alone; a height of 20001 gives 26668, which puts both sides over the limit. A field
    // that is empty or zero gives no target either, whatever the other field holds.
    const Target targets[] = {
        { true, u"20000"_s, u"20000 × 15000"_s, QSize(20000, 15000) },
        { true, u"1"_s, u"1 × 1"_s, QSize(1, 1) },
        { true, u"+800"_s, u"800 × 600"_s, QSize(800, 600) },
        { true, u"20001"_s, u"20001 × 15001"_s, std::nullopt },
        { false, u"20001"_s, u"26668 × 20001"_s, std::nullopt },
        { true, u""_s, u" × 3000"_s, std::nullopt },
        { true, u"0"_s, u"0 × 3000"_s, std::nullopt },
    };
    // One form serves all the rows, so what a row typed is still there when the next one starts.
    SizedForm f({ 4000, 3000 });
    for (const Target &t : targets) {
        SCOPED_TRACE(t.fields.toStdString());
        // Puts 4000 × 3000 back before each row. Without it the row with the empty width would
        // find the 20001 of the row before as its height, not 3000.
        f.form.prepareResize();
        if (t.width)
            f.form.setResizeWidth(t.typed);
        else
            f.form.setResizeHeight(t.typed);
        EXPECT_EQ(f.fields(), t.fields);
        EXPECT_EQ(f.form.resizeTarget(), t.target);
    }
}

} // namespace
} // namespace mopsel::test
