// SPDX-License-Identifier: GPL-3.0-or-later
#include "RtfReader.h"

#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include "Core/RichText/RtfTokenizer.h"

namespace mopsel {

namespace {

// Groups nested deeper than this are skipped whole. Real documents stay far below it; the cap
// keeps the state stack bounded for hostile input.
constexpr int MaxDepth = 200;
// \ucN beyond this is nonsense; it would make one \u swallow the text that follows.
constexpr int MaxUnicodeSkip = 8;
// Number of list levels that \ilvl and \pnlvl can select. Both are clamped to the indexes 0 to 8,
// so \ilvl12 counts as level 8 and a level taken from the input stays small enough to index and
// indent with.
constexpr int ReaderMaxListLevels = 9;
// Half-points, as \fs counts them: 24 is 12 pt. A run without \fs gets this size, and so does one
// whose \fs is zero or negative.
constexpr int DefaultHalfPoints = 24;
constexpr int DefaultCodePage = 1252;
// Marks a font whose bytes are glyph positions, not text in a code page. It must differ from 0,
// which stands for "use the document's code page", and from real code page numbers. flushBytes()
// tests for it before asking for a decoder.
constexpr int SymbolCodePage = -2;
// Distinct font families given to runs. QTextDocument hashes a family list by its type alone, so
// every further family makes adding a format slower; a document naming thousands of fonts would
// take quadratic time. Runs in fonts beyond this many keep the document's default font.
constexpr int MaxFontFamilies = 128;
// Twips, for indents and spacing: 22 inches either way is more than any page.
constexpr int MaxTwips = 31680;

// Where the text of a group goes. The value is part of GroupState, so a nested group inherits it
// and the closing brace brings back the outer one without extra work. appendBytes() drops bytes
// for some of these at once, and appendText() routes the rest.
enum class Destination : quint8 {
    Text,
    Skip,
    FontTable,
    ColorTable,
    ListTable,
    ListOverrideTable,
    FieldInstruction,
    ListText,
    LevelText,
    Object,
    OldListProperties,
};

// What a group was opened for, so that its end can finish the entry it held.
enum class Role : quint8 {
    None,
    Field,
    FieldInstruction,
    List,
    ListLevel,
    ListOverride,
    ListText,
    LevelText,
    OldListProperties,
};

// What the parser does for a control word. Words that are treated alike share one value, so a new
// synonym needs only a line in keywords(); a new value also needs a case in controlWord().
enum class Kw : quint8 {
    // destinations
    FontTable,
    ColorTable,
    Skip,
    Object,
    Result,
    Field,
    FieldInstruction,
    FieldResult,
    ListTable,
    List,
    ListLevel,
    LevelText,
    ListOverrideTable,
    ListOverride,
    ListText,
    OldList,
    // document
    Ansi,
    Mac,
    Pc,
    Pca,
    AnsiCodePage,
    DefaultFont,
    UnicodeSkip,
    Unicode,
    // font and colour tables
    Font,
    Charset,
    Red,
    Green,
    Blue,
    ListId,
    LevelNumberFormat,
    LevelNumberFormatN,
    // character
    Plain,
    Bold,
    Italic,
    Underline,
    UnderlineNone,
    UnderlineDotted,
    UnderlineDashed,
    UnderlineWave,
    Strike,
    FontSize,
    Foreground,
    Background,
    Super,
    Sub,
    NoSuperSub,
    Hidden,
    // paragraph
    Pard,
    Par,
    Line,
    Tab,
    Cell,
    Row,
    Page,
    AlignLeft,
    AlignRight,
    AlignCenter,
    AlignJustify,
    LeftIndent,
    RightIndent,
    FirstIndent,
    SpaceBefore,
    SpaceAfter,
    LineSpacing,
    LineMultiple,
    ListOverrideIndex,
    ListLevelIndex,
    Rtl,
    Ltr,
    // old-style lists
    OldLevel,
    OldBullet,
    OldBody,
    OldDecimal,
    OldLowerLetter,
    OldUpperLetter,
    OldLowerRoman,
    OldUpperRoman,
    // special characters
    EmDash,
    EnDash,
    EmSpace,
    EnSpace,
    QmSpace,
    Bullet,
    LeftQuote,
    RightQuote,
    LeftDoubleQuote,
    RightDoubleQuote,
    ZeroWidthJoiner,
    ZeroWidthNonJoiner,
    LtrMark,
    RtlMark,
};

// Exact, case-sensitive lookup, built once on first use. The keys are views of string literals,
// which live as long as the program, and a token's bytes can be looked up without making a string.
// A word that is not here is ignored, or makes its group skipped when \* stands before it.
const std::unordered_map<std::string_view, Kw> &keywords()
{
    static const std::unordered_map<std::string_view, Kw> table = {
        { "fonttbl", Kw::FontTable },
        { "colortbl", Kw::ColorTable },
        { "stylesheet", Kw::Skip },
        { "info", Kw::Skip },
        { "pict", Kw::Skip },
        { "header", Kw::Skip },
        { "headerl", Kw::Skip },
        { "headerr", Kw::Skip },
        { "headerf", Kw::Skip },
        { "footer", Kw::Skip },
        { "footerl", Kw::Skip },
        { "footerr", Kw::Skip },
        { "footerf", Kw::Skip },
        { "footnote", Kw::Skip },
        { "annotation", Kw::Skip },
        { "xe", Kw::Skip },
        { "tc", Kw::Skip },
        { "txe", Kw::Skip },
        { "rxe", Kw::Skip },
        { "shp", Kw::Skip },
        { "nonshppict", Kw::Skip },
        { "bkmkstart", Kw::Skip },
        { "bkmkend", Kw::Skip },
        { "levelnumbers", Kw::Skip },
        { "author", Kw::Skip },
        { "operator", Kw::Skip },
        { "title", Kw::Skip },
        { "subject", Kw::Skip },
        { "keywords", Kw::Skip },
        { "doccomm", Kw::Skip },
        { "comment", Kw::Skip },
        { "creatim", Kw::Skip },
        { "revtim", Kw::Skip },
        { "printim", Kw::Skip },
        { "buptim", Kw::Skip },
        { "template", Kw::Skip },
        { "do", Kw::Skip },
        { "private", Kw::Skip },
        { "filetbl", Kw::Skip },
        { "revtbl", Kw::Skip },
        { "rsidtbl", Kw::Skip },
        { "upr", Kw::Skip },
        { "object", Kw::Object },
        { "result", Kw::Result },
        { "field", Kw::Field },
        { "fldinst", Kw::FieldInstruction },
        { "fldrslt", Kw::FieldResult },
        { "listtable", Kw::ListTable },
        { "list", Kw::List },
        { "listlevel", Kw::ListLevel },
        { "leveltext", Kw::LevelText },
        { "listoverridetable", Kw::ListOverrideTable },
        { "listoverride", Kw::ListOverride },
        { "listtext", Kw::ListText },
        { "pntext", Kw::ListText },
        { "pn", Kw::OldList },
        { "ansi", Kw::Ansi },
        { "mac", Kw::Mac },
        { "pc", Kw::Pc },
        { "pca", Kw::Pca },
        { "ansicpg", Kw::AnsiCodePage },
        { "deff", Kw::DefaultFont },
        { "uc", Kw::UnicodeSkip },
        { "u", Kw::Unicode },
        { "f", Kw::Font },
        { "fcharset", Kw::Charset },
        { "red", Kw::Red },
        { "green", Kw::Green },
        { "blue", Kw::Blue },
        { "listid", Kw::ListId },
        { "levelnfc", Kw::LevelNumberFormat },
        { "levelnfcn", Kw::LevelNumberFormatN },
        { "plain", Kw::Plain },
        { "b", Kw::Bold },
        { "i", Kw::Italic },
        { "ul", Kw::Underline },
        { "ulnone", Kw::UnderlineNone },
        { "uld", Kw::UnderlineDotted },
        { "uldash", Kw::UnderlineDashed },
        { "uldashd", Kw::UnderlineDashed },
        { "uldashdd", Kw::UnderlineDashed },
        { "ulwave", Kw::UnderlineWave },
        { "ulhwave", Kw::UnderlineWave },
        { "ululdbwave", Kw::UnderlineWave },
        { "uldb", Kw::Underline },
        { "ulw", Kw::Underline },
        { "ulth", Kw::Underline },
        { "ulthd", Kw::UnderlineDotted },
        { "ulthdash", Kw::UnderlineDashed },
        { "strike", Kw::Strike },
        { "striked", Kw::Strike },
        { "fs", Kw::FontSize },
        { "cf", Kw::Foreground },
        { "cb", Kw::Background },
        { "chcbpat", Kw::Background },
        { "highlight", Kw::Background },
        { "super", Kw::Super },
        { "sub", Kw::Sub },
        { "nosupersub", Kw::NoSuperSub },
        { "v", Kw::Hidden },
        { "pard", Kw::Pard },
        { "par", Kw::Par },
        { "line", Kw::Line },
        { "tab", Kw::Tab },
        { "cell", Kw::Cell },
        { "nestcell", Kw::Cell },
        { "row", Kw::Row },
        { "nestrow", Kw::Row },
        { "page", Kw::Page },
        { "ql", Kw::AlignLeft },
        { "qr", Kw::AlignRight },
        { "qc", Kw::AlignCenter },
        { "qj", Kw::AlignJustify },
        { "qd", Kw::AlignJustify },
        { "li", Kw::LeftIndent },
        { "lin", Kw::LeftIndent },
        { "ri", Kw::RightIndent },
        { "rin", Kw::RightIndent },
        { "fi", Kw::FirstIndent },
        { "sb", Kw::SpaceBefore },
        { "sa", Kw::SpaceAfter },
        { "sl", Kw::LineSpacing },
        { "slmult", Kw::LineMultiple },
        { "ls", Kw::ListOverrideIndex },
        { "ilvl", Kw::ListLevelIndex },
        { "rtlpar", Kw::Rtl },
        { "ltrpar", Kw::Ltr },
        { "pnlvl", Kw::OldLevel },
        { "pnlvlblt", Kw::OldBullet },
        { "pnlvlbody", Kw::OldBody },
        { "pndec", Kw::OldDecimal },
        { "pnlcltr", Kw::OldLowerLetter },
        { "pnucltr", Kw::OldUpperLetter },
        { "pnlcrm", Kw::OldLowerRoman },
        { "pnucrm", Kw::OldUpperRoman },
        { "emdash", Kw::EmDash },
        { "endash", Kw::EnDash },
        { "emspace", Kw::EmSpace },
        { "enspace", Kw::EnSpace },
        { "qmspace", Kw::QmSpace },
        { "bullet", Kw::Bullet },
        { "lquote", Kw::LeftQuote },
        { "rquote", Kw::RightQuote },
        { "ldblquote", Kw::LeftDoubleQuote },
        { "rdblquote", Kw::RightDoubleQuote },
        { "zwj", Kw::ZeroWidthJoiner },
        { "zwnj", Kw::ZeroWidthNonJoiner },
        { "ltrmark", Kw::LtrMark },
        { "rtlmark", Kw::RtlMark },
    };
    return table;
}

// Maps a \fcharset number to the code page of that font's bytes. The result is a fixed set of
// values, so it needs no pass through knownCodePage(). For example, 204 gives 1251, and text in
// that font decodes as Cyrillic even when the document says 1252.
int codePageForCharset(int charset)
{
    switch (charset) {
    case 2:
        return SymbolCodePage;
    case 77:
        return 10000;
    case 128:
        return 932;
    case 129:
        return 949;
    case 130:
        return 1361;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    case 254:
        return 437;
    case 255:
        return 850;
    default:
        return 0; // the document's code page
    }
}

// The code pages RTF writers use. Anything else counts as Windows-1252, which also keeps the
// number of decoders (each holding an ICU converter) small whatever the input names.
int knownCodePage(int codePage)
{
    switch (codePage) {
    case 437:
    case 720:
    case 737:
    case 775:
    case 850:
    case 852:
    case 855:
    case 857:
    case 860:
    case 861:
    case 862:
    case 863:
    case 864:
    case 865:
    case 866:
    case 869:
    case 874:
    case 932:
    case 936:
    case 949:
    case 950:
    case 1250:
    case 1251:
    case 1252:
    case 1253:
    case 1254:
    case 1255:
    case 1256:
    case 1257:
    case 1258:
    case 1361:
    case 10000:
    case 65001:
        return codePage;
    default:
        return DefaultCodePage;
    }
}

// The codec name that QStringDecoder is given for a code page. 1250 to 1258 follow one pattern,
// such as "windows-1251"; the rest fall to "cp" and the number, such as "cp866". Whether the codec
// exists is not checked here: decoder() does that and has a fallback.
QByteArray codecName(int codePage)
{
    switch (codePage) {
    case 65001:
        return "UTF-8";
    case 10000:
        return "macintosh";
    case 932:
        return "Shift_JIS";
    case 936:
        return "GBK";
    case 949:
        return "windows-949";
    case 950:
        return "Big5";
    case 1361:
        return "johab";
    case 437:
        return "IBM437";
    case 850:
        return "IBM850";
    case 874:
        return "windows-874";
    default:
        if (codePage >= 1250 && codePage <= 1258)
            return "windows-" + QByteArray::number(codePage);
        return "cp" + QByteArray::number(codePage);
    }
}

// Chooses the list style of a level. Formats 0 to 4 are numbered styles, and 255 takes the
// paragraph out of list handling. Any other format is judged by the glyph in the level's text, and
// if that text is empty, by the depth.
QTextListFormat::Style styleForNumberFormat(int format, int level, QStringView levelText)
{
    switch (format) {
    case 0:
        return QTextListFormat::ListDecimal;
    case 1:
        return QTextListFormat::ListUpperRoman;
    case 2:
        return QTextListFormat::ListLowerRoman;
    case 3:
        return QTextListFormat::ListUpperAlpha;
    case 4:
        return QTextListFormat::ListLowerAlpha;
    case 255:
        return QTextListFormat::ListStyleUndefined; // "no number": not a list
    default:
        break;
    }
    // The order matters: the test for any text at all comes last, because it would also accept the
    // circle and square glyphs. A plain letter "o" counts as a circle.
    if (levelText.contains(u'o') || levelText.contains(u'\u25E6') || levelText.contains(u'\u25CB'))
        return QTextListFormat::ListCircle;
    if (levelText.contains(u'\u25AA') || levelText.contains(u'\u25A0')
        || levelText.contains(u'\u00A7'))
        return QTextListFormat::ListSquare;
    if (!levelText.isEmpty())
        return QTextListFormat::ListDisc;
    static constexpr QTextListFormat::Style bullets[]
        = { QTextListFormat::ListDisc, QTextListFormat::ListCircle, QTextListFormat::ListSquare };
    // Without a glyph the three shapes repeat with depth: level 0 is a disc, 1 a circle, 2 a
    // square, and 3 a disc again. The level must not be negative, which the clamp on \ilvl
    // ensures.
    return bullets[level % 3];
}

// The character formatting in force. Values are kept as the RTF gives them: the font is a number
// and colours are table indexes, and charFormat() looks them up only when a run is written. So the
// tables must have been read before the text that uses them.
struct CharState
{
    int font = -1; // -1: the document's default font
    int halfPoints = DefaultHalfPoints;
    int foreground = 0; // colour table index; 0 is "automatic"
    int background = 0;
    QTextCharFormat::UnderlineStyle underline = QTextCharFormat::NoUnderline;
    QTextCharFormat::VerticalAlignment alignment = QTextCharFormat::AlignNormal;
    bool bold = false;
    bool italic = false;
    bool strike = false;
    bool hidden = false;
    QString href;

