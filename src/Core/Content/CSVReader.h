// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

namespace mopsel {

// Comma- and tab-separated tables as the file previews show them: the rows and fields of a text,
// and the table made of them (the first row as the header, the data rows cut at kRowLimit, every
// row cut at kColumnLimit fields). The texts are files from anywhere, so nothing here grows
// beyond the text it reads. Pure, never fails; any thread.
class CSVReader final
{
public:
    static constexpr qsizetype kRowLimit = 200;
    // Fields of a row after this many are dropped: no grid shows a thousand columns usefully,
    // and a line of nothing but delimiters would otherwise ask for a column per byte.
    static constexpr qsizetype kColumnLimit = 256;

    struct Table
    {
        QStringList header;
        QList<QStringList> rows;
        // Data rows were left out after kRowLimit.
        bool truncated = false;
        bool operator==(const Table &) const = default;
    };

    // Splits a text into rows of fields. A double quote anywhere in a field starts a quoted
    // stretch, in which delimiters and line breaks are kept and a doubled quote is one quote;
    // blank lines give no row. Works on user-perceived characters, so CR LF is one line end.
    // A row keeps the number of fields its line had, up to kColumnLimit.
    static QList<QStringList> parse(const QString &text, QChar delimiter);

    // The table of a text, or nothing when it gives no row.
    static std::optional<Table> table(const QString &text, QChar delimiter);
};

} // namespace mopsel
