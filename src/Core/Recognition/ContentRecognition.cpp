// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Recognition/ContentRecognition.h"

#include <algorithm>
#include <array>
#include <memory>

#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include "Core/Model/TextUtils.h"

namespace mopsel::ContentRecognition {

namespace {

using namespace Qt::StringLiterals;

// First words that make a line a command on their own.
const QSet<QString> &cliCommands()
{
    // Built on the first call and kept. The words must be lower case, since lineLooksLikeCommand()
    // looks up the lower-cased first word.
    static const QSet<QString> set = [] {
        static constexpr std::array<QStringView, 60> words = {
            u"curl",    u"wget",    u"sudo",      u"ssh",         u"scp",       u"nc",
            u"nping",   u"dig",     u"telnet",    u"traceroute",  u"nslookup",  u"whois",
            u"netstat", u"lsof",    u"mysql",     u"mysqlbinlog", u"mysqldump", u"psql",
            u"pg_dump", u"mongosh", u"redis-cli", u"sqlplus",     u"sqlcmd",    u"sqlite3",
            u"mongo",   u"aws",     u"gcloud",    u"az",          u"git",       u"docker",
            u"kubectl", u"eksctl",  u"terraform", u"helm",        u"ansible",   u"brew",
            u"apt",     u"toolbox", u"pip",       u"pip3",        u"python3",   u"npm",
            u"npx",     u"chmod",   u"chown",     u"rsync",       u"openssl",   u"pager",
            u"cargo",   u"mvn",     u"systemctl", u"journalctl",  u"launchctl", u"crontab",
            u"tmux",    u"dnf",     u"flatpak",   u"podman",      u"rustup",    u"snap",
        };
        QSet<QString> result;
        for (QStringView word : words)
            result.insert(word.toString());
        return result;
    }();
    return set;
}

// First words that count only together with shell evidence.
const QSet<QString> &ambiguousCommands()
{
    // These are also everyday English words: "make sense" is no command, while "make -j4" is one
    // through its option.
    static const QSet<QString> set = [] {
        static constexpr std::array<QStringView, 23> words = {
            u"go",     u"make",   u"find", u"kill",   u"ps",    u"cat",  u"host", u"screen",
            u"source", u"export", u"echo", u"grep",   u"sed",   u"awk",  u"tar",  u"head",
            u"tail",   u"ping",   u"java", u"python", u"swift", u"node", u"jq",
        };
        QSet<QString> result;
        for (QStringView word : words)
            result.insert(word.toString());
        return result;
    }();
    return set;
}

// The trailing space keeps "selection" from passing as "select". The last three entries have none,
// so "beginning" passes the prefix test and then depends on hasSQLShape().
constexpr std::array<QStringView, 19> sqlLineStarts = {
    u"select ",   u"insert ",  u"update ", u"delete ", u"call ",    u"show ",  u"desc ",
    u"describe ", u"explain ", u"create ", u"alter ",  u"drop ",    u"grant ", u"revoke ",
    u"set ",      u"use ",     u"begin",   u"commit",  u"rollback",
};

// Searched in codeHeuristic()'s lower-cased head, where each entry found adds 2 points, for at
// most five entries.
constexpr std::array<QStringView, 17> codeKeywords = {
    u"func ", u"def ",  u"import ", u"const ",      u"struct ",  u"enum ",
    u"=> ",   u"&&",    u"||",      u"!=",          u"==",       u"curl ",
    u"sudo ", u"grep ", u"print(",  u"console.log", u"#include",
};

// Weaker signs, as they also occur in prose: one point each, for at most three entries.
constexpr std::array<QStringView, 9> declarationWords = {
    u"class ", u"return ", u"public ", u"private ", u"select ",
    u" from ", u"where ",  u"async ",  u"await ",
};

constexpr std::array<char16_t, 8> shellOperators
    = { u'|', u'$', u'=', u';', u'\\', u'>', u'*', u'~' };

// The leading space means that the word must follow something else in the line; at the line's
// start it does not count.
constexpr std::array<QStringView, 9> sqlClauseFragments = {
    u" where ",    u" into ",     u" values", u" table ", u" join ",
    u" order by ", u" group by ", u" limit ", u" count(",
};

// Compared with trimmed lines, so indentation and trailing spaces do not hide them.
constexpr std::array<QStringView, 6> codeLineEnds = { u"{", u"}", u";", u"):", u"=>", u"\\" };
constexpr std::array<QStringView, 5> codeLineStarts = { u"//", u"#!", u"/*", u"<", u"$ " };

QRegularExpression regex(QStringView pattern)
{
    // \w, \d and \s follow Unicode as ICU's expressions do.
    return QRegularExpression(pattern.toString(), QRegularExpression::UseUnicodePropertiesOption);
}

bool matches(const QRegularExpression &re, QStringView text)
{
    return re.match(text).hasMatch();
}

// Whether the text has more than `limit` user-perceived characters; stops counting past it.
bool graphemesExceed(QStringView text, qsizetype limit)
{
    // A character takes at least one UTF-16 unit, so a text with no more units than the limit
    // cannot exceed it and needs no segmentation.
    return text.size() > limit && TextUtils::graphemeOffset(text, limit) < text.size();
}

// The lines of a text split at line feeds, empty pieces kept, at most `maxLines` of them. A CR LF
// pair is one character that is not a line feed, so it never splits. `total` receives how many
// lines the text has, counted up to maxLines + 1.
QList<QStringView> splitLines(QStringView text, qsizetype maxLines, qsizetype *total = nullptr)
{
    QList<QStringView> lines;
    qsizetype start = 0;
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // "a\r\nb\nc" therefore gives two lines, "a\r\nb" and "c".
        if (text[i] != u'\n' || (i > 0 && text[i - 1] == u'\r'))
            continue;
        ++count;
        if (lines.size() < maxLines)
            lines.append(text.sliced(start, i - start));
        start = i + 1;
        // With maxLines 120, a text of 500 lines stops here with a count of 121 and 120 lines
        // kept.
        if (count > maxLines)
            break;
    }
    // The piece after the last line feed counts even when empty: "a\n" has two lines, and an empty
    // text has one.
    if (count <= maxLines) {
        ++count;
        if (lines.size() < maxLines)
            lines.append(text.sliced(start));
    }
    if (total)
        *total = count;
    return lines;
}

bool isLineSpaceOrTab(QChar c)
{
    // Covers the no-break space and other Unicode spaces, but not CR or LF.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// A line without spaces and tabs at both ends.
QStringView trimLine(QStringView line)
{
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && isLineSpaceOrTab(line[begin]))
        ++begin;
    while (end > begin && isLineSpaceOrTab(line[end - 1]))
        --end;
    return line.sliced(begin, end - begin);
}

// Splits at the plain space only, so a tab stays inside its piece. The pieces are views: the text
// behind `line` must outlive them.
QList<QStringView> spacePieces(QStringView line)
{
    QList<QStringView> pieces;
    for (QStringView piece : line.tokenize(u' ', Qt::SkipEmptyParts))
        pieces.append(piece);
    return pieces;
}

template<std::size_t N>
bool startsWithAny(QStringView text, const std::array<QStringView, N> &prefixes)
{
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [text](QStringView p) { return text.startsWith(p); });
}