    // Decides in appendText() whether new text continues the current run. A new field is compared
    // automatically, so two pieces of text that differ only in that field will not be merged into
    // one run.
    bool operator==(const CharState &) const = default;
};

// Paragraph formatting in force, measured in twips. It is applied when a paragraph ends, not when
// it starts, so the values that count are those of the group that is open at \par. \pard puts all
// of it back to these defaults.
struct ParaState
{
    Qt::Alignment alignment = Qt::AlignLeft;
    int leftIndent = 0;
    int rightIndent = 0;
    int firstIndent = 0;
    int spaceBefore = 0;
    int spaceAfter = 0;
    int lineSpacing = 0;
    bool lineMultiple = false;
    bool rtl = false;
    // The \ls index; 0 means that the paragraph is in no list of the list table. When it is above
    // 0 it takes precedence over oldListStyle.
    int listOverride = 0;
    int listLevel = 0;
    // Word 95 lists (\pn): a style of its own when no list table is used.
    QTextListFormat::Style oldListStyle = QTextListFormat::ListStyleUndefined;
    int oldListLevel = 0;
};

// Everything that a brace pair scopes. pushGroup() copies the top entry and popGroup() drops it,
// which undoes formatting changes made inside the group. Anything that must outlive its group has
// to be handed to the parent in popGroup() or kept in a member of Parser.
struct GroupState
{
    Destination destination = Destination::Text;
    Role role = Role::None;
    int unicodeSkip = 1;
    CharState chars;
    ParaState para;
    QString fieldHref; // on a \field group once its instruction has been read
};

struct FontEntry
{
    QString name;
    int codePage = 0;
};

struct ListLevel
{
    // The format used when the level names none. styleForNumberFormat() has no case for it, so
    // such a level becomes a bullet chosen by its text or depth.
    int numberFormat = 23;
    QString text;
};

// Gets the link target from a field's instruction, or an empty string when the field is not a
// HYPERLINK. The text is first cut at spaces outside quotes, then read as an address and switches.
// For example, HYPERLINK "a b" \l "c" gives the parts HYPERLINK, a b, \l and c, and the result "a
// b#c".
QString hrefFromFieldInstruction(QStringView instruction)
{
    QStringList parts;
    QString current;
    bool quoted = false;
    // Tells a part that is empty but quoted from no part at all. With it, "" still takes its place
    // in the list as the argument of a switch, while a row of several spaces adds nothing.
    bool any = false;
    for (const QChar c : instruction) {
        if (c == u'"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && c.isSpace()) {
            if (any)
                parts.append(current);
            current.clear();
            any = false;
        } else {
            current.append(c);
            any = true;
        }
    }
    if (any)
        parts.append(current);
    if (parts.isEmpty() || parts.first().compare(u"HYPERLINK", Qt::CaseInsensitive) != 0)
        return {};

    QString url;
    QString anchor;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString &part = parts.at(i);
        // A switch is a backslash and one character. \l takes the next part as the anchor; \o and
        // \t also have an argument, which must be stepped over or it would be taken for the
        // address. Other two-character switches are dropped alone. Of the remaining parts, the
        // first one that is not empty becomes the address.
        if (part.startsWith(u'\\') && part.size() == 2) {
            const QChar option = part.at(1).toLower();
            if (option == u'l' && i + 1 < parts.size())
                anchor = parts.at(++i);
            else if ((option == u'o' || option == u't') && i + 1 < parts.size())
                ++i;
        } else if (url.isEmpty()) {
            url = part;
        }
    }
    // A link inside the document has an anchor and no address, so the result is then just "#" and
    // the anchor.
    if (!anchor.isEmpty())
        url += u'#' + anchor;
    return url;
}

// Walks the tokens once, with a stack of group states. Bytes collect in m_pendingBytes, become
// text in flushBytes(), join a run in appendText(), and reach the output in flushRun() and
// endParagraph(). A change of state must flush first, or text already read would take the new
// formatting. The constructor fixes the output: a document, or plain text without building one. A
// parser is meant for one run(), which takes its tokens to the end.
class Parser
{
public:
    Parser(QByteArrayView data, QTextDocument &document)
        : m_tokens(data)
        , m_document(&document)
        , m_cursor(&document)
    {
    }
    // Collects only the text that RichText::plainText() gives of the document.
    Parser(QByteArrayView data, QString &plain)
        : m_tokens(data)
        , m_plain(&plain)
    {
    }

