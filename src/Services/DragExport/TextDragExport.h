// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "Core/Model/ClipboardItem.h"
#include "Core/Support/Result.h"

namespace mopsel {

class AttachmentReader;

// The file a text, rich-text or link card becomes when it is dragged to a program that takes
// files: its kind, its name (after the card's title, its first Markdown heading or the time), its
// bytes and the text offered beside it. The file itself is written only when a receiver asks for
// the drag's files (writePromisedFile). Pure functions; the plan reads a rich-text attachment on
// the calling thread.
namespace TextDragExport {

struct Plan
{
    QString fileName;
    // The file's MIME type (what the receiver is told the file is).
    QString typeIdentifier;
    QByteArray payload;
    QString plainText;
    // Only rich-text items have them: the same bytes as the payload.
    std::optional<QByteArray> rtfData;

    bool operator==(const Plan &) const = default;
};

// The plan of a text, rich-text or link item; nothing for image and file items, a blank text, an
// unreadable or non-RTF attachment. `now` names files that have neither title nor heading.
std::optional<Plan> plan(const ClipboardItem &item, const AttachmentReader &attachments,
                         const QDateTime &now = QDateTime::currentDateTime());
// A text longer than this (UTF-8 bytes) is named and told by its start alone: its plan's
// plainText is empty, and it is never taken for JSON.
inline constexpr qsizetype judgedBytes = 16 * 1024 * 1024;
// The plan of a text item alone (it needs no attachment): the whole text is read, so for a huge
// text it is made where it cannot hold up the user interface. Safe on any thread.
std::optional<Plan> textPlan(const ClipboardItem &item,
                             const QDateTime &now = QDateTime::currentDateTime());
// Whether a text holds more than white space, read from its front without converting the whole
// text (a huge text is seldom blank for long).
bool hasVisibleText(const ItemText &text);

// The raw name: the trimmed title, else the first heading of `text`, else "Mopsel <time>".
QString baseName(const ClipboardItem &item, const QString &text, const QDateTime &now);
// The name cleaned for a file system ("/", ":", line breaks and tabs become "-", no leading full
// stops, at most 60 characters as the user sees them, never empty) with ".<ext>".
QString fileName(const QString &base, const QString &ext);
// The first heading ("#" lines) among the first ten lines; a CR LF pair does not end a line.
std::optional<QString> firstMarkdownHeading(const QString &text);
// Whether the trimmed text is one complete JSON object or array.
bool isJSON(const QString &text);
// The link file: an XML property list with the single key "URL".
QByteArray weblocData(const QString &link);

// Writes the plan's payload as `plan.fileName` into a new private folder inside `folder`
// (so two drags of cards with the same name never meet), atomically and 0600; the file's path,
// or the error's description (also logged).
Result<QString, QString> writePromisedFile(const Plan &plan, const QString &folder);

} // namespace TextDragExport
} // namespace mopsel
