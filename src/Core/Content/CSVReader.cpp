// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Content/CSVReader.h"

#include <QStringView>
#include <QTextBoundaryFinder>

namespace mopsel {

// Splits delimited text in one pass over its grapheme clusters, with a single flag for being
// inside quotes, and builds a table from the resulting rows. The loop holds the current cluster
// and the end of the next one, which is how a doubled quote is told from a closing one. table()
// relies on parse() for the column limit and applies the row limit itself.
QList<QStringList> CSVReader::parse(const QString &text, QChar delimiter)
{
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    const QStringView delimiterText(&delimiter, 1);
    const QStringView quote = u"\"";
    // Fields past the bound are still read to their end, so that quotes and line ends keep
    // their meaning, but they are not kept.
    const auto endField = [&row, &field] {
        if (row.size() < kColumnLimit)
            row.append(field);
        field.clear();
    };
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    const auto next = [&finder]() -> qsizetype {
        // Gives -1 after the last cluster, which ends the loop because it is not greater than
        // start.
        const qsizetype end = finder.toNextBoundary();
        return end < 0 ? -1 : end;
    };
    qsizetype end = next();
    while (end > start) {
        const QStringView character = QStringView(text).sliced(start, end - start);
        qsizetype following = next();
        const bool kept = row.size() < kColumnLimit;
        if (!quoted) {
            // A quote carrying a combining mark is a different cluster and so counts as ordinary
            // text.
            if (character == quote) {
                quoted = true;
            } else if (character == delimiterText) {
                endField();
            } else if (character == u"\n" || character == u"\r" || character == u"\r\n") {
                endField();
                // Drops blank lines, and also a line holding only "". A line of one delimiter has
                // two empty fields and stays.
                if (!(row.size() == 1 && row.first().isEmpty()))
                    rows.append(row);
                row.clear();
            } else if (kept) {
                field += character;
            }
        } else if (character != quote) {
            if (kept)
                field += character;
        } else if (following > end && QStringView(text).sliced(end, following - end) == quote) {
            // In "a""b" the second and third quotes add one quote, and the stretch goes on to the
            // fourth.
            if (kept)
                field += u'"';
            // Both quotes are used up.
            start = following;
            end = next();
            continue;
        } else {
            quoted = false;
        }
        start = end;
        end = following;
    }
    // Keeps a last line without a line end. After a final line end both are empty, so no extra row
    // appears.
    if (!field.isEmpty() || !row.isEmpty()) {
        endField();
        rows.append(row);
    }
    return rows;
}

std::optional<CSVReader::Table> CSVReader::table(const QString &text, QChar delimiter)
{
    QList<QStringList> rows = parse(text, delimiter);
    if (rows.isEmpty())
        return std::nullopt;
    Table table;
    table.header = rows.takeFirst();
    // The header is already taken out: 201 rows in all fit, while 202 lose the last one and set
    // the flag.
    if (rows.size() > kRowLimit) {
        rows.resize(kRowLimit);
        table.truncated = true;
    }
    table.rows = std::move(rows);
    return table;
}

} // namespace mopsel