template<std::size_t N>
bool endsWithAny(QStringView text, const std::array<QStringView, N> &suffixes)
{
    return std::any_of(suffixes.begin(), suffixes.end(),
                       [text](QStringView s) { return text.endsWith(s); });
}

template<std::size_t N>
bool containsAny(QStringView text, const std::array<QStringView, N> &needles)
{
    return std::any_of(needles.begin(), needles.end(),
                       [text](QStringView n) { return text.contains(n); });
}

// Counts the needles the text contains, in list order, stopping at `cap` hits.
template<std::size_t N>
int countContained(QStringView text, const std::array<QStringView, N> &needles, int cap)
{
    int hits = 0;
    for (QStringView needle : needles) {
        // A needle counts once, however often the text repeats it.
        if (text.contains(needle) && ++hits >= cap)
            break;
    }
    return hits;
}

bool isLetterAt(QStringView text, qsizetype index)
{
    if (index >= text.size())
        return false;
    const QChar c = text[index];
    // A letter beyond the 16-bit range takes two units, which must be joined before its category
    // can be looked up.
    if (c.isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate())
        return QChar::isLetter(QChar::surrogateToUcs4(c, text[index + 1]));
    return c.isLetter();
}

bool hasLowercaseLetter(QStringView text)
{
    for (char32_t c : text.toUcs4()) {
        if (QChar::isLower(c))
            return true;
    }
    return false;
}

