// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

class QTextDocument;
class QTextDocumentFragment;

namespace mopsel {

// Writes a QTextDocument as one well-formed RTF document that word processors and RtfReader
// open with the same formatting: fonts and sizes, bold, italic, underline, strike-through,
// super- and subscript, colours, alignment, indents, spacing, lists, hyperlinks, line breaks and
// tabs. Everything outside printable ASCII is written as \uN, so the output is plain ASCII.
// Attributes a run does not set are taken from the document's default font.
namespace RtfWriter {

QByteArray write(const QTextDocument &document);
QByteArray write(const QTextDocumentFragment &fragment);

} // namespace RtfWriter

} // namespace mopsel
