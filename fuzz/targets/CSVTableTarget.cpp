// SPDX-License-Identifier: GPL-3.0-or-later
// A ".csv" or ".tsv" file as the table preview reads it: decoded by the text loader and split at
// commas and at tabs. No row is empty, none is wider than the bound, and no field holds more than
// the text did.
#include "Core/Content/CSVReader.h"
#include "FuzzTargets.h"
#include "UI/OverlayWindow/FilePreviews/FileTextLoader.h"

namespace mopsel::fuzz {

void csvTable(const QByteArray &data)
{
    const QString text = FileTextLoader::decode(data).text;
    for (const QChar delimiter : { QChar(u','), QChar(u'\t') }) {
        const QList<QStringList> rows = CSVReader::parse(text, delimiter);
        qsizetype characters = 0;
        for (const QStringList &row : rows) {
            MOPSEL_FUZZ_CHECK(!row.isEmpty());
            MOPSEL_FUZZ_CHECK(row.size() <= CSVReader::kColumnLimit);
            for (const QString &field : row)
                characters += field.size();
        }
        MOPSEL_FUZZ_CHECK(characters <= text.size());

        const std::optional<CSVReader::Table> table = CSVReader::table(text, delimiter);
        MOPSEL_FUZZ_CHECK(table.has_value() == !rows.isEmpty());
        if (!table)
            continue;
        MOPSEL_FUZZ_CHECK(table->header == rows.first());
        MOPSEL_FUZZ_CHECK(table->rows.size() <= CSVReader::kRowLimit);
        MOPSEL_FUZZ_CHECK(table->truncated == (rows.size() - 1 > CSVReader::kRowLimit));
    }
}

} // namespace mopsel::fuzz