// Shell evidence in a lower-cased line: options, paths, operators or a file name.
bool hasShellShape(QStringView lower)
{
    // A hyphen inside a word is no evidence; it has to open the line or follow a space.
    if (lower.startsWith(u'-') || lower.contains(u" -"))
        return true;
    const QList<QStringView> pieces = spacePieces(lower);
    for (QStringView piece : pieces) {
        if (piece.startsWith(u'/') || piece.startsWith(u"./") || piece.startsWith(u"~/"))
            return true;
    }
    for (char16_t op : shellOperators) {
        if (lower.contains(QChar(op)))
            return true;
    }
    // The whole piece must look like a name with an extension of one to six characters:
    // "notes.txt" does, while "sat." at the end of a sentence does not.
    static const QRegularExpression fileName = regex(uR"(^[\w~./-]+\.[a-z0-9]{1,6}$)");
    return std::any_of(pieces.begin(), pieces.end(),
                       [](QStringView piece) { return matches(fileName, piece); });
}

// An "=" with a neighbour that is not a space, as in "id=3" or "a =b".
bool hasTightEquals(QStringView lower)
{
    for (qsizetype i = 0; i < lower.size(); ++i) {
        if (lower[i] != u'=')
            continue;
        const bool hasNext = i + 1 < lower.size();
        // The first character has no left neighbour, so only the right one can decide.
        if (i == 0) {
            if (hasNext && lower[i + 1] != u' ')
                return true;
        } else if (lower[i - 1] != u' ' || (hasNext && lower[i + 1] != u' ')) {
            return true;
        }
    }
    return false;
}

// SQL evidence in a lower-cased line; `original` is the same line before lower-casing.
bool hasSQLShape(QStringView lower, QStringView original)
{
    if (lower.endsWith(u';') || containsAny(lower, sqlClauseFragments))
        return true;
    // A bracket directly after a word character, as in "call refresh()"; "show (all)" has a space
    // between and does not match.
    static const QRegularExpression call = regex(uR"(\w\()");
    if (matches(call, lower))
        return true;
    if (lower.contains(u"select *") || lower.contains(u", *"))
        return true;
    if (hasTightEquals(lower))
        return true;
    // Needs the original case: "SHOW tables" passes by its capitals, "Show tables" does not.
    const QList<QStringView> pieces = spacePieces(original);
    const QStringView first = pieces.isEmpty() ? QStringView() : pieces.first();
    return TextUtils::graphemeCount(first) >= 3 && !hasLowercaseLetter(first);
}

} // namespace

