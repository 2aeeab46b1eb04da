// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <QSignalSpy>

#include "Core/Localization/ChineseConversion.h"
#include "Core/Localization/L10n.h"
#include "Core/Localization/LanguageGeneration.h"

namespace mopsel {
namespace {

using L10n::Language;

// The language is process-wide state: every test starts from "no stored choice, English system"
// and leaves it that way.
class L10nTest : public ::testing::Test
{
protected:
    // Both calls are needed: the first removes a choice left by an earlier test, the second
    // replaces the languages of the machine the tests run on. Together they make language() return
    // English.
    void SetUp() override
    {
        L10n::setStoredLanguage(std::nullopt);
        L10n::setPreferredLanguages({ QStringLiteral("en-US") });
    }
    void TearDown() override { SetUp(); }
};

// The script part is looked at first, then the region, with either "-" or "_" between the parts.
// So zh-Hans-TW is Simplified although zh-TW alone is Traditional. Chinese with neither part
// counts as Traditional, and everything that is not Chinese, the empty identifier included,
// becomes English.
TEST(L10nMapSystemLanguage, ScriptWinsOverRegionAndOnlyChineseCounts)
{
    struct Case
    {
        const char *name;
        QString identifier;
        Language expected;
    };
    const Case cases[] = {
        { "Traditional script in Hong Kong", QStringLiteral("zh-Hant-HK"), Language::hant },
        { "Simplified script wins over Taiwan", QStringLiteral("zh-Hans-TW"), Language::hans },
        { "Singapore without script", QStringLiteral("zh-SG"), Language::hans },
        { "Mainland without script", QStringLiteral("zh-CN"), Language::hans },
        { "Taiwan without script", QStringLiteral("zh-TW"), Language::hant },
        { "bare Chinese", QStringLiteral("zh"), Language::hant },
        { "POSIX Mainland", QStringLiteral("zh_CN.UTF-8"), Language::hans },
        { "POSIX Taiwan", QStringLiteral("zh_TW.UTF-8"), Language::hant },
        { "British English", QStringLiteral("en-GB"), Language::en },
        { "Japanese", QStringLiteral("ja-JP"), Language::en },
        { "empty", QString(), Language::en },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(L10n::mapSystemLanguage(c.identifier), c.expected);
    }
}

// The comparison is case-sensitive: "zh-hant" is refused where "zh-Hant" is accepted. Refused
// values give std::nullopt rather than a default, which leaves the fallback to the caller.
TEST(L10nLanguageFromStorage, AcceptsExactlyTheThreeRawValues)
{
    EXPECT_EQ(L10n::languageFromStorage(u"en"), Language::en);
    EXPECT_EQ(L10n::languageFromStorage(u"zh-Hant"), Language::hant);
    EXPECT_EQ(L10n::languageFromStorage(u"zh-Hans"), Language::hans);
    EXPECT_EQ(L10n::languageFromStorage(u"fr"), std::nullopt);
    EXPECT_EQ(L10n::languageFromStorage(u"zh-hant"), std::nullopt);
    EXPECT_EQ(L10n::languageFromStorage(u""), std::nullopt);
    // What toStorageString() writes has to be readable again, or a saved choice would be lost at
    // the next start.
    for (Language l : { Language::en, Language::hant, Language::hans })
        EXPECT_EQ(L10n::languageFromStorage(L10n::toStorageString(l)), l);
}

TEST_F(L10nTest, WithoutStoredChoiceOnlyTheFirstPreferredLanguageCounts)
{
    L10n::setPreferredLanguages({ QStringLiteral("zh-Hant-HK") });
    EXPECT_EQ(L10n::language(), Language::hant);
    // Chinese in second place does not count, even though the interface has a Chinese text and the
    // user listed it.
    L10n::setPreferredLanguages({ QStringLiteral("en-US"), QStringLiteral("zh-Hant") });
    EXPECT_EQ(L10n::language(), Language::en);
    L10n::setPreferredLanguages({});
    EXPECT_EQ(L10n::language(), Language::en);

    // Alone, zh-CN would give Simplified Chinese, so the English result can only come from the
    // stored choice.
    L10n::setPreferredLanguages({ QStringLiteral("zh-CN") });
    L10n::setStoredLanguage(Language::en);
    EXPECT_EQ(L10n::language(), Language::en) << "a stored choice wins over the system";
}

// A Literal holds the English and the Traditional text only; the Simplified one is derived from
// .zh when text() is called. The same Literal therefore gives another string after a switch, and a
// caller that keeps the returned string keeps the old language.
TEST_F(L10nTest, TextFollowsTheLanguageAtEveryCall)
{
    const L10n::Literal dark { .en = u"Dark", .zh = u"深色" };
    L10n::setStoredLanguage(Language::en);
    EXPECT_EQ(L10n::text(dark), QStringLiteral("Dark"));
    L10n::setStoredLanguage(Language::hant);
    EXPECT_EQ(L10n::text(dark), QStringLiteral("深色"));
    L10n::setStoredLanguage(Language::hans);
    EXPECT_EQ(L10n::text({ .en = u"Settings", .zh = u"設定" }), QStringLiteral("设置"));
}

// Weekday names come from the interface language, so a system without a locale (C) or with
// another language's does not turn the statistics window's week chart into digits.
TEST_F(L10nTest, LocaleNamesWeekdaysInTheInterfaceLanguageWhateverTheSystemLocale)
{
    struct Case
    {
        Language language;
        QString monday;
    };
    const std::vector<Case> cases {
        { Language::en, QStringLiteral("Monday") },
        { Language::hant, QStringLiteral("星期一") },
        { Language::hans, QStringLiteral("星期一") },
    };
    for (const Case &c : cases) {
        L10n::setStoredLanguage(c.language);
        // The locale is fetched after each switch, because a QLocale taken earlier is a value of
        // its own and would not follow the language.
        const QLocale locale = L10n::locale();
        EXPECT_EQ(locale.dayName(1, QLocale::LongFormat), c.monday) 
            << L10n::toStorageString(c.language).toString().toStdString();
        EXPECT_NE(locale.dayName(1, QLocale::NarrowFormat), QStringLiteral("1"));
    }
    // Monday is 星期一 in both kinds of Chinese, so the weekday cannot tell them apart; the script of
    // the locale can.
    L10n::setStoredLanguage(Language::hant);
    EXPECT_EQ(L10n::locale().script(), QLocale::TraditionalHanScript);
    L10n::setStoredLanguage(Language::hans);
    EXPECT_EQ(L10n::locale().script(), QLocale::SimplifiedHanScript);
}

// Whole terms are replaced first and the remaining characters are converted one script to the
// other afterwards. Among the terms the longer has to win: 資料 alone becomes 数据, so replacing it
// first inside 資料夾 would give 数据夹 instead of 文件夹.
TEST_F(L10nTest, SimplifiedAppliesMainlandTermsBeforeTheScriptTransform)
{
    struct Case
    {
        const char *name;
        QString traditional;
        QString simplified;
    };
    const Case cases[] = {
        { "clipboard term", QStringLiteral("剪貼簿"), QStringLiteral("剪贴板") },
        // The script transform alone gives 设定.
        { "settings term", QStringLiteral("設定"), QStringLiteral("设置") },
        { "folder before data", QStringLiteral("資料夾"), QStringLiteral("文件夹") },
        { "code before program", QStringLiteral("程式碼"), QStringLiteral("代码") },
        { "terms inside a sentence", QStringLiteral("開啟設定視窗"),
          QStringLiteral("打开设置窗口") },
        { "every occurrence", QStringLiteral("檔案與檔案"), QStringLiteral("文件与文件") },
        { "crash reports", QStringLiteral("當機報告"), QStringLiteral("崩溃报告") },
        { "script transform only", QStringLiteral("這是圖片"), QStringLiteral("这是图片") },
        { "left unchanged", QStringLiteral("中文 abc"), QStringLiteral("中文 abc") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(L10n::simplified(c.traditional), c.simplified);
    }
}

TEST_F(L10nTest, SimplifiedFormIsDerivedOnceUntilTheLanguageSwitches)
{
    // setLanguage() empties the cache of derived texts, so the first text() call below has to
    // derive.
    L10n::setLanguage(Language::hans);
    const L10n::Literal literal { .en = u"Export", .zh = u"匯出資料（快取測試一）" };
    // The counter runs on through language switches, so the test compares differences from this
    // starting value, not absolute numbers.
    const qint64 before = L10n::derivationCount();
    EXPECT_EQ(L10n::text(literal), QStringLiteral("导出数据（缓存测试一）"));
    EXPECT_EQ(L10n::text(literal), QStringLiteral("导出数据（缓存测试一）"));
    EXPECT_EQ(L10n::derivationCount(), before + 1);

    L10n::setLanguage(Language::hant);
    // Traditional text is returned as written, without a derivation. That is why the count after
    // the next switch is before + 2 and not before + 3.
    EXPECT_EQ(L10n::text(literal), literal.zh.toString());
    L10n::setLanguage(Language::hans);
    EXPECT_EQ(L10n::text(literal), QStringLiteral("导出数据（缓存测试一）"));
    EXPECT_EQ(L10n::derivationCount(), before + 2) << "the switch emptied the cache";

    // A switch to the language already in use empties the cache too.
    L10n::setLanguage(Language::hans);
    // The result is not needed: the call is there to make the emptied cache derive the text again.
    L10n::text(literal);
    EXPECT_EQ(L10n::derivationCount(), before + 3);
}

// All eight threads may find the text missing at the same moment, yet 8 × 200 = 1600 calls must
// add one derivation. A lookup and a store that are each locked but not held together would let
// several threads derive it and fail the count.
TEST_F(L10nTest, ConcurrentReadersDeriveAMissingTextOnce)
{
    L10n::setLanguage(Language::hans);
    const L10n::Literal literal { .en = u"Search", .zh = u"搜尋介面（並行測試）" };
    const qint64 before = L10n::derivationCount();
    // The workers only count wrong answers; the count is checked on the main thread once they have
    // ended.
    std::atomic<int> wrong { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                if (L10n::text(literal) != QStringLiteral("搜索界面（并行测试）"))
                    ++wrong;
            }
        });
    }
    // The workers hold references to the locals above, so they must be joined before those are
    // read or go out of scope.
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(L10n::derivationCount(), before + 1);
}

