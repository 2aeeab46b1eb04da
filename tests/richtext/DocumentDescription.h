// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <ostream>

#include <QStringList>

class QTextDocument;

// Readable failure messages for strings and string lists in this test program.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace mopsel::test {

// One line per paragraph and per run of equal formatting, with every attribute the RTF layer
// carries, resolved against the document's default font. Two documents with equal descriptions
// look the same; a failing comparison shows which run differs and how.
QStringList describeDocument(const QTextDocument &document);

} // namespace mopsel::test
