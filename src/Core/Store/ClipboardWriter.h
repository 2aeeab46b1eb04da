// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QStringList>
#include <QUrl>

#include "Core/Localization/L10n.h"
#include "Core/Model/ClipboardItem.h"
#include "Core/Store/AttachmentReader.h"
#include "Core/Store/DragTemp.h"
#include "Platform/Pasteboard.h"

namespace mopsel {

class Storage;

// Puts items on the clipboard: one item in its richest form (every image and file also as a
// shell-quoted path), or several as one payload. Attachments are read through the store's
// AttachmentReader, so a row naming a file outside the attachment folder puts nothing on the
// clipboard. Owned by the clipboard store, which adds what a write means for the rest of the
// program (the bump, the toast, the pasteboardWritten signal).
//
// An image leaves under a readable name. Where that name needs a byte copy of the attachment (no
// clone can be made), the copy is made on a worker: the clipboard is written at
// once, and other programs asking for a format that names the file (the file list, the text)
// wait until the copy is whole; the image itself is answered at once. A copy that fails, or one
// for which there is no room, leaves the image without a file: the attachment's own path never
// leaves, since a program that edits a pasted file would change the stored item. GUI thread only;
// the copies run on a thread of its own.
class ClipboardWriter final
{
public:
    using TextTransform = std::function<QString(const QString &)>;
    // Fills a readable copy; runs on the writer's copy thread.
    using CopyFiller = std::function<bool(const DragTemp::PendingCopy &)>;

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

    ClipboardWriter(const Storage &storage, Pasteboard &pasteboard,
                    CopyFiller fill = &DragTemp::fillCopy);
    ~ClipboardWriter();
    ClipboardWriter(const ClipboardWriter &) = delete;
    ClipboardWriter &operator=(const ClipboardWriter &) = delete;

    Outcome write(const ClipboardItem &item, const Options &options);
    // Several items as one payload of their files and their texts joined by line feeds.
    Outcome write(const QList<ClipboardItem> &items, const TextTransform &transform);
    // A text that is no item (an emoji), as the clipboard's only content.
    void writeText(const QString &text);

    // The path quoted for a POSIX shell when it holds a character other than letters, marks and
    // digits of any script and "/._-+@%:=".
    static QString shellEscaped(const QString &path);

    // The formats that name a file and so wait for its copy.
    static QStringList formatsNamingFiles();

private:
    // A write whose file formats wait for copies.
    struct HeldWrite
    {
        PasteboardPayload payload;
        // Targets of the copies not finished yet.
        QSet<QString> waiting;
        // Targets whose copy failed: no longer offered.
        QSet<QString> failed;
    };

    // The readable path of an image; notes in `copying` a copy it still waits for, starting it
    // when none runs yet.
    QString readablePath(const ClipboardItem &item, QSet<QString> &copying);
    void onCopyFinished(const DragTemp::PendingCopy &copy, bool separate, bool filled);
    // Hands the payload to the clipboard, then removes the readable copies it no longer offers.
    void writeOut(const PasteboardPayload &payload, const QStringList &offeredFiles,
                  const QSet<QString> &copying);
    MergedPayload mergedPayload(const QList<ClipboardItem> &items, QSet<QString> &copying);

    AttachmentReader m_attachments;
    Pasteboard &m_pasteboard;
    CopyFiller m_fill;
    // Copies being filled, by target.
    QHash<QString, DragTemp::PendingCopy> m_inFlight;
    std::optional<HeldWrite> m_held;
    // Receives the ends of the copies on the GUI thread; outlives the copy thread.
    QObject m_copyResults;
    QThreadPool m_copyThread;
};

} // namespace mopsel
