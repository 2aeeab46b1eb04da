// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <optional>

#include <QByteArrayView>
#include <QString>

#include "Core/Support/Result.h"

class QTextDocument;

namespace mopsel {

enum class RtfReadError {
    NotRtf, // the data does not start with "{\rtf"
};

// Reads RTF as word processors, browsers' converters and RtfWriter produce it into a
// QTextDocument: code pages and \uN, fonts, sizes, bold, italic, underline, strike-through,
// colours, super- and subscript, paragraphs with alignment, indents and spacing, line breaks,
// tabs, lists, hyperlinks. Pictures, objects, headers, footnotes and unknown destinations are
// skipped. Damaged input (unbalanced groups, truncation, absurd numbers, deep nesting) yields
// what could be read; time and memory stay linear in the size of the input.
namespace RtfReader {

// Replaces the content of document; on error the document is left empty.
Result<void, RtfReadError> read(QByteArrayView rtf, QTextDocument &document);

Result<std::unique_ptr<QTextDocument>, RtfReadError> read(QByteArrayView rtf);

// RichText::plainText() of the document read() makes, without making it, which is many times
// quicker on large documents. Nothing when a list is numbered with letters or Roman numerals:
// only the document counts those.
Result<std::optional<QString>, RtfReadError> readPlainText(QByteArrayView rtf);

} // namespace RtfReader

} // namespace mopsel