    void run();
    void finish();
    // The plain text alone cannot number a list of letters or Roman numerals as the document
    // does; the text was left unfinished then.
    bool needsDocument() const { return m_needsDocument; }

private:
    GroupState &top() { return m_stack.back(); }

    void pushGroup();
    void popGroup();
    void controlWord(const RtfTokenizer::Token &token);
    void controlSymbol(char symbol);
    void setDestination(Destination destination, Role role = Role::None);

    // Text arrives as bytes in the current code page or as UTF-16 from \uN; bytes wait in
    // m_pendingBytes so that double-byte characters split over \'hh escapes decode whole.
    void appendBytes(QByteArrayView bytes);
    void appendUnicode(char32_t codePoint);
    void appendText(QStringView text);
    void flushBytes();
    int currentCodePage();
    QStringDecoder &decoder(int codePage);

    void flushRun();
    QTextCharFormat charFormat(const CharState &state);
    void endParagraph(bool last);
    void endPlainParagraph(bool last, QTextListFormat::Style listStyle, std::pair<int, int> key);
    void finishFontEntry();
    void finishColorEntry();

    RtfTokenizer m_tokens;
    // One of the two is set: the document read into, or the plain text collected.
    QTextDocument *m_document = nullptr;
    // Stays a null cursor when plain text is collected, so code that uses it to write must come
    // after the m_plain branches.
    QTextCursor m_cursor;
    QString *m_plain = nullptr;
    QString m_plainBlock;
    // Counts the paragraphs already ended. It serves the test for an empty last paragraph, as the
    // block number does in a document.
    int m_plainBlockNumber = 0;
    // Per list and level as m_openLists: its style and the number of its last item.
    std::map<std::pair<int, int>, std::pair<QTextListFormat::Style, int>> m_plainLists;
    bool m_needsDocument = false;
    std::vector<GroupState> m_stack;
    // Above 0 while a group beyond MaxDepth is being skipped: the number of braces still to close.
    // Those groups have no entry in m_stack.
    int m_overflowDepth = 0;
    bool m_starPending = false;
    int m_skipCount = 0;

    // Bytes not decoded yet, all in m_pendingCodePage. appendBytes() flushes when the code page
    // changes, so one buffer never mixes two encodings.
    QByteArray m_pendingBytes;
    int m_pendingCodePage = 0;
    std::map<int, QStringDecoder> m_decoders;

    int m_documentCodePage = DefaultCodePage;
    int m_defaultFont = 0;
    QHash<int, FontEntry> m_fonts;
    QSet<QString> m_usedFamilies;
    // Set while a font table entry is open. Name bytes that arrive without it are dropped.
    std::optional<int> m_fontNumber;
    FontEntry m_fontEntry;
    std::vector<std::optional<QColor>> m_colors;
    // The colour components read since the last entry; -1 means not given. All three at -1 make an
    // "automatic" entry, which is different from black, where a component is given as 0.
    int m_red = -1;
    int m_green = -1;
    int m_blue = -1;

    QHash<int, std::vector<ListLevel>> m_lists; // by \listid
    // The levels of the \list group being read, in order of appearance, so the position is the
    // level number. popGroup() moves them to m_lists once the group has ended, since \listid may
    // come after the levels.
    std::vector<ListLevel> m_listLevels;
    int m_listId = 0;
    QHash<int, int> m_listOverrides; // \ls -> \listid
    int m_overrideId = 0;
    int m_overrideIndex = 0;
    // The list that the next item at a key joins. The key is { \ls index, level }, or { -1, level
    // } for \pn lists, which cannot collide because \ls counts only above 0. The map's order keeps
    // the deeper levels of a list right behind it, and endParagraph() relies on this when it
    // erases them.
    std::map<std::pair<int, int>, QPointer<QTextList>> m_openLists;

