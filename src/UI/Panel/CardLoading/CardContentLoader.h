// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QFuture>
#include <QList>
#include <QObject>
#include <QThreadPool>

#include "Core/Model/ClipboardItem.h"
#include "Services/Highlighting/CodeHighlighter.h"
#include "UI/Panel/CardLoading/CardLoaderScheduler.h"

namespace mopsel {

class ColorChipParser;
class FileCardLoader;
class QRCodeService;
class ThumbnailService;

// The content and file-existence loaders of the cards.
//
// Content, in two halves. What is known at once (knownAtOnce(), applied before the card's first
// paint): whether the text holds Chinese; for text and rich text its colour; for a plain text
// that is no colour and no longer than classifiedAtOnceBytes its classification (Markdown, code
// and its colouring, the footer count); for any other item that is no such text the footer of
// footerMeta. What takes longer (loadContent(), after the paint): for an item with an image path
// its card thumbnail (from memory at once, else the shared decode) and then the barcode warm-up;
// a longer plain text's classification on the CPU pool. The list holds none of a plain text's
// words: such an item's texts are read through the text reader for these steps, the looked-at
// start of a huge one; for a file card's body what FileCardLoader finds. A reload starts clean for
// what it derives from the text (code, Markdown, colouring, colour), but applies that together with
// the new results, so the face never falls back in between; the thumbnail stays until its
// replacement arrives.
//
// File existence: the item's local files tested in order on the file pool; missing when one is
// gone.
//
// Both pools are the loader's own, waited for by its destructor. Made by the owner of the card
// lists; the services must outlive it. GUI thread.
class CardContentLoader final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CardContentLoader)

public:
    using Apply = CardLoaderScheduler::Apply;

    // `thumbnails`, `barcodes` and `files` may be null (that step is skipped).
    CardContentLoader(ThumbnailService *thumbnails, QRCodeService *barcodes,
                      const ColorChipParser &colors, FileCardLoader *files,
                      QObject *parent = nullptr);
    ~CardContentLoader() override;

    // Texts up to this size are classified on the spot: far less than painting the card again
    // when the answer comes back from the pool.
    static constexpr qsizetype classifiedAtOnceBytes = 4096;

    // Reads the items' texts from the database for items whose held content is cut
    // (ClipboardItem::contentIsHead): for each, in the order given, the whole preview and the
    // first `maxBytes` of the content, all in one read; none for an item whose texts cannot be
    // read. GUI thread. Without one, a cut item is classified by what it holds.
    using TextReader = std::function<QList<std::optional<ClipboardItem>>(
        const QList<ClipboardItem> &items, qsizetype maxBytes)>;
    void setTextReader(TextReader reader) { m_readText = std::move(reader); }

    // A card whose texts cannot be read gets CardLoaderScheduler::Unread: it is not blank for
    // good, but prepared again before its next frame.
    Apply knownAtOnce(const ClipboardItem &item) const;
    // knownAtOnce() of each item, in order, with the texts of the cut ones read together: the
    // cards of one frame cost one read of the database before it is painted.
    QList<Apply> knownAtOnce(const QList<ClipboardItem> &items) const;
    QFuture<Apply> loadContent(const ClipboardItem &item);
    QFuture<Apply> checkFiles(const ClipboardItem &item);

    // The file pool, also for the album art's reads.
    QThreadPool &filePool() { return m_filePool; }
    void waitForBackgroundWork();

    // What the classification found of a text, worked out off the GUI thread.
    struct Classification
    {
        bool isMarkdown = false;
        bool isCode = false;
        QList<CodeHighlighter::Range> ranges;
        // Lines of the content (pieces between line feeds, empty ones too) or its characters.
        qsizetype count = 0;
    };
    // "3 lines of code", "12 characters", … in the interface language. GUI thread.
    static QString footerText(const Classification &found);

private:
    static Classification classify(const QString &content, const QString &preview);

    // The held item, or, for a cut text with a reader, the item with its whole preview and the
    // first `maxBytes` of its content (contentIsHead when that is not all of it); none when its
    // texts cannot be read.
    std::optional<ClipboardItem> lookedAt(const ClipboardItem &held, qsizetype maxBytes) const;
    QList<std::optional<ClipboardItem>> lookedAt(const QList<ClipboardItem> &held,
                                                 qsizetype maxBytes) const;
    // knownAtOnce() of an item `held` whose texts were looked at as `item`.
    Apply knownAtOnceOf(const ClipboardItem &held, const ClipboardItem &item) const;

    ThumbnailService *m_thumbnails;
    QRCodeService *m_barcodes;
    const ColorChipParser &m_colors;
    FileCardLoader *m_files;
    TextReader m_readText;
    QThreadPool m_cpuPool;
    QThreadPool m_filePool;
};

} // namespace mopsel