TEST_F(L10nTest, GenerationAdvancesOnlyWhenTheLanguageChanges)
{
    LanguageGeneration generation;
    QSignalSpy spy(&generation, &LanguageGeneration::valueChanged);
    // English is in use at this point, so moving to Traditional first makes the switch to English
    // below a real change. The value is read after it because the test relies on no particular
    // starting number.
    L10n::setLanguage(Language::hant);
    const int start = generation.value();

    L10n::setLanguage(Language::en);
    EXPECT_EQ(generation.value(), start + 1);
    // Choosing the language already in use leaves the generation as it was, although the same call
    // does empty the cache of derived texts.
    L10n::setLanguage(Language::en);
    EXPECT_EQ(generation.value(), start + 1);
    L10n::setLanguage(Language::hans);
    EXPECT_EQ(generation.value(), start + 2);

    // At least two, because the switch made before start was read may have been recorded as well.
    // The assertion also keeps last() from being called on an empty list.
    ASSERT_GE(spy.count(), 2);
    // The signal carries the new value, so a receiver need not ask for it.
    EXPECT_EQ(spy.last().at(0).toInt(), start + 2);
    // setLanguage() also records the language as the stored choice.
    EXPECT_EQ(L10n::storedLanguage(), Language::hans);
}

} // namespace
} // namespace mopsel

