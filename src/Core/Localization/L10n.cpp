// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Localization/L10n.h"

#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include <QLocale>

#include "Core/Localization/ChineseConversion.h"
#include "Core/Localization/LanguageGeneration.h"

namespace mopsel::L10n {

namespace {

// Chooses each visible text by the current language, where a stored choice goes before the
// system's first preferred language. text() returns the English or Traditional literal as it is,
// and sends Simplified through a cache guarded by a mutex; a miss there replaces the Mainland
// terms first and then runs the ICU conversion. The languages are plain atomics that hold an enum
// value or noLanguage, so readers take no lock for them. A switch stores the choice, empties the
// cache and only then notifies, so listeners that fetch texts again already get the new language.
constexpr int noLanguage = -1;

// The stored choice, mirrored from the settings store; -1 when absent.
std::atomic<int> s_storedLanguage { noLanguage };
// The system's first preferred language, mapped; -1 until first needed.
std::atomic<int> s_systemLanguage { noLanguage };
std::atomic<int> s_generation { 0 };
std::atomic<qint64> s_derivations { 0 };
// The language of the last advance of the generation; GUI thread only.
std::optional<Language> s_generationLanguage;

// Taiwanese terms that the script transform alone would carry over unchanged, or turn into words
// nobody on the Mainland uses. Longer terms stand before the shorter ones they contain.
struct TermOverride
{
    std::u16string_view traditional;
    std::u16string_view mainland;
};
// Applied from top to bottom, so order matters: if 程式 ran before 程式碼, the longer term would become
// 程序碼 and its own row would no longer match. 資料夾 and 資料庫 stand before 資料 for the same reason.
constexpr std::array<TermOverride, 46> termOverrides = { {
    { u"剪貼簿", u"剪贴板" }, { u"程式碼", u"代码" },   { u"程式", u"程序" },
    { u"貼上", u"粘贴" },     { u"設定", u"设置" },     { u"儲存", u"保存" },
    { u"螢幕", u"屏幕" },     { u"滑鼠", u"鼠标" },     { u"游標", u"光标" },
    { u"檔案", u"文件" },     { u"資料夾", u"文件夹" }, { u"輔助使用", u"辅助功能" },
    { u"辨識", u"识别" },     { u"回饋", u"反馈" },     { u"視窗", u"窗口" },
    { u"搜尋", u"搜索" },     { u"預設", u"默认" },     { u"自訂", u"自定义" },
    { u"復原", u"撤销" },     { u"縮圖", u"缩略图" },   { u"圖示", u"图标" },
    { u"連結", u"链接" },     { u"登入", u"登录" },     { u"解析度", u"分辨率" },
    { u"支援", u"支持" },     { u"釘選", u"置顶" },     { u"軟體", u"软件" },
    { u"介面", u"界面" },     { u"選單", u"菜单" },     { u"剪下", u"剪切" },
    { u"載入", u"加载" },     { u"點選", u"点击" },     { u"智慧", u"智能" },
    { u"品質", u"质量" },     { u"效能", u"性能" },     { u"資料庫", u"数据库" },
    { u"資料", u"数据" },     { u"快取", u"缓存" },     { u"匯出", u"导出" },
    { u"匯入", u"导入" },     { u"開啟", u"打开" },     { u"資訊", u"信息" },
    { u"取代", u"替换" },     { u"拖曳", u"拖拽" },     { u"捲動", u"滚动" },
    // A program that crashed has "崩溃" on the Mainland; the transform alone keeps "当机".
    { u"當機", u"崩溃" },
} };

// Lookups by QStringView without building a key string: the cache is hit on every Simplified
// text, so it must not allocate.
struct U16Hash
{
    using is_transparent = void;
    // The standard guarantees that a string view hashes like a std::u16string with the same
    // content, so a lookup by view finds the stored key.
    size_t operator()(std::u16string_view s) const noexcept
    {
        return std::hash<std::u16string_view>()(s);
    }
};

// Maps a Traditional text to its Simplified form. Entries are dropped only by setLanguage(), so it
// suits a bounded set of interface texts, not arbitrary content.
struct HansCache
{
    std::mutex mutex;
    std::unordered_map<std::u16string, QString, U16Hash, std::equal_to<>> entries;
};

HansCache &hansCache()
{
    static HansCache cache;
    return cache;
}

std::u16string_view toU16(QStringView s)
{
    // Borrows the caller's characters, so the result must not outlive them; simplified() copies it
    // into a string before storing it as a key.
    return { s.utf16(), static_cast<size_t>(s.size()) };
}

// Runs with the cache's mutex held.
QString derive(QStringView traditional)
{
    // Terms go first because they are spelled in Traditional characters, which the ICU step would
    // change. 設定檔 becomes 设置檔 through the table, and the transform then turns the remaining 檔 into
    // 档.
    QString s = traditional.toString();
    for (const TermOverride &term : termOverrides) {
        const QStringView from(term.traditional.data(), qsizetype(term.traditional.size()));
        if (s.contains(from))
            s.replace(
                from.toString(),
                QStringView(term.mainland.data(), qsizetype(term.mainland.size())).toString());
    }
    ++s_derivations;
    return ChineseConversion::toSimplified(s);
}

Language systemLanguage()
{
    // Two threads may both find the value absent and work it out, which costs time but stores the
    // same answer. Relaxed order is enough, as no other data depends on this number.
    int cached = s_systemLanguage.load(std::memory_order_relaxed);
    if (cached == noLanguage) {
        const QStringList preferred = QLocale::system().uiLanguages();
        cached = int(mapSystemLanguage(preferred.isEmpty() ? QStringView(u"en")
                                                           : QStringView(preferred.first())));
        s_systemLanguage.store(cached, std::memory_order_relaxed);
    }
    return Language(cached);
}

bool isAsciiAlpha(QStringView s)
{
    // An empty view passes, here and in isAsciiDigits(), so callers check the length as well.
    for (QChar c : s) {
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return false;
    }
    return true;
}

bool isAsciiDigits(QStringView s)
{
    for (QChar c : s) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

} // namespace

QStringView toStorageString(Language language)
{
    switch (language) {
    case Language::en:
        return u"en";
    case Language::hant:
        return u"zh-Hant";
    case Language::hans:
        return u"zh-Hans";
    }
    // Reached only by a value outside the enum.
    return u"en";
}

std::optional<Language> languageFromStorage(QStringView raw)
{
    // Compares with toStorageString(), so the spellings are kept in one place and reading always
    // matches writing.
    for (Language l : { Language::en, Language::hant, Language::hans }) {
        if (raw == toStorageString(l))
            return l;
    }
    return std::nullopt;
}

QString text(Literal literal)
{
    switch (language()) {
    case Language::en:
        return literal.en.toString();
    case Language::hant:
        return literal.zh.toString();
    case Language::hans:
        return simplified(literal.zh);
    }
    return literal.en.toString();
}

Language language()
{
    const int stored = s_storedLanguage.load(std::memory_order_relaxed);
    if (stored != noLanguage)
        return Language(stored);
    return systemLanguage();
}

QLocale locale()
{
    switch (language()) {
    case Language::hant:
        return QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::Taiwan);
    case Language::hans:
        return QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China);
    case Language::en:
        break;
    }
    // An English interface keeps a British system's own locale, while a German system gets the
    // United States' one.
    const QLocale system = QLocale::system();
    if (system.language() == QLocale::English)
        return system;
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

void setLanguage(Language language)
{
    setStoredLanguage(language);
    {
        // The lock ends with this block, before notifyAll(). Listeners may call text(), which
        // takes the same non-recursive mutex in simplified() and would deadlock if it were still
        // held.
        HansCache &cache = hansCache();
        std::lock_guard lock(cache.mutex);
        cache.entries.clear();
    }
    // The first switch after launch always advances, so windows built before it are rebuilt even
    // when the language stays the same.
    if (s_generationLanguage != language) {
        // Recorded before the notification, so a listener that sets the same language again does
        // not start another round.
        s_generationLanguage = language;
        const int value = ++s_generation;
        LanguageGeneration::notifyAll(value);
    }
}

void setStoredLanguage(std::optional<Language> language)
{
    s_storedLanguage.store(language ? int(*language) : noLanguage, std::memory_order_relaxed);
}

std::optional<Language> storedLanguage()
{
    const int stored = s_storedLanguage.load(std::memory_order_relaxed);
    return stored == noLanguage ? std::nullopt : std::optional(Language(stored));
}

void setPreferredLanguages(const QStringList &languages)
{
    // Replaces a value already cached. It shows only while no choice is stored, and it neither
    // advances the generation nor notifies windows.
    const Language mapped = mapSystemLanguage(languages.isEmpty() ? QStringView(u"en")
                                                                  : QStringView(languages.first()));
    s_systemLanguage.store(int(mapped), std::memory_order_relaxed);
}

Language mapSystemLanguage(QStringView localeIdentifier)
{
    // Both BCP 47 ("zh-Hant-HK") and POSIX ("zh_TW.UTF-8@euro") spellings reach us.
    QStringView id = localeIdentifier;
    // The encoding and the modifier go first, so "zh_TW.UTF-8@euro" is cut to "zh_TW". The second
    // cut serves names such as "zh_TW@euro", which have no encoding.
    if (const qsizetype cut = id.indexOf(u'.'); cut >= 0)
        id = id.left(cut);
    if (const qsizetype cut = id.indexOf(u'@'); cut >= 0)
        id = id.left(cut);

    QStringView languageCode;
    std::optional<QStringView> script;
    std::optional<QStringView> region;
    qsizetype start = 0;
    bool first = true;
    // Runs once more when start equals the size, so an empty identifier still yields one empty
    // part, which becomes the language code and ends as English.
    while (start <= id.size()) {
        qsizetype end = start;
        while (end < id.size() && id[end] != u'-' && id[end] != u'_')
            ++end;
        const QStringView part = id.mid(start, end - start);
        if (first) {
            languageCode = part;
            first = false;
        } else if (!script && !region && part.size() == 4 && isAsciiAlpha(part)) {
            // A script counts only before the region: "zh-Hant-HK" gives Hant and HK, but in
            // "zh-TW-Hans" the last part is ignored.
            script = part;
        } else if (!region
                   && ((part.size() == 2 && isAsciiAlpha(part))
                       || (part.size() == 3 && isAsciiDigits(part)))) {
            region = part;
        }
        start = end + 1;
    }

    if (languageCode.compare(u"zh", Qt::CaseInsensitive) != 0)
        return Language::en;
    // The script outranks the region, so "zh-Hans-TW" is Simplified. Without a script, "zh_SG" is
    // Simplified, and "zh_HK" and a bare "zh" are Traditional.
    if (script)
        return script->compare(u"Hans", Qt::CaseInsensitive) == 0 ? Language::hans : Language::hant;
    if (region
        && (region->compare(u"CN", Qt::CaseInsensitive) == 0
            || region->compare(u"SG", Qt::CaseInsensitive) == 0))
        return Language::hans;
    return Language::hant;
}

int generation()
{
    return s_generation.load();
}

QString simplified(QStringView traditional)
{
    HansCache &cache = hansCache();
    std::lock_guard lock(cache.mutex);
    const std::u16string_view key = toU16(traditional);
    if (const auto it = cache.entries.find(key); it != cache.entries.end())
        return it->second;
    // Derived under the lock, so a second thread asking for the same text waits and then finds the
    // entry.
    QString result = derive(traditional);
    cache.entries.emplace(std::u16string(key), result);
    return result;
}

qint64 derivationCount()
{
    return s_derivations.load();
}

} // namespace mopsel::L10n
