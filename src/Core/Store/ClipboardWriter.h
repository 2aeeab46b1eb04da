// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "Core/Localization/L10n.h"
#include "Core/Model/ClipboardItem.h"
#include "Core/Store/AttachmentReader.h"

namespace mopsel {

class Pasteboard;
class Storage;
struct PasteboardPayload;

// Puts items on the clipboard: one item in its richest form (every image and file also as a
// shell-quoted path), or several as one payload. Attachments are read through the store's
// AttachmentReader, so a row naming a file outside the attachment folder puts nothing on the
// clipboard. Owned by the clipboard store, which adds what a write means for the rest of the
// program (the bump, the toast, the pasteboardWritten signal). GUI thread only.
class ClipboardWriter final
{
public:
    using TextTransform = std::function<QString(const QString &)>;

    // What a write put on the clipboard, so that a paste does not follow a fallback.
    enum class WriteStatus {
        full, // every item as itself
        fallback, // an attachment or all files of an item were missing; its text stood in
        nothing, // the clipboard was left empty
    };

    // One line of a merged write's text.
    struct MergedText
    {
        QString text;
        // The item's own text (text, link, rich text), which the one-shot transform may change;
        // false for file paths and for fallback texts, which it must not.
        bool isContent = true;

        bool operator==(const MergedText &) const = default;
    };

    // The combined clipboard content of several items.
    struct MergedPayload
    {
        // The text part of each item, in the items' order (an item may contribute none).
        QList<MergedText> texts;
        // The files of image and file items, in the items' order.
        QList<QUrl> fileURLs;
        // At least one item's attachment or files were unusable.
        bool hasMissing = false;

        bool operator==(const MergedPayload &) const = default;
    };

    struct Options
    {
        // Rich text goes out as plain text only.
        bool plainText = false;
        // Applied to the item's own text (the one-shot paste as Traditional or Simplified).
        TextTransform transform;
    };

    struct Outcome
    {
        WriteStatus status = WriteStatus::nothing;
        // The clipboard was written (possibly with an empty payload).
        bool written = false;
        // What the user is told, when an item fell back to its text.
        std::optional<L10n::Literal> notice;
    };

    ClipboardWriter(const Storage &storage, Pasteboard &pasteboard);

    Outcome write(const ClipboardItem &item, const Options &options);
    // Several items as one payload of their files and their texts joined by line feeds.
    Outcome write(const QList<ClipboardItem> &items, const TextTransform &transform);

    MergedPayload mergedPayload(const QList<ClipboardItem> &items) const;
    // The path quoted for a POSIX shell when it holds a character other than letters, marks and
    // digits of any script and "/._-+@%:=".
    static QString shellEscaped(const QString &path);

private:
    // Hands the payload to the clipboard, then removes the readable copies it no longer offers.
    void writeOut(const PasteboardPayload &payload, const QStringList &offeredFiles);

    AttachmentReader m_attachments;
    Pasteboard &m_pasteboard;
};

} // namespace mopsel
