// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <optional>

#include <QByteArrayView>
#include <QString>

class QTextDocument;

namespace mopsel {

// Rich text as the rest of the program sees it: a QTextDocument read from RTF (RtfReader) or
// HTML, written back as RTF (RtfWriter), and its plain text.
namespace RichText {

// Elements nested deeper than this lose their own formatting (see documentFromHtml).
inline constexpr int MaxHtmlDepth = 256;

// Qt's own HTML import into a document that never loads anything the HTML refers to: style
// sheets, images and other resources named by URL are left out, whether remote or local files.
// The bytes are decoded by their BOM or <meta charset>, else as UTF-8. Elements opened deeper
// than MaxHtmlDepth are left out and their text joins the element around them, so the import
// stays quick for any nesting.
std::unique_ptr<QTextDocument> documentFromHtml(QByteArrayView html);

// The text of a document with every paragraph and line break as "\n". List items start with
// their marker ("•", "1.") and a tab, as they do in the text word processors put beside rich text.
QString plainText(const QTextDocument &document);

// plainText() of an RTF document; nothing when the data is not RTF.
std::optional<QString> plainTextOfRtf(QByteArrayView rtf);

} // namespace RichText

} // namespace mopsel