using namespace Qt::StringLiterals;

// The interface texts, the search, the stored search text and the paste transforms all convert
// through ChineseConversion; it must give each thread the same answers.
TEST(ChineseConversion, ConvertsBothWaysAndAgreesAcrossThreads)
{
    using mopsel::ChineseConversion::Target;
    // convert() changes the script only and knows no Mainland terms: 視窗 becomes 视窗 here, while
    // L10n::simplified() turns it into 窗口. The expected texts must not be taken from the
    // interface's wording.
    const struct
    {
        const char *name;
        QString text;
        Target target;
        QString expected;
    } cases[] = {
        { "traditional to simplified", u"軟體與漢字"_s, Target::simplified, u"软体与汉字"_s },
        { "simplified to traditional", u"汉字"_s, Target::traditional, u"漢字"_s },
        { "latin text untouched", u"plain text, 42"_s, Target::simplified, u"plain text, 42"_s },
        { "mixed text", u"Qt 的視窗"_s, Target::simplified, u"Qt 的视窗"_s },
        { "empty", QString(), Target::traditional, QString() },
    };
    // The cases run on one thread first, so a plain conversion error is reported with its name
    // before the threads add their count.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mopsel::ChineseConversion::convert(c.text, c.target), c.expected);
    }

    // Four threads each run the five cases 50 times, 1000 conversions in both directions at once.
    // Mixing the targets would show a converter whose state leaks from one direction or thread
    // into another.
    std::atomic<int> mismatches { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 50; ++round) {
                for (const auto &c : cases) {
                    if (mopsel::ChineseConversion::convert(c.text, c.target) != c.expected)
                        ++mismatches;
                }
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}