// Counts line shapes in the first 120 lines and inline marks in the first 4000 characters, then
// looks for combinations. Only a table suffices alone; headings, lists, fences and inline marks
// each need support from another kind, since any of them also turns up in plain text or code.
bool markdownHeuristic(QStringView text)
{
    // A view: the texts judged here may be megabytes long.
    const QStringView trimmed = text.trimmed();
    // Accepts 16 to 200000 characters, and is tested before the lines are split and matched.
    if (!graphemesExceed(trimmed, 15) || graphemesExceed(trimmed, 200000))
        return false;
    // A script's "# " comments would otherwise count as headings.
    if (trimmed.startsWith(u"#!"))
        return false;

    qsizetype lineCount = 0;
    const QList<QStringView> lines = splitLines(trimmed, 120, &lineCount);
    if (lineCount < 3)
        return false;

    // "# Title" is a heading; "#tag" is not, yet it still adds to hashLines.
    static const QRegularExpression heading = regex(uR"(^#{1,6} \S)");
    static const QRegularExpression numbered = regex(uR"(^\d{1,3}\. \S)");
    // The space after the colon is required, so a web address at the start of a line is not taken
    // for a key.
    static const QRegularExpression keyValue = regex(uR"(^[\w-]+:\s+\S)");

    int nonEmpty = 0;
    int hashLines = 0;
    int headings = 0;
    int listLines = 0;
    int fenceLines = 0;
    int tableRows = 0;
    int tableSeparators = 0;
    int keyValueLines = 0;
    for (QStringView raw : lines) {
        const QStringView line = trimLine(raw);
        if (line.isEmpty())
            continue;
        ++nonEmpty;
        if (line.startsWith(u'#'))
            ++hashLines;
        if (matches(heading, line))
            ++headings;
        // The space after the sign keeps "**bold**" and "---" out of the list count.
        if (line.startsWith(u"- ") || line.startsWith(u"* ") || line.startsWith(u"+ ")
            || matches(numbered, line)) {
            ++listLines;
        }
        if (line.startsWith(u"```"))
            ++fenceLines;
        if (line.startsWith(u'|') && line.sliced(1).contains(u'|')) {
            // The outer pipes go first: "|---|:-:|" leaves "---|:-:", which holds only separator
            // characters, while "| a | b |" leaves letters and is a row. A line of nothing but
            // pipes leaves nothing and counts as a row.
            QStringView inner = line;
            while (!inner.isEmpty() && inner.front() == u'|')
                inner = inner.sliced(1);
            while (!inner.isEmpty() && inner.back() == u'|')
                inner.chop(1);
            const bool separator = !inner.isEmpty() && inner.contains(u'-')
                && std::all_of(inner.begin(), inner.end(), [](QChar c) {
                       return c == u'-' || c == u':' || c == u'|' || c == u' ';
                   });
            if (separator)
                ++tableSeparators;
            else
                ++tableRows;
        }
        if (matches(keyValue, line))
            ++keyValueLines;
    }

    // Blank lines were part of lineCount, so the minimum of three is tested again on lines with
    // content.
    if (nonEmpty <= 2)
        return false;
    // Configuration text in the style of YAML also has "- " items and "# " comments. Four "key:
    // value" lines among ten are enough to reject the text.
    if (keyValueLines >= 0.3 * nonEmpty)
        return false;
    // When most lines start with "#", they are more likely comments than headings: with 7 of 10
    // the headings count as none, though the other signs can still decide.
    const int headingsUsed = hashLines >= 0.6 * nonEmpty ? 0 : headings;

    static const QRegularExpression bold = regex(uR"(\*\*[^*\n]+\*\*)");
    static const QRegularExpression link = regex(uR"(\[[^\]\n]+\]\([^)\n]+\))");
    static const QRegularExpression inlineCode = regex(uR"(`[^`\n]+`)");
    const QString head = TextUtils::graphemePrefix(trimmed, 4000);
    // Counts kinds of marks, from 0 to 3, not occurrences: ten links add no more than one.
    const int marks
        = int(matches(bold, head)) + int(matches(link, head)) + int(matches(inlineCode, head));

    // The header is a row too, so this asks for a separator line and at least two other rows.
    if (tableSeparators >= 1 && tableRows > 1)
        return true;
    // Two fence lines make an opened and closed block, after which one further sign is enough.
    // Without them a heading needs two list lines, or two headings need an inline mark.
    if (fenceLines < 2) {
        if ((headingsUsed > 0 && listLines > 1) || (headingsUsed > 1 && marks > 0))
            return true;
    } else if (headingsUsed > 0 || listLines > 1 || marks > 0) {
        return true;
    }
    // Lists without headings need stronger support: three items and two kinds of inline marks.
    return listLines > 2 && marks >= 2;
}