    // Text of the current run, all of it formatted as m_runState. appendText() writes the old run
    // out before it changes the state.
    QString m_runText;
    CharState m_runState;
    QString m_fieldInstruction;
    QString m_listText;
    CharState m_listTextState;
    bool m_paragraphHasFallback = false;
    QString m_levelText;
};

// Reads all tokens and ends the last paragraph, then calls finish(). The bottom entry of the stack
// stands for the document's outermost group, so that group's opening brace pushes nothing and its
// closing brace is recognised by a stack of size 1.
void Parser::run()
{
    // pushGroup() stops at MaxDepth entries, so the vector does not reallocate while it grows.
    m_stack.reserve(MaxDepth + 1);
    m_stack.emplace_back();
    if (m_document) {
        m_document->setUndoRedoEnabled(false);
        m_cursor.beginEditBlock();
    }

    bool started = false;
    for (RtfTokenizer::Token token = m_tokens.next(); token.kind != RtfTokenizer::Kind::End;
         token = m_tokens.next()) {
        using Kind = RtfTokenizer::Kind;
        // Only endPlainParagraph() sets this flag, and it runs only without a document. So leaving
        // here cannot leave the cursor's edit block open; the collected text is given up by
        // readPlainText().
        if (m_needsDocument)
            return;
        // looksLikeRtf() lets a BOM and white space stand before the first brace; they are passed
        // over here and not read as text.
        if (!started && token.kind != Kind::GroupStart)
            continue;
        // Only braces matter inside a group that is too deep. pushGroup() sets the count to 1, an
        // inner pair takes it to 2 and back to 1, and the group's own closing brace makes it 0.
        // That brace is consumed here, so popGroup() is not called for a group that was never
        // pushed.
        if (m_overflowDepth > 0) {
            if (token.kind == Kind::GroupStart)
                ++m_overflowDepth;
            else if (token.kind == Kind::GroupEnd)
                --m_overflowDepth;
            continue;
        }
        // \* applies to the control word right after it. Text, a brace or another symbol in
        // between cancels it; controlSymbol() sets the flag and controlWord() takes it.
        if (token.kind != Kind::ControlWord)
            m_starPending
                = m_starPending && token.kind == Kind::ControlSymbol && token.symbol == '*';

        // The characters that stand in for a \uN in readers without Unicode.
        if (m_skipCount > 0) {
            if (token.kind == Kind::GroupStart || token.kind == Kind::GroupEnd) {
                m_skipCount = 0;
            } else if (token.kind == Kind::Text) {
                const qsizetype skipped = std::min<qsizetype>(m_skipCount, token.text.size());
                m_skipCount -= int(skipped);
                token.text = token.text.sliced(skipped);
                if (token.text.isEmpty())
                    continue;
            } else {
                --m_skipCount;
                continue;
            }
        }

        switch (token.kind) {
        case Kind::GroupStart:
            if (!started) {
                started = true; // the outermost group
                break;
            }
            pushGroup();
            break;
        case Kind::GroupEnd:
            if (m_stack.size() == 1) {
                flushBytes();
                endParagraph(true);
                finish();
                return; // the document's own group is closed; anything after it is not RTF
            }
            popGroup();
            break;
        case Kind::ControlWord:
            controlWord(token);
            break;
        case Kind::ControlSymbol:
            controlSymbol(token.symbol);
            break;
        case Kind::HexByte:
            appendBytes(QByteArrayView(&token.byte, 1));
            break;
        case Kind::Text:
            appendBytes(token.text);
            break;
        case Kind::Binary:
        case Kind::End:
            break;
        }
    }
    // Truncated: keep what was read.
    while (m_stack.size() > 1)
        popGroup();
    // The outermost group was never closed, so the steps of its closing brace are done here. The
    // inner groups are popped first, so that an open field, list or font entry is completed as
    // usual.
    flushBytes();
    endParagraph(true);
    finish();
}

// Called by run() after the last paragraph. For a document it closes the edit block that run()
// opened. For plain text it turns line separators into "\n", as RichText::plainText() does, so
// that both ways give the same text.
void Parser::finish()
{
    if (m_document) {
        m_cursor.endEditBlock();
        m_document->setUndoRedoEnabled(true);
        return;
    }
    for (QChar &c : *m_plain) {
        if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u'\n';
    }
}

void Parser::pushGroup()
{
    flushBytes();
    // The stack counts the outermost group too, so 200 open groups are kept and the next one is
    // skipped with all that it holds.
    if (int(m_stack.size()) >= MaxDepth) {
        m_overflowDepth = 1;
        return;
    }
    GroupState state = top();
    // The new group inherits destination and formatting but not the role. Otherwise a group nested
    // in a \list or \fldinst group would finish the entry when it closes, before the outer group
    // has been read.
    state.role = Role::None;
    m_stack.push_back(std::move(state));
}

// Ends a group: finishes the entry it was opened for and passes on what must outlive it. The stack
// needs at least two entries, because the parent is read after the pop; run() handles the
// outermost group itself.
void Parser::popGroup()
{
    // Must come before the pop: appendText() sends text by the top entry, so bytes read in this
    // group would otherwise land in the parent's destination and formatting.
    flushBytes();
    const GroupState popped = std::move(m_stack.back());
    m_stack.pop_back();
    GroupState &parent = top();

    switch (popped.role) {
    case Role::None:
        break;
    case Role::Field:
        break;
    case Role::FieldInstruction:
        // The parent is normally the \field group. The \fldrslt group that follows is pushed as a
        // copy of it and finds the address there.
        parent.fieldHref = hrefFromFieldInstruction(m_fieldInstruction);
        m_fieldInstruction.clear();
        break;
    case Role::List:
        // A list without an id cannot be referred to, so its levels are dropped. A repeated id
        // replaces the earlier list.
        if (m_listId != 0)
            m_lists.insert(m_listId, std::move(m_listLevels));
        m_listLevels.clear();
        m_listId = 0;
        break;
    case Role::ListLevel:
        break;
    case Role::LevelText:
        if (!m_listLevels.empty())
            m_listLevels.back().text = m_levelText;
        m_levelText.clear();
        break;
    case Role::ListOverride:
        if (m_overrideIndex != 0 && m_overrideId != 0)
            m_listOverrides.insert(m_overrideIndex, m_overrideId);
        m_overrideIndex = m_overrideId = 0;
        break;
    case Role::ListText:
        // Kept until the paragraph ends: if the paragraph turns out to be in a list that maps
        // onto QTextList, this fallback marker is dropped.
        m_paragraphHasFallback = !m_listText.isEmpty();
        break;
    case Role::OldListProperties:
        // The \pn group describes the paragraph around it, so its two list values are copied out
        // before its state is lost. Its other paragraph values end with the group.
        parent.para.oldListStyle = popped.para.oldListStyle;
        parent.para.oldListLevel = popped.para.oldListLevel;
        break;
    }
    // Fonts often stand in groups of their own inside the table. Closing one completes its entry
    // even when the semicolon is absent; if the entry is already finished, this does nothing.
    if (popped.destination == Destination::FontTable)
        finishFontEntry();
    // Saves a last colour that has no semicolon. Leaving a group nested in the table does not
    // count as its end, and without any component there is nothing to save, so no extra automatic
    // entry appears.
    if (popped.destination == Destination::ColorTable
        && parent.destination != Destination::ColorTable
        && (m_red >= 0 || m_green >= 0 || m_blue >= 0))
        finishColorEntry();
}

// Flushes first, so bytes read before the destination word still go to the old destination.
// Without a role argument the group keeps the role it has.
void Parser::setDestination(Destination destination, Role role)
{
    flushBytes();
    top().destination = destination;
    if (role != Role::None)
        top().role = role;
}

// Applies one control word to the top group. A word that changes character formatting calls
// flushBytes() before the change, because the waiting bytes belong to the old formatting.
// Paragraph words need no flush, since their values are read only when the paragraph ends.
void Parser::controlWord(const RtfTokenizer::Token &token)
{
    const bool star = m_starPending;
    m_starPending = false;
    GroupState &state = top();
    const auto &table = keywords();
    const auto found = table.find(std::string_view(token.text.data(), size_t(token.text.size())));
    // \* says that a reader who does not know the word should ignore the group. So only an unknown
    // word with the star skips it; an unknown word alone is passed over and the text after it is
    // kept.
    if (found == table.end()) {
        if (star)
            setDestination(Destination::Skip);
        return;
    }
    // Nothing inside a skipped group can switch it back to text or change the document's state.
    // The group ends with its closing brace.
    if (state.destination == Destination::Skip)
        return;

    const int p = token.parameter;
    // How switches are read: \b and \b1 turn bold on, \b0 turns it off.
    const bool on = !token.hasParameter || p != 0;
    const Destination dest = state.destination;
    const bool inText = dest == Destination::Text;

    switch (found->second) {
    case Kw::FontTable:
        setDestination(Destination::FontTable);
        break;
    case Kw::ColorTable:
        setDestination(Destination::ColorTable);
        m_colors.clear();
        m_red = m_green = m_blue = -1;
        break;
    case Kw::Skip:
        setDestination(Destination::Skip);
        break;
    case Kw::Object:
        setDestination(Destination::Object);
        break;
    case Kw::Result:
        // Everything in an \object group is dropped except its \result group, which holds the text
        // to show in its place.
        if (dest == Destination::Object)
            setDestination(Destination::Text);
        break;
    case Kw::Field:
        if (inText)
            state.role = Role::Field;
        break;
    case Kw::FieldInstruction:
        if (inText) {
            setDestination(Destination::FieldInstruction, Role::FieldInstruction);
            m_fieldInstruction.clear();
        }
        break;
    case Kw::FieldResult:
        // Puts the address into the character state of the result group, so its text is linked,
        // nested groups included, and the link ends with the group. A field that is not a
        // hyperlink has no address and gives ordinary text.
        if (inText && !state.fieldHref.isEmpty()) {
            flushBytes();
            state.chars.href = state.fieldHref;
        }
        break;
    case Kw::ListTable:
        setDestination(Destination::ListTable);
        break;
    case Kw::List:
        if (dest == Destination::ListTable) {
            state.role = Role::List;
            m_listLevels.clear();
            m_listId = 0;
        }
        break;
    case Kw::ListLevel:
        if (dest == Destination::ListTable) {
            state.role = Role::ListLevel;
            m_listLevels.push_back({});
        }
        break;
    case Kw::LevelText:
        if (dest == Destination::ListTable) {
            setDestination(Destination::LevelText, Role::LevelText);
            m_levelText.clear();
        }
        break;
    case Kw::ListOverrideTable:
        setDestination(Destination::ListOverrideTable);
        break;
    case Kw::ListOverride:
        if (dest == Destination::ListOverrideTable) {
            state.role = Role::ListOverride;
            m_overrideId = m_overrideIndex = 0;
        }
        break;
    case Kw::ListText:
        if (inText) {
            // Ends the run before the marker, so m_listText holds the marker alone. The formatting
            // is noted before any word inside the group can change it, and endParagraph() uses it
            // if the marker has to be shown.
            flushRun();
            setDestination(Destination::ListText, Role::ListText);
            m_listText.clear();
            m_listTextState = state.chars;
        }
        break;
    case Kw::OldList:
        if (inText)
            setDestination(Destination::OldListProperties, Role::OldListProperties);
        break;

    case Kw::Ansi:
        // The last of these words to appear wins: \ansi sets 1252, and a following \ansicpg1251
        // replaces it. The value serves text whose font names no code page of its own.
        m_documentCodePage = DefaultCodePage;
        break;
    case Kw::Mac:
        m_documentCodePage = 10000;
        break;
    case Kw::Pc:
        m_documentCodePage = 437;
        break;
    case Kw::Pca:
        m_documentCodePage = 850;
        break;
    case Kw::AnsiCodePage:
        m_documentCodePage = knownCodePage(p);
        break;
    case Kw::DefaultFont:
        m_defaultFont = p;
        break;
    case Kw::UnicodeSkip:
        state.unicodeSkip = std::clamp(p, 0, MaxUnicodeSkip);
        break;
    case Kw::Unicode:
        if (token.hasParameter) {
            if (p >= -32768 && p < 0)
                appendUnicode(char32_t(p + 65536));
            else if (p >= 0 && p <= 0x10FFFF)
                appendUnicode(char32_t(p));
            m_skipCount = state.unicodeSkip;
        }
        break;

    case Kw::Font:
        flushBytes();
        // In the font table \f opens an entry, so the one before it is finished first. Elsewhere
        // it selects a font, and the flush above matters twice there: the font decides both the
        // look and the code page of the bytes.
        if (dest == Destination::FontTable) {
            finishFontEntry();
            m_fontNumber = p;
        } else {
            state.chars.font = p;
        }
        break;
    case Kw::Charset:
        if (dest == Destination::FontTable)
            m_fontEntry.codePage = codePageForCharset(p);
        break;
    case Kw::Red:
        m_red = std::clamp(p, 0, 255);
        break;
    case Kw::Green:
        m_green = std::clamp(p, 0, 255);
        break;
    case Kw::Blue:
        m_blue = std::clamp(p, 0, 255);
        break;
    case Kw::ListId:
        // The same word has two meanings: in the list table it names the list being read, in the
        // override table the list that an \ls index points to. endParagraph() follows the chain
        // from \ls to \listid to the levels.
        if (dest == Destination::ListTable)
            m_listId = p;
        else if (dest == Destination::ListOverrideTable)
            m_overrideId = p;
        break;
    case Kw::LevelNumberFormat:
    case Kw::LevelNumberFormatN:
        if (dest == Destination::ListTable && !m_listLevels.empty())
            m_listLevels.back().numberFormat = p;
        break;

    case Kw::Plain: {
        flushBytes();
        const QString href = state.chars.href; // a link is not a character style
        state.chars = CharState {};
        state.chars.href = href;
        break;
    }
    case Kw::Bold:
        flushBytes();
        state.chars.bold = on;
        break;
    case Kw::Italic:
        flushBytes();
        state.chars.italic = on;
        break;
    case Kw::Underline:
        flushBytes();
        state.chars.underline
            = on ? QTextCharFormat::SingleUnderline : QTextCharFormat::NoUnderline;
        break;
    case Kw::UnderlineNone:
        flushBytes();
        state.chars.underline = QTextCharFormat::NoUnderline;
        break;
    case Kw::UnderlineDotted:
        flushBytes();
        state.chars.underline = on ? QTextCharFormat::DotLine : QTextCharFormat::NoUnderline;
        break;
    case Kw::UnderlineDashed:
        flushBytes();
        state.chars.underline = on ? QTextCharFormat::DashUnderline : QTextCharFormat::NoUnderline;
        break;
    case Kw::UnderlineWave:
        flushBytes();
        state.chars.underline = on ? QTextCharFormat::WaveUnderline : QTextCharFormat::NoUnderline;
        break;
    case Kw::Strike:
        flushBytes();
        state.chars.strike = on;
        break;
    case Kw::FontSize:
        flushBytes();
        // The upper limit of 3276 half-points is 1638 pt, which keeps an absurd number in the
        // input from reaching the layout.
        state.chars.halfPoints = p > 0 ? std::min(p, 3276) : DefaultHalfPoints;
        break;
    case Kw::Foreground:
        flushBytes();
        state.chars.foreground = p;
        break;
    case Kw::Background:
        flushBytes();
        state.chars.background = p;
        break;
    case Kw::Super:
        flushBytes();
        state.chars.alignment
            = on ? QTextCharFormat::AlignSuperScript : QTextCharFormat::AlignNormal;
        break;
    case Kw::Sub:
        flushBytes();
        state.chars.alignment = on ? QTextCharFormat::AlignSubScript : QTextCharFormat::AlignNormal;
        break;
    case Kw::NoSuperSub:
        flushBytes();
        state.chars.alignment = QTextCharFormat::AlignNormal;
        break;
    case Kw::Hidden:
        flushBytes();
        state.chars.hidden = on;
        break;

    case Kw::Pard: {
        flushBytes();
        state.para = ParaState {};
        break;
    }
    case Kw::Par:
    case Kw::Row:
    case Kw::Page:
        // Ends a paragraph only in document text, so a \par in a marker or another destination
        // cannot split the paragraph around it. A table row ends a paragraph as well: with cells
        // as tabs, a\cell b\cell\row becomes one line with a tab after each cell.
        if (inText) {
            flushBytes();
            endParagraph(false);
        }
        break;
    case Kw::Line:
        // A line break inside the paragraph, so list membership and indents stay the same. It
        // becomes "\n" only when the plain text is made.
        appendUnicode(QChar::LineSeparator);
        break;
    case Kw::Tab:
    case Kw::Cell:
        appendUnicode(u'\t');
        break;
    case Kw::AlignLeft:
        state.para.alignment = Qt::AlignLeft;
        break;
    case Kw::AlignRight:
        state.para.alignment = Qt::AlignRight;
        break;
    case Kw::AlignCenter:
        state.para.alignment = Qt::AlignHCenter;
        break;
    case Kw::AlignJustify:
        state.para.alignment = Qt::AlignJustify;
        break;
    case Kw::LeftIndent:
        state.para.leftIndent = std::clamp(p, -MaxTwips, MaxTwips);
        break;
    case Kw::RightIndent:
        state.para.rightIndent = std::clamp(p, -MaxTwips, MaxTwips);
        break;
    case Kw::FirstIndent:
        state.para.firstIndent = std::clamp(p, -MaxTwips, MaxTwips);
        break;
    case Kw::SpaceBefore:
        state.para.spaceBefore = std::clamp(p, 0, MaxTwips);
        break;
    case Kw::SpaceAfter:
        state.para.spaceAfter = std::clamp(p, 0, MaxTwips);
        break;
    case Kw::LineSpacing:
        state.para.lineSpacing = std::clamp(p, -MaxTwips, MaxTwips);
        break;
    case Kw::LineMultiple:
        state.para.lineMultiple = on;
        break;
    case Kw::ListOverrideIndex:
        if (dest == Destination::ListOverrideTable)
            m_overrideIndex = p;
        else
            state.para.listOverride = p;
        break;
    case Kw::ListLevelIndex:
        state.para.listLevel = std::clamp(p, 0, ReaderMaxListLevels - 1);
        break;
    case Kw::Rtl:
        state.para.rtl = true;
        break;
    case Kw::Ltr:
        state.para.rtl = false;
        break;

    case Kw::OldLevel:
        // \pnlvl counts from 1 and the code from 0, so \pnlvl1 is level 0. A zero also ends up at
        // level 0 through the clamp.
        state.para.oldListLevel = std::clamp(p - 1, 0, ReaderMaxListLevels - 1);
        break;
    case Kw::OldBullet:
        state.para.oldListStyle = QTextListFormat::ListDisc;
        break;
    case Kw::OldBody:
        // Decimal is only the default for a numbered level. If the word for a number style came
        // first, it must not be overwritten; if it comes later, it replaces this value.
        if (state.para.oldListStyle == QTextListFormat::ListStyleUndefined)
            state.para.oldListStyle = QTextListFormat::ListDecimal;
        break;
    case Kw::OldDecimal:
        state.para.oldListStyle = QTextListFormat::ListDecimal;
        break;
    case Kw::OldLowerLetter:
        state.para.oldListStyle = QTextListFormat::ListLowerAlpha;
        break;
    case Kw::OldUpperLetter:
        state.para.oldListStyle = QTextListFormat::ListUpperAlpha;
        break;
    case Kw::OldLowerRoman:
        state.para.oldListStyle = QTextListFormat::ListLowerRoman;
        break;
    case Kw::OldUpperRoman:
        state.para.oldListStyle = QTextListFormat::ListUpperRoman;
        break;

    case Kw::EmDash:
        appendUnicode(0x2014);
        break;
    case Kw::EnDash:
        appendUnicode(0x2013);
        break;
    case Kw::EmSpace:
        appendUnicode(0x2003);
        break;
    case Kw::EnSpace:
        appendUnicode(0x2002);
        break;
    case Kw::QmSpace:
        appendUnicode(0x2005);
        break;
    case Kw::Bullet:
        appendUnicode(0x2022);
        break;
    case Kw::LeftQuote:
        appendUnicode(0x2018);
        break;
    case Kw::RightQuote:
        appendUnicode(0x2019);
        break;
    case Kw::LeftDoubleQuote:
        appendUnicode(0x201C);
        break;
    case Kw::RightDoubleQuote:
        appendUnicode(0x201D);
        break;
    case Kw::ZeroWidthJoiner:
        appendUnicode(0x200D);
        break;
    case Kw::ZeroWidthNonJoiner:
        appendUnicode(0x200C);
        break;
    case Kw::LtrMark:
        appendUnicode(0x200E);
        break;
    case Kw::RtlMark:
        appendUnicode(0x200F);
        break;
    }
}

void Parser::controlSymbol(char symbol)
{
    switch (symbol) {
    case '\\':
    case '{':
    case '}':
        // Escaped characters go in as bytes and so stay in order with the bytes already waiting.
        // In a field instruction this is how the backslash of a switch such as \l arrives.
        appendBytes(QByteArrayView(&symbol, 1));
        break;
    case '~':
        appendUnicode(QChar::Nbsp);
        break;
    case '_':
        appendUnicode(0x2011);
        break;
    case '-':
        appendUnicode(QChar::SoftHyphen);
        break;
    case '\t':
        appendUnicode(u'\t');
        break;
    default: // '*' is handled by the token loop; others (\| \: formula marks) carry no text
        m_starPending = symbol == '*';
        break;
    }
}

// The code page for bytes that arrive now. While the font table is read it is that of the open
// entry, so that the font's name decodes properly; in other destinations it is that of the
// selected or default font. An unknown font, or one without its own code page, leads to the
// document's.
int Parser::currentCodePage()
{
    const GroupState &state = top();
    int codePage = 0;
    if (state.destination == Destination::FontTable) {
        codePage = m_fontEntry.codePage;
    } else {
        const int font = state.chars.font >= 0 ? state.chars.font : m_defaultFont;
        const auto it = m_fonts.constFind(font);
        if (it != m_fonts.cend())
            codePage = it->codePage;
    }
    return codePage != 0 ? codePage : m_documentCodePage;
}

QStringDecoder &Parser::decoder(int codePage)
{
    auto it = m_decoders.find(codePage);
    if (it == m_decoders.end()) {
        // Stateless, because one decoder serves separate pieces of text: an incomplete character
        // at the end of one piece must not be carried into the next. The result is cached under
        // its code page, also when the fallback was taken, so a missing codec is looked up once.
        QStringDecoder made(codecName(codePage).constData(), QStringConverter::Flag::Stateless);
        if (!made.isValid())
            made = QStringDecoder("windows-1252", QStringConverter::Flag::Stateless);
        it = m_decoders.emplace(codePage, std::move(made)).first;
    }
    return it->second;
}

// Takes text in the current code page and keeps it for flushBytes(). Destinations without text of
// their own drop it here, before anything is decoded.
void Parser::appendBytes(QByteArrayView bytes)
{
    const Destination dest = top().destination;
    if (dest == Destination::Skip || dest == Destination::Object || dest == Destination::ListTable
        || dest == Destination::ListOverrideTable || dest == Destination::OldListProperties)
        return;
    // Only the semicolons matter, since the components came as control words and each semicolon
    // closes one entry. The table ;\red255\green0\blue0; gives entry 0, automatic, and entry 1,
    // red, which \cf1 selects.
    if (dest == Destination::ColorTable) {
        for (qsizetype i = bytes.count(';'); i > 0; --i)
            finishColorEntry();
        return;
    }
    if (dest == Destination::FontTable) {
        // A font's name ends at its semicolon; what follows belongs to no entry.
        const qsizetype semicolon = bytes.indexOf(';');
        if (semicolon >= 0) {
            appendBytes(bytes.first(semicolon));
            finishFontEntry();
            return;
        }
        // Bytes between entries, such as line ends or spaces, belong to no font and must not
        // become part of the next name.
        if (!m_fontNumber)
            return;
    }
    const int codePage = currentCodePage();
    if (!m_pendingBytes.isEmpty() && codePage != m_pendingCodePage)
        flushBytes();
    m_pendingCodePage = codePage;
    m_pendingBytes.append(bytes);
}

// Decodes the waiting bytes and sends them on by the destination of the top group. It must
// therefore run before that group, its destination or its character state changes; with nothing
// waiting it costs nothing.
void Parser::flushBytes()
{
    if (m_pendingBytes.isEmpty())
        return;
    QString text;
    // Latin-1 maps each byte to the code point of the same number, so byte B7 becomes U+00B7 and
    // the position of the glyph in the symbol font is kept.
    if (m_pendingCodePage == SymbolCodePage)
        text = QString::fromLatin1(m_pendingBytes);
    else
        text = decoder(m_pendingCodePage).decode(m_pendingBytes);
    m_pendingBytes.clear();
    appendText(text);
}

void Parser::appendUnicode(char32_t codePoint)
{
    // The waiting bytes came earlier in the text, so they have to be appended first.
    flushBytes();
    const char32_t units[] = { codePoint };
    appendText(QString::fromUcs4(units, 1));
}

void Parser::appendText(QStringView text)
{
    GroupState &state = top();
    switch (state.destination) {
    case Destination::Text:
        // Hidden text is dropped here, before it can reach a run, so neither the document nor the
        // plain text contains it.
        if (state.chars.hidden)
            return;
        // Runs are split only where the formatting differs at the moment text arrives. Formatting
        // that is switched on and off again without text in between does not break a run.
        if (!(state.chars == m_runState)) {
            flushRun();
            m_runState = state.chars;
        }
        m_runText.append(text);
        break;
    case Destination::FontTable:
        if (m_fontNumber)
            m_fontEntry.name.append(text);
        break;
    case Destination::FieldInstruction:
        m_fieldInstruction.append(text);
        break;
    case Destination::ListText:
        m_listText.append(text);
        break;
    case Destination::LevelText:
        m_levelText.append(text);
        break;
    default:
        break;
    }
}

QTextCharFormat Parser::charFormat(const CharState &state)
{
    QTextCharFormat format;
    const auto font = m_fonts.constFind(state.font >= 0 ? state.font : m_defaultFont);
    if (font != m_fonts.cend() && !font->name.isEmpty()) {
        // The first 128 names found in runs are kept, and later runs may go on using them. Another
        // name sets no family; the size, weight and other formatting of the run still apply.
        if (m_usedFamilies.contains(font->name) || m_usedFamilies.size() < MaxFontFamilies) {
            m_usedFamilies.insert(font->name);
            format.setFontFamilies({ font->name });
        }
    }
    format.setFontPointSize(state.halfPoints / 2.0);
    if (state.bold)
        format.setFontWeight(QFont::Bold);
    if (state.italic)
        format.setFontItalic(true);
    if (state.underline != QTextCharFormat::NoUnderline)
        format.setUnderlineStyle(state.underline);
    if (state.strike)
        format.setFontStrikeOut(true);
    if (state.alignment != QTextCharFormat::AlignNormal)
        format.setVerticalAlignment(state.alignment);
    // Index 0, a negative index, one past the table and an automatic entry all give no colour, and
    // the document's default stays in force. Input can name any number, so the bounds test is
    // needed.
    const auto color = [this](int index) -> std::optional<QColor> {
        if (index <= 0 || size_t(index) >= m_colors.size())
            return std::nullopt;
        return m_colors[size_t(index)];
    };
    if (const auto fg = color(state.foreground))
        format.setForeground(*fg);
    if (const auto bg = color(state.background))
        format.setBackground(*bg);
    if (!state.href.isEmpty()) {
        format.setAnchor(true);
        format.setAnchorHref(state.href);
    }
    return format;
}

// Characters that QTextDocument reserves for its own structure, control characters and unpaired
// surrogates never come from a real document's text and would confuse the layout. A paragraph
// separator inside a run becomes a line break, so that paragraphs are made only by \par.
QString sanitized(QString text)
{
    // Looks at the neighbours in the whole run, so a surrogate is dropped only when its other half
    // is not right beside it. Tabs are the one control character below 0x20 that is kept, because
    // cells and \tab produce them.
    const auto bad = [](const QChar *data, qsizetype i, qsizetype size) {
        const char16_t c = data[i].unicode();
        if (QChar::isHighSurrogate(c))
            return !(i + 1 < size && QChar::isLowSurrogate(data[i + 1].unicode()));
        if (QChar::isLowSurrogate(c))
            return !(i > 0 && QChar::isHighSurrogate(data[i - 1].unicode()));
        return c == QChar::ObjectReplacementCharacter || c == 0xFDD0 || c == 0xFDD1
            || (c < 0x20 && c != u'\t') || c == 0x7F;
    };
    const qsizetype size = text.size();
    const QChar *data = text.constData();
    qsizetype first = 0;
    // Most text needs no change, so this pass only searches for the first character that does. If
    // there is none, the string goes back without a copy.
    while (first < size && !bad(data, first, size) && data[first] != QChar::ParagraphSeparator)
        ++first;
    if (first == size)
        return text;
    QString clean;
    clean.reserve(size);
    for (qsizetype i = 0; i < size; ++i) {
        if (bad(data, i, size))
            continue;
        clean.append(data[i] == QChar::ParagraphSeparator ? QChar(QChar::LineSeparator) : data[i]);
    }
    return clean;
}

// Writes the current run to the output and empties it. After the inner flushBytes() the run holds
// all text read so far, so callers need no flush of their own.
void Parser::flushRun()
{
    flushBytes();
    if (m_runText.isEmpty())
        return;
    if (m_plain) {
        m_plainBlock += sanitized(std::move(m_runText));
        m_runText.clear();
        return;
    }
    m_cursor.insertText(sanitized(std::move(m_runText)), charFormat(m_runState));
    m_runText.clear();
}

// Completes the current paragraph with the values of the top group, and starts the next one unless
// this is the last. Both outputs choose the list style here, so they agree on which paragraphs are
// items.
void Parser::endParagraph(bool last)
{
    // Has to come first: the test for an empty last paragraph looks at what was written, and text
    // still waiting in the run would be missed.
    flushRun();
    const ParaState &para = top().para;
    QTextBlock block = m_cursor.block();
    // A document that ends with \par leaves an empty paragraph behind; it takes no list
    // membership or indents, or a list would grow an empty item.
    const bool emptyTail = m_plain ? last && m_plainBlock.isEmpty() && m_plainBlockNumber > 0
                                   : last && block.length() <= 1 && block.blockNumber() > 0;

    QTextListFormat::Style listStyle = QTextListFormat::ListStyleUndefined;
    int level = 0;
    std::pair<int, int> key;
    // Finds the level's style through the override and its list. An index whose list or level
    // cannot be found still gives a list item, with a disc, so the structure of the text survives
    // damaged tables.
    if (!emptyTail && para.listOverride > 0) {
        level = para.listLevel;
        const auto levels = m_lists.constFind(m_listOverrides.value(para.listOverride, -1));
        const bool known = levels != m_lists.cend() && size_t(level) < levels->size();
        listStyle = known ? styleForNumberFormat((*levels)[size_t(level)].numberFormat, level,
                                                 (*levels)[size_t(level)].text)
                          : QTextListFormat::ListDisc;
        key = { para.listOverride, level };
    } else if (!emptyTail && para.oldListStyle != QTextListFormat::ListStyleUndefined) {
        level = para.oldListLevel;
        listStyle = para.oldListStyle;
        key = { -1, level };
    }
    const bool inList = listStyle != QTextListFormat::ListStyleUndefined;
    if (m_plain) {
        endPlainParagraph(last, listStyle, key);
        return;
    }

    if (!emptyTail) {
        QTextBlockFormat format;
        if (para.alignment != Qt::AlignLeft)
            format.setAlignment(para.alignment);
        // For list items the indent of the list places the text, so the paragraph's own left and
        // first-line indents are left out; both together would move it twice. Twips become points
        // by dividing by 20: \li720 gives 36.
        if (!inList) {
            format.setLeftMargin(para.leftIndent / 20.0);
            format.setTextIndent(para.firstIndent / 20.0);
        }
        format.setRightMargin(para.rightIndent / 20.0);
        format.setTopMargin(para.spaceBefore / 20.0);
        format.setBottomMargin(para.spaceAfter / 20.0);
        // With \slmult the value counts in 240ths of a line, so \sl360 gives 360 * 100 / 240 = 150
        // percent. Without it a positive value is a minimum height in twips and a negative one an
        // exact height: \sl-240 is fixed at 12. Zero leaves the normal spacing.
        if (para.lineSpacing > 0 && para.lineMultiple)
            format.setLineHeight(para.lineSpacing * 100.0 / 240.0,
                                 QTextBlockFormat::ProportionalHeight);
        else if (para.lineSpacing > 0)
            format.setLineHeight(para.lineSpacing / 20.0, QTextBlockFormat::MinimumHeight);
        else if (para.lineSpacing < 0)
            format.setLineHeight(-para.lineSpacing / 20.0, QTextBlockFormat::FixedHeight);
        if (para.rtl)
            format.setLayoutDirection(Qt::RightToLeft);
        // Must come before the list step below. A block's membership in a list is part of its
        // block format, and setting a whole new format afterwards would remove it.
        m_cursor.setBlockFormat(format);
    }

    if (inList) {
        QPointer<QTextList> &list = m_openLists[key];
        // Joining the open list continues its numbering, even when ordinary paragraphs stand in
        // between. A new list is made when none is open, when the document has deleted it, which
        // clears the QPointer, or when the style is different.
        if (list && list->format().style() == listStyle) {
            list->add(m_cursor.block());
        } else {
            QTextListFormat format;
            format.setStyle(listStyle);
            format.setIndent(level + 1);
            list = m_cursor.createList(format);
        }
        // A deeper level starts counting afresh under each item of this one.
        for (auto it = m_openLists.upper_bound(key);
             it != m_openLists.end() && it->first.first == key.first;)
            it = m_openLists.erase(it);
    } else if (m_paragraphHasFallback) {
        // The paragraph's text is already in the block, so the marker goes in with a second cursor
        // at its start. This is the case where the RTF brought a marker but the paragraph maps to
        // no list.
        QTextCursor start(m_cursor.block());
        start.insertText(sanitized(m_listText), charFormat(m_listTextState));
    }
    m_paragraphHasFallback = false;
    m_listText.clear();

    if (!last)
        m_cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
}

// What endParagraph() and RichText::plainText() make of the paragraph together: the list
// marker and a tab, the fallback text of a paragraph outside a list, the paragraph's text and the
// line feed between paragraphs.
void Parser::endPlainParagraph(bool last, QTextListFormat::Style listStyle, std::pair<int, int> key)
{
    QString marker;
    if (listStyle != QTextListFormat::ListStyleUndefined) {
        int number = 1;
        // The same rule as for m_openLists: an item with the same key and style counts on,
        // anything else starts again at 1. Three items in a row get 1., 2. and 3.
        if (auto list = m_plainLists.find(key);
            list != m_plainLists.end() && list->second.first == listStyle)
            number = ++list->second.second;
        else
            m_plainLists[key] = { listStyle, 1 };
        // Forgets the deeper levels of the same list. After items 1. and 2. on level 1, the next
        // item on level 0 removes their counter, and a later item on level 1 starts at 1 again.
        for (auto it = m_plainLists.upper_bound(key);
             it != m_plainLists.end() && it->first.first == key.first;)
            it = m_plainLists.erase(it);
        switch (listStyle) {
        case QTextListFormat::ListDisc:
            marker = QStringLiteral("\u2022");
            break;
        case QTextListFormat::ListCircle:
            marker = QStringLiteral("\u25E6");
            break;
        case QTextListFormat::ListSquare:
            marker = QStringLiteral("\u25AA");
            break;
        case QTextListFormat::ListDecimal:
            // QTextList puts the suffix first in a right-to-left paragraph.
            marker = top().para.rtl ? QString(u'.' + QString::number(number))
                                    : QString(QString::number(number) + u'.');
            break;
        default:
            // Stops without adding the paragraph. run() returns at the next token, and
            // readPlainText() reports that the text must be taken from a document instead.
            m_needsDocument = true;
            return;
        }
    } else if (m_paragraphHasFallback) {
        m_plainBlock.prepend(sanitized(m_listText));
    }
    m_paragraphHasFallback = false;
    m_listText.clear();
    if (!marker.isEmpty())
        *m_plain += marker + u'\t';
    *m_plain += m_plainBlock;
    m_plainBlock.clear();
    if (!last) {
        *m_plain += u'\n';
        ++m_plainBlockNumber;
    }
}

// Stores the open font under its number and leaves no entry open. A call without an open entry
// only clears the scratch values, so \fcharset has an effect only after the \f it belongs to. A
// number that occurs twice keeps the later font.
void Parser::finishFontEntry()
{
    // Part of the name may still wait as bytes. It must be decoded while the entry is open, since
    // appendText() drops font names once m_fontNumber is empty.
    flushBytes();
    if (m_fontNumber) {
        m_fontEntry.name = m_fontEntry.name.trimmed();
        m_fonts.insert(*m_fontNumber, std::move(m_fontEntry));
    }
    m_fontNumber.reset();
    m_fontEntry = {};
}

// Adds one entry to the colour table and resets the components for the next. Automatic entries are
// stored too, because \cf and similar words refer to colours by position. Components that were not
// given count as 0 if at least one was.
void Parser::finishColorEntry()
{
    if (m_red < 0 && m_green < 0 && m_blue < 0)
        m_colors.emplace_back(std::nullopt); // "automatic"
    else
        m_colors.emplace_back(
            QColor(std::max(m_red, 0), std::max(m_green, 0), std::max(m_blue, 0)));
    m_red = m_green = m_blue = -1;
}

// Tests only the start of the data: after an optional UTF-8 BOM and white space it must begin with
// {\rtf. Empty data fails the test. Whatever follows is left to the parser, which keeps what it
// could read of a truncated document.
bool looksLikeRtf(QByteArrayView data)
{
    qsizetype i = 0;
    if (data.startsWith("\xEF\xBB\xBF"))
        i = 3;
    while (i < data.size()
           && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n'))
        ++i;
    return data.sliced(i).startsWith("{\\rtf");
}

} // namespace

namespace RtfReader {

// The document is cleared before the test, so it is empty after a NotRtf error and the caller's
// earlier content is lost. Once the test has passed there is no further error: damaged RTF gives
// as much text as could be read.
Result<void, RtfReadError> read(QByteArrayView rtf, QTextDocument &document)
{
    document.clear();
    if (!looksLikeRtf(rtf))
        return Unexpected(RtfReadError::NotRtf);
    Parser(rtf, document).run();
    return {};
}

// Has three outcomes: an error when the data is not RTF, the text, or a success with an empty
// optional. The last means that a list with letters or Roman numerals was met, and the caller has
// to read a document and take its plain text, as RichText::plainTextOfRtf() does.
Result<std::optional<QString>, RtfReadError> readPlainText(QByteArrayView rtf)
{
    if (!looksLikeRtf(rtf))
        return Unexpected(RtfReadError::NotRtf);
    // Never longer than the RTF: one allocation instead of a megabyte copied at each growth.
    QString plain;
    plain.reserve(rtf.size());
    Parser parser(rtf, plain);
    parser.run();
    if (parser.needsDocument())
        return std::optional<QString>();
    return std::optional<QString>(std::move(plain));
}

// Reads into a new document that the caller then owns. On an error it is destroyed here and only
// the error is returned.
Result<std::unique_ptr<QTextDocument>, RtfReadError> read(QByteArrayView rtf)
{
    auto document = std::make_unique<QTextDocument>();
    if (auto result = read(rtf, *document); !result)
        return Unexpected(result.error());
    return document;
}

} // namespace RtfReader

} // namespace mopsel
