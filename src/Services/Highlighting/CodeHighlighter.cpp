// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/Highlighting/CodeHighlighter.h"

#include <algorithm>
#include <array>
#include <vector>

#include <QColor>
#include <QRegularExpression>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include "Core/Model/Color.h"

namespace mopsel::CodeHighlighter {

namespace {

// Turns a piece of text into coloured ranges and paints them. highlight() runs the compiled rules
// in list order and marks each accepted match in a per-unit map, which is how earlier rules keep
// later ones off their text. Its ranges carry only a kind. formatRanges() and applyRanges() look
// up that kind's colour through color() and resolve it for the appearance they are given, so a
// change of appearance needs only a new call with the same ranges, not another highlight().
struct Rule
{
    QRegularExpression expression;
    Kind kind;
};

QColor rgb(double red, double green, double blue)
{
    return QColor::fromRgbF(float(red), float(green), float(blue));
}

// The words end a pattern line after "values", "null", "export", "dig" and "struct"; the x flag
// ignores those line feeds.
constexpr QStringView keywordPattern =
    u"(?ix)\\b(select|insert|update|delete|from|where|join|group|order|by|limit|values|\n"
    u"call|show|describe|explain|create|alter|drop|grant|set|use|as|and|or|not|null|\n"
    u"max|min|count|sum|avg|length|sudo|curl|wget|ssh|scp|grep|sed|awk|echo|export|\n"
    u"pager|mysql|mysqlbinlog|psql|aws|git|docker|kubectl|nc|ping|nping|dig|\n"
    u"func|def|class|import|let|var|const|return|if|else|for|while|guard|struct|\n"
    u"enum|public|private|static|async|await|try|catch|throw|print)\\b";

// Compiled once, on first use (thread-safe static initialisation), and only read afterwards.
const std::vector<Rule> &rules()
{
    static const std::vector<Rule> compiled = [] {
        // The order here is the precedence. In "-- select 1" the comment rule takes units 0 to 10
        // first, so the later number and keyword matches inside it are dropped.
        const std::array<std::pair<QStringView, Kind>, 8> patterns{ {
            { u"(?m)(?:^|(?<=\\s))#(?!!)[^\\n]*", Kind::comment },
            { u"//[^\\n]*", Kind::comment },
            // Two hyphens then a space or tab: "\s" would take a line feed after a line ending
            // in "--" and colour the whole next line.
            { u"(?m)--[ \\t][^\\n]*", Kind::comment },
            { u"'[^'\\n]*'", Kind::string },
            { u"\"[^\"\\n]*\"", Kind::string },
            { u"(?m)(?<=\\s|^)--?[A-Za-z][\\w-]*", Kind::flag },
            { u"\\b\\d+(?:\\.\\d+)?\\b", Kind::number },
            { keywordPattern, Kind::keyword },
        } };
        std::vector<Rule> list;
        for (const auto &[pattern, kind] : patterns) {
            // With Unicode properties, \b, \w and \d know letters and digits beyond ASCII. Without
            // them the é in "élimit" would count as a word boundary and "limit" would be coloured
            // as a keyword.
            QRegularExpression expression(pattern.toString(),
                                          QRegularExpression::UseUnicodePropertiesOption);
            // A pattern that fails to compile is left out, and the other rules keep working.
            if (expression.isValid())
                list.push_back({ expression, kind });
        }
        return list;
    }();
    return compiled;
}

// A boundary between the two halves of a surrogate pair falls inside a character.
bool splitsCharacter(QStringView text, qsizetype offset)
{
    // The bounds come first because both neighbours of the offset are read; the start and the end
    // of the text never split a pair. For a single emoji of two units only offset 1 does.
    return offset > 0 && offset < text.size() && text[offset - 1].isHighSurrogate()
        && text[offset].isLowSurrogate();
}

} // namespace

DynamicColor color(Kind kind)
{
    // Indexed by the numeric value of Kind, so the pairs must stay in the enum's order: number is
    // 3 and takes the fourth pair. A new kind needs its pair at the matching position.
    static const std::array<DynamicColor, 5> colors{ {
        Color::dynamic(rgb(0.55, 0.65, 0.55), rgb(0.35, 0.48, 0.35)),
        Color::dynamic(rgb(1.0, 0.68, 0.48), rgb(0.75, 0.31, 0.09)),
        Color::dynamic(rgb(0.5, 0.85, 0.85), rgb(0.11, 0.51, 0.53)),
        Color::dynamic(rgb(0.95, 0.85, 0.5), rgb(0.61, 0.44, 0.05)),
        Color::dynamic(rgb(0.55, 0.75, 1.0), rgb(0.14, 0.35, 0.75)),
    } };
    return colors[std::size_t(kind)];
}

QList<Range> highlight(QStringView text)
{
    QList<Range> ranges;
    // One flag per UTF-16 unit, the same unit as the match offsets, so these index it directly.
    std::vector<bool> coloured(std::size_t(text.size()), false);
    for (const Rule &rule : rules()) {
        auto matches = rule.expression.globalMatch(text);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            const qsizetype start = match.capturedStart();
            const qsizetype end = match.capturedEnd();
            if (end <= start)
                continue;
            const auto first = coloured.begin() + start;
            const auto last = coloured.begin() + end;
            // A single coloured unit is enough to drop the match. In 'a "b" c' the single-quote
            // rule takes units 0 to 8, so the double-quoted match at 3 to 5 is discarded.
            if (std::find(first, last, true) != last)
                continue;
            if (splitsCharacter(text, start) || splitsCharacter(text, end))
                continue;
            // Marked only after every check has passed, so a rejected match leaves its text free
            // for later rules.
            std::fill(first, last, true);
            ranges.append({ start, end - start, rule.kind });
        }
    }
    return ranges;
}

QList<QTextLayout::FormatRange> formatRanges(const QList<Range> &ranges, Appearance appearance)
{
    QList<QTextLayout::FormatRange> formats;
    formats.reserve(ranges.size());
    for (const Range &range : ranges) {
        QTextLayout::FormatRange format;
        format.start = int(range.start);
        format.length = int(range.length);
        // The colour is fixed here for one appearance; the result does not follow a later change.
        format.format.setForeground(color(range.kind).resolved(appearance));
        formats.append(format);
    }
    return formats;
}

void applyRanges(QTextDocument &document, const QList<Range> &ranges, Appearance appearance)
{
    QTextCursor cursor(&document);
    for (const Range &range : ranges) {
        QTextCharFormat format;
        format.setForeground(color(range.kind).resolved(appearance));
        // The first call moves position and anchor together, the second moves only the position
        // and so selects the range. Cursor positions lie between characters: start 3 and length 4
        // give 3 and 7, which selects units 3 to 6.
        cursor.setPosition(int(range.start));
        cursor.setPosition(int(range.start + range.length), QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(format);
    }
}

} // namespace mopsel::CodeHighlighter