// Judges a single line by lineLooksLikeCommand() alone. Longer texts collect points from their
// first 40 lines and from the words in their first 4000 characters, and need at least 8, so that
// one code-like line seldom decides by itself.
bool codeHeuristic(QStringView text)
{
    const QString trimmed = TextUtils::trimmed(text);
    if (!graphemesExceed(trimmed, 7) || graphemesExceed(trimmed, 50000))
        return false;

    qsizetype lineCount = 0;
    const QList<QStringView> lines = splitLines(trimmed, 40, &lineCount);
    if (lineCount == 1)
        return lineLooksLikeCommand(trimmed);

    int score = 0;
    int nonEmpty = 0;
    int indented = 0;
    for (QStringView raw : lines) {
        const QStringView line = trimLine(raw);
        if (line.isEmpty())
            continue;
        ++nonEmpty;
        // Looks at the untrimmed line, as trimming removes the indentation being counted.
        if (raw.startsWith(u"  ") || raw.startsWith(u'\t'))
            ++indented;
        // The tests add up for one line: "curl -s x | sh \" gets 2 for its end, 1 for the pipe and
        // 3 as a command. The word "curl " in the head adds 2 more, which makes 8.
        if (endsWithAny(line, codeLineEnds))
            score += 2;
        if (startsWithAny(line, codeLineStarts))
            score += 1;
        // Meant for options on continued lines, such as "--silent" or "-o out"; a list item "-
        // milk" or a number "-5" gets nothing.
        if (line.startsWith(u"--") || (line.startsWith(u'-') && isLetterAt(line, 1)))
            score += 2;
        if (line.contains(u" | "))
            score += 1;
        if (line.contains(u"$("))
            score += 2;
        if (lineLooksLikeCommand(line))
            score += 3;
    }
    // Without the first test, a text with no counted lines would get the bonus, as 0 >= 0 holds.
    if (nonEmpty > 0 && indented >= 0.3 * nonEmpty)
        score += 3;

    QString head = TextUtils::graphemePrefix(trimmed, 4000).toLower();
    // Many keywords end in a space, so a word at the end of a line, such as "return", matches only
    // after its line feed becomes one.
    head.replace(u'\n', u' ');
    // The keywords give at most 10 points and the declaration words at most 3. Four keywords reach
    // 8 and suffice alone; declaration words never do.
    score += 2 * countContained(head, codeKeywords, 5);
    score += countContained(head, declarationWords, 3);
    return score > 7;
}

// The first word decides how much proof the line needs: a known command or a path needs none,
// while ambiguous words, hyphenated names and SQL verbs need more from the rest of the line.
bool lineLooksLikeCommand(QStringView line)
{
    // The range is the CJK Unified Ideographs block; a single such character rules the line out,
    // even after a command name.
    if (std::any_of(line.begin(), line.end(),
                    [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; })) {
        return false;
    }
    const QString lower = line.toString().toLower();
    // The pieces are views into `lower`, which must stay alive and unchanged while they are used.
    const QList<QStringView> pieces = spacePieces(lower);
    const QString first = pieces.isEmpty() ? QString() : pieces.first().toString();

    if (cliCommands().contains(first))
        return true;
    if (ambiguousCommands().contains(first) && hasShellShape(lower))
        return true;
    // Accepts tools that are not listed, as in "apt-get install x". A name without arguments is
    // not enough, and closing punctuation marks a sentence such as "well-known facts."
    if (pieces.size() >= 2 && first.contains(u'-') && !line.endsWith(u'.') && !line.endsWith(u'?')
        && !line.endsWith(u'!')) {
        static const QRegularExpression toolName = regex(uR"(^[a-z][a-z0-9]*(-[a-z0-9]+)+$)");
        if (matches(toolName, first))
            return true;
    }
    if (first.startsWith(u"./"))
        return true;
    // The length test leaves out "//", so a comment line "// note" is not taken for a path.
    if (first.startsWith(u'/') && graphemesExceed(first, 2))
        return true;
    for (QStringView start : sqlLineStarts) {
        // A verb standing alone, such as "commit", counts without further evidence.
        if (lower == start.trimmed())
            return true;
        // "select one of them" has the prefix but no SQL shape and fails; "select id from t;"
        // passes by its semicolon.
        if (lower.startsWith(start) && hasSQLShape(lower, line))
            return true;
    }
    return false;
}

} // namespace mopsel::ContentRecognition
