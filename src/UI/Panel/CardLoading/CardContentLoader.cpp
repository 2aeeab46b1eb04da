// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/CardLoading/CardContentLoader.h"

#include <memory>
#include <optional>
#include <utility>

#include <QFileInfo>
#include <QPointer>
#include <QPromise>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include "Core/Localization/L10n.h"
#include "Core/Model/HeldContent.h"
#include "Core/Model/TextUtils.h"
#include "Core/Recognition/ContentRecognition.h"
#include "Services/Barcodes/QRCodeService.h"
#include "Services/Thumbnails/ThumbnailService.h"
#include "UI/Panel/CardLoading/FileCardLoader.h"
#include "UI/Panel/Cards/CardViewState.h"
#include "UI/Panel/Cards/ItemCardContent.h"
#include "UI/Panel/Cards/ItemCardMusic.h"
#include "UI/Panel/Cards/ItemCardView.h"
#include "UI/Shared/ColorChipParser.h"

namespace mopsel {

namespace {

using Apply = CardContentLoader::Apply;
using Promise = std::shared_ptr<QPromise<Apply>>;

// Finishes the load's future when its last outstanding step has answered. GUI thread.
class Steps
{
public:
    explicit Steps(Promise promise)
        : m_promise(std::move(promise))
    {
    }
    // Call this before handing work to whatever will call end(), so the count cannot reach zero
    // while that work is still open.
    void begin() { ++m_open; }
    void end()
    {
        if (--m_open == 0)
            m_promise->finish();
    }

private:
    Promise m_promise;
    // Starts at one for the load itself. loadContent() gives that one back as its last act, so a
    // step that answers early cannot finish the future while later steps are still being begun.
    int m_open = 1;
};

// A plain text that is no colour is classified; one that is short enough, on the spot. The held
// start of a longer text says nothing of its size.
bool fitsAtOnce(const ClipboardItem &item)
{
    // The limit counts UTF-8 bytes, not characters: 4096 bytes still fit, 4097 do not. A cut text
    // never fits, however few bytes of it are held.
    return !item.contentIsHead
        && item.content.utf8().size() <= CardContentLoader::classifiedAtOnceBytes;
}

struct TextKind
{
    bool textual = false;
    std::optional<QColor> swatch;
    bool classifying = false;
};

TextKind textKind(const ClipboardItem &item, const ColorChipParser &colors)
{
    TextKind kind;
    kind.textual = item.type == ItemType::text || item.type == ItemType::rtf;
    if (kind.textual)
        kind.swatch = colors.parse(item.preview.toString());
    // Rich text is textual and may carry a colour, but it is never classified. With a swatch
    // found, a plain text is not classified either.
    kind.classifying = item.type == ItemType::text && !kind.swatch;
    return kind;
}

QString musicOrFooter(const ClipboardItem &item, const CardContentLoader::Classification &found)
{
    // A music card's own line takes the place of the line or character count, even though the
    // classification has been made.
    return ItemCardView::isMusic(item) ? ItemCardView::musicMeta(item)
                                       : CardContentLoader::footerText(found);
}

// A classification's results, applied together.
void applyClassification(CardViewState &state, const CardContentLoader::Classification &found,
                         const QString &footer)
{
    // Classification is for texts that are no colour, so a swatch left over from earlier content
    // has to go, or the card would keep both.
    state.swatchColor.reset();
    state.isMarkdown = found.isMarkdown;
    state.isCode = found.isCode;
    if (found.isCode)
        state.highlighted = found.ranges;
    else
        state.highlighted.reset();
    state.footerText = footer;
}

} // namespace

CardContentLoader::CardContentLoader(ThumbnailService *thumbnails, QRCodeService *barcodes,
                                     const ColorChipParser &colors, FileCardLoader *files,
                                     QObject *parent)
    : QObject(parent)
    , m_thumbnails(thumbnails)
    , m_barcodes(barcodes)
    , m_colors(colors)
    , m_files(files)
{
    m_cpuPool.setMaxThreadCount(2);
    m_cpuPool.setThreadPriority(QThread::LowPriority);
    m_filePool.setMaxThreadCount(2);
    m_filePool.setThreadPriority(QThread::LowPriority);
}

CardContentLoader::~CardContentLoader()
{
    // Tasks on either pool, including reads that others started through filePool(), are done
    // before the members they could rely on are destroyed.
    waitForBackgroundWork();
}

void CardContentLoader::waitForBackgroundWork()
{
    m_cpuPool.waitForDone();
    m_filePool.waitForDone();
}

CardContentLoader::Classification CardContentLoader::classify(const QString &content,
                                                              const QString &preview)
{
    Classification out;
    out.isMarkdown = ContentRecognition::markdownHeuristic(content);
    // Markdown wins: a text that passes both tests counts as Markdown and gets no colouring.
    out.isCode = !out.isMarkdown && ContentRecognition::codeHeuristic(content);
    // The ranges are worked out on the preview, while the tests above and the count below look at
    // the content.
    if (out.isCode)
        out.ranges = CodeHighlighter::highlight(preview);
    // Lines are line feeds plus one: "a\n\nb" has two feeds and gives 3, and a feed at the very
    // end adds an empty last line. Other texts are counted in graphemes, so a character built from
    // several code points counts once.
    out.count = out.isMarkdown || out.isCode ? content.count(u'\n') + 1
                                             : TextUtils::graphemeCount(content);
    return out;
}

QString CardContentLoader::footerText(const Classification &found)
{
    const QString n = QString::number(found.count);
    if (found.isMarkdown)
        return L10n::text({ .en = u"%1 lines of Markdown", .zh = u"%1 行 Markdown" }).arg(n);
    if (found.isCode)
        return L10n::text({ .en = u"%1 lines of code", .zh = u"%1 行程式碼" }).arg(n);
    return L10n::text({ .en = u"%1 characters", .zh = u"%1 字元" }).arg(n);
}

namespace {

bool readsTexts(const ClipboardItem &held)
{
    return held.type == ItemType::text && held.contentIsHead;
}

// What was read is whole when it stops short of the bound by more than a character's bytes.
void noteWhetherCut(ClipboardItem &item, qsizetype maxBytes)
{
    // A UTF-8 character takes up to 4 bytes, so a read that stops at a character's edge may end a
    // little short of the bound. With a bound of 4100, 4097 bytes or more count as cut and 4096 as
    // whole, which is just the size fitsAtOnce() still accepts.
    item.contentIsHead = item.content.utf8Bytes().size() > maxBytes - 4;
}

} // namespace

std::optional<ClipboardItem> CardContentLoader::lookedAt(const ClipboardItem &held,
                                                         qsizetype maxBytes) const
{
    return lookedAt(QList<ClipboardItem> { held }, maxBytes).first();
}

QList<std::optional<ClipboardItem>> CardContentLoader::lookedAt(const QList<ClipboardItem> &held,
                                                                qsizetype maxBytes) const
{
    // Starts as a copy of the held items, so those that need no reading are already in place and
    // every entry has a value until the loop below replaces it.
    QList<std::optional<ClipboardItem>> looked(held.cbegin(), held.cend());
    if (!m_readText)
        return looked;
    // Keeps the order of `held`, since the answers are matched to their items by position alone.
    QList<ClipboardItem> cut;
    for (const ClipboardItem &item : held) {
        if (readsTexts(item))
            cut.append(item);
    }
    if (cut.isEmpty())
        return looked;
    const QList<std::optional<ClipboardItem>> read = m_readText(cut, maxBytes);
    qsizetype next = 0;
    for (std::optional<ClipboardItem> &item : looked) {
        if (!readsTexts(*item))
            continue;
        // `next` counts cut items, not list positions. For a cut A, a file B and a cut C, the
        // reader answers two items: A takes index 0, B is passed over, C takes index 1. If the
        // answer is shorter than asked, the items left over become none.
        item = next < read.size() ? read.at(next) : std::nullopt;
        ++next;
        if (item)
            noteWhetherCut(*item, maxBytes);
    }
    return looked;
}

Apply CardContentLoader::knownAtOnce(const ClipboardItem &held) const
{
    // Enough of a cut text to tell whether it is short enough for the spot.
    const std::optional<ClipboardItem> item = lookedAt(held, classifiedAtOnceBytes + 4);
    return item ? knownAtOnceOf(held, *item) : Apply(CardLoaderScheduler::Unread());
}

QList<Apply> CardContentLoader::knownAtOnce(const QList<ClipboardItem> &held) const
{
    const QList<std::optional<ClipboardItem>> items = lookedAt(held, classifiedAtOnceBytes + 4);
    QList<Apply> applies;
    applies.reserve(held.size());
    for (qsizetype i = 0; i < held.size(); ++i) {
        const std::optional<ClipboardItem> &item = items.at(i);
        applies.append(item ? knownAtOnceOf(held.at(i), *item)
                            : Apply(CardLoaderScheduler::Unread()));
    }
    return applies;
}

Apply CardContentLoader::knownAtOnceOf(const ClipboardItem &held, const ClipboardItem &item) const
{
    // Judged on the text as read, not as held: the colour is parsed from the preview, which a cut
    // item may lack.
    const TextKind kind = textKind(item, m_colors);
    std::optional<Classification> found;
    QString footer;
    // A longer plain text takes neither branch, so `found` stays empty and the function returned
    // below leaves its footer alone.
    if (kind.classifying && fitsAtOnce(item)) {
        found = classify(item.content.toString(), item.preview.toString());
        footer = musicOrFooter(item, *found);
    } else if (!kind.classifying) {
        footer = ItemCardView::footerMeta(item);
    }
    // What the card shows of a text the list does not hold.
    std::optional<QString> shown;
    if (held.contentIsHead && m_readText)
        shown = item.preview.toString();
    // A text classified on the pool keeps what it showed until its new results replace it
    // together.
    return [chinese = ItemCardView::detectChinese(item), kind, found, footer,
            shown = std::move(shown)](CardViewState &state) {
        state.containsChinese = chinese;
        // Set on each run, so an item the list holds whole clears a text shown earlier from a
        // read.
        state.shownText = shown;
        if (found) {
            applyClassification(state, *found, footer);
            return;
        }
        if (kind.classifying)
            return;
        // Reached by a colour or a rich text. For a rich text that is no colour the swatch is
        // empty, and assigning it clears an old one.
        if (kind.textual) {
            state.isCode = false;
            state.isMarkdown = false;
            state.highlighted.reset();
            state.swatchColor = kind.swatch;
        }
        state.footerText = footer;
    };
}

QFuture<Apply> CardContentLoader::loadContent(const ClipboardItem &item)
{
    const auto promise = std::make_shared<QPromise<Apply>>();
    // The steps below may add results at once, so the promise has to be started first.
    promise->start();
    QFuture<Apply> answer = promise->future();
    const auto steps = std::make_shared<Steps>(promise);

    if (const auto path = item.imagePath(); path && m_thumbnails) {
        // The decode may answer much later, so the service is held weakly and tested when the
        // warm-up runs; a null service is covered by the same test.
        QPointer<QRCodeService> barcodes(m_barcodes);
        const auto warm = [barcodes, path = *path] {
            if (barcodes)
                barcodes->warm(path);
        };
        if (const auto cached = m_thumbnails->cached(*path, ThumbnailService::cardDimension)) {
            promise->addResult([thumb = *cached](CardViewState &state) { state.thumb = thumb; });
            warm();
        } else {
            steps->begin();
            m_thumbnails
                ->decodeTask(*path, ThumbnailService::cardDimension,
                             ThumbnailService::Priority::userInitiated)
                ->whenFinished(this, [promise, steps, warm](const std::optional<QImage> &image) {
                    // A cancelled load adds no result and warms nothing, but its step is still
                    // ended below, or the count would never reach zero.
                    if (!promise->isCanceled()) {
                        promise->addResult([image](CardViewState &state) {
                            // A failed decode clears the thumbnail and sets the flag; a good one
                            // replaces the thumbnail and clears the flag.
                            state.thumb = image.value_or(QImage());
                            state.thumbLoadFailed = !image;
                        });
                        warm();
                    }
                    steps->end();
                });
        }
    }

    // A short text was classified with what is known at once; only a longer one is looked at
    // here, as much of it as a card looks at, and so is its script when the list holds only its
    // start.
    if (item.type == ItemType::text && !fitsAtOnce(item) && textKind(item, m_colors).classifying) {
        // A text that cannot be read is classified once it can: its card is prepared again.
        const std::optional<ClipboardItem> looked = lookedAt(item, HeldContent::lookedAtBytes);
        const ClipboardItem text = looked.value_or(ClipboardItem());
        // A cut item may prove short once read: a text of 300 bytes was already classified by
        // knownAtOnce(), so the pool is not used for it.
        if (looked && !fitsAtOnce(text)) {
            steps->begin();
            // Worked out here, before the task starts, and carried to the continuation; when
            // empty, the footer is the count instead.
            const QString music
                = ItemCardView::isMusic(text) ? ItemCardView::musicMeta(text) : QString();
            const bool cut = item.contentIsHead;
            QtConcurrent::run(&m_cpuPool,
                              [text] {
                                  return std::pair(classify(text.content, text.preview),
                                                   ItemCardView::detectChinese(text));
                              })
                .then(this,
                      [promise, steps, music, cut](const std::pair<Classification, bool> &found) {
                          if (!promise->isCanceled()) {
                              promise->addResult([found = found.first, chinese = found.second, cut,
                                                  footer = music.isEmpty()
                                                      ? footerText(found.first)
                                                      : music](CardViewState &state) {
                                  // For a cut text knownAtOnce() judged the script by a short
                                  // start, so the answer from the longer read replaces it. A text
                                  // held whole was already judged in full.
                                  if (cut)
                                      state.containsChinese = chinese;
                                  applyClassification(state, found, footer);
                              });
                          }
                          steps->end();
                      });
        }
    }

    if (item.type == ItemType::file && !item.imagePath() && m_files) {
        steps->begin();
        m_files->cardLoad(item).then(this, [promise, steps](const QFuture<Apply> &found) {
            // result() is asked for only when there is one; a file load that ended without any
            // adds nothing.
            if (!promise->isCanceled() && found.resultCount() > 0)
                promise->addResult(found.result());
            steps->end();
        });
    }
    // Gives back the load's own step. With a cached thumbnail and nothing else to do, the count
    // goes from 1 to 0 here and the future is finished before it is returned.
    steps->end();
    return answer;
}

QFuture<Apply> CardContentLoader::checkFiles(const ClipboardItem &item)
{
    const QStringList paths = item.localFilePaths();
    // With no local files there is nothing to test: the answer is an empty function, and the
    // card's missing mark is not touched.
    if (paths.isEmpty())
        return QtFuture::makeReadyFuture(Apply {});
    // The task takes a copy of the paths and nothing of the loader or the item, so it may run
    // while either changes.
    return QtConcurrent::run(&m_filePool, [paths]() -> Apply {
        QSet<QString> present;
        bool missing = false;
        for (const QString &path : paths) {
            if (QFileInfo::exists(path))
                present.insert(path);
            else
                missing = true;
        }
        // A file list's rows are struck through by their own flags: surveyed again with the
        // card's footer, so that files that came back lose the mark while the panel shows.
        return [missing, present](CardViewState &state) {
            // One lost file is enough: with A present and B gone the card is marked missing, while
            // of the rows below A keeps its flag and B loses it.
            state.fileMissing = missing;
            if (state.fileBody.multiRows) {
                for (FileCardBody::MultiFileRow &row : *state.fileBody.multiRows)
                    row.exists = present.contains(row.id);
            }
        };
    });
}

} // namespace mopsel
