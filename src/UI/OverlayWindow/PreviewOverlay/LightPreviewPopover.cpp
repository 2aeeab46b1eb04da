// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/PreviewOverlay/LightPreviewPopover.h"

#include <algorithm>
#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextOption>
#include <QVBoxLayout>
#include <QtConcurrent>

#include "Core/Content/ColorText.h"
#include "Core/Localization/L10n.h"
#include "Core/Model/TextUtils.h"
#include "Core/Recognition/ContentRecognition.h"
#include "Core/Support/Logging.h"
#include "Services/Highlighting/CodeHighlighter.h"
#include "Services/Images/ImageFileReader.h"
#include "UI/OverlayWindow/FilePreviews/ReadOnlyTextView.h"
#include "UI/OverlayWindow/MediaPreviews/AnimatedImageView.h"
#include "UI/OverlayWindow/PreviewClipboard.h"
#include "UI/OverlayWindow/PreviewOverlay/PreviewMemos.h"
#include "UI/OverlayWindow/PreviewScrollBars.h"
#include "UI/OverlayWindow/PreviewWorkers.h"
#include "UI/OverlayWindow/RichPreviews/JSONTreeView.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Fonts.h"
#include "UI/Shared/Symbols.h"

namespace mopsel {

namespace {

// Picks, sizes and fills the body that one item's popover shows. The constructor fixes the
// widget's size once, starts what has to be worked out on the pool, then shows a first body from
// what is already known. When a pool job ends, its watcher's handler stores the result in members
// on the GUI thread and, if it changes the picture, calls showBody() again, which reads those
// members to choose the next body. The pool closures hold copies of what they need and not the
// popover itself. As the size is set before any analysis has ended, contentSize() makes its own
// guess at colour, JSON or code, and its rules have to stay in step with analyse() and the body
// builders.
constexpr qreal kPopoverCaptionSize = 10;
constexpr int kPopoverSymbolSize = 10;
// Vertical gap between the text and the overflow note, in the stack that plainTextBody() lays out.
constexpr int kStackSpacing = 12;
constexpr int kNoteSpacing = 5;
// A text this long in UTF-8, or this many characters, is never measured as a colour.
constexpr qsizetype kColorMaxBytes = 256;
constexpr qsizetype kColorMaxCharacters = 64;
// Characters of the text that go into the size memo's key, after its UTF-8 length.
constexpr qsizetype kKeyCharacters = 64;

// Judges by the first character that is neither space nor line break: "  [1, 2]" passes, "\"abc\""
// does not, and an empty or blank text gives false. Nothing is parsed, so a text such as "[note]
// call back" also gets the JSON size, whatever analyse() finds later.
bool looksLikeJSON(QStringView text)
{
    for (const QChar c : text) {
        if (c.isSpace() || TextUtils::isLineBreak(c.unicode()))
            continue;
        return c == u'{' || c == u'[';
    }
    return false;
}

// The text's view: selectable with the mouse, read-only, as tall as its text. Its menu copies
// the selection as plain text through the previews' clipboard (Ctrl+C is the panel's key).
class PopoverTextView final : public QWidget
{
public:
    // Formats the document in full before the view gets it. With `code` set, the text shown is the
    // one stored in it and `text` is not used, so the highlight ranges and the characters come
    // from the same sample.
    PopoverTextView(const QString &text, const std::optional<PreviewOverlay::CodeDisplay> &code,
                    PreviewClipboard &clipboard, QWidget *parent)
        : QWidget(parent)
        , m_clipboard(clipboard)
    {
        const bool isCode = code.has_value();
        std::unique_ptr<QTextDocument> document = ReadOnlyTextView::newDocument();
        const QFont font = isCode ? Fonts::monospaced(LightPreviewPopover::kCodePixelSize)
                                  : Fonts::system(LightPreviewPopover::kTextPixelSize);
        document->setDefaultFont(font);
        // The text is inserted once and never edited, so no undo step needs to be kept for it.
        document->setUndoRedoEnabled(false);
        QTextBlockFormat spacing;
        spacing.setLineHeight(isCode ? LightPreviewPopover::kCodeLineSpacing
                                     : LightPreviewPopover::kTextLineSpacing,
                              QTextBlockFormat::LineDistanceHeight);
        QTextCursor cursor(document.get());
        // Set before the text goes in: each line break in the inserted text starts a block that
        // takes over the format of the current one. Set afterwards, the spacing would reach only
        // the cursor's own block.
        cursor.setBlockFormat(spacing);
        // Inserted as plain text: markup in it is shown, never applied.
        cursor.insertText(isCode ? code->text : text);
        if (isCode && !code->highlights.isEmpty()) {
            // The ranges are positions in the code's text, so they can be applied only once that
            // text is in the document.
            CodeHighlighter::applyRanges(*document, code->highlights,
                                         DynamicColors::appearanceOf(*this));
        }
        // Code keeps its lines as written: a wrapped line reads as two. The view is as wide as
        // the longest line and the popover's scroll area scrolls sideways to it.
        int codeWidth = 0;
        if (isCode) {
            QTextOption option = document->defaultTextOption();
            option.setWrapMode(QTextOption::NoWrap);
            document->setDefaultTextOption(option);
            // Rounded up, so a longest line of 300.2 gets 301 and does not lose its last fraction
            // of a pixel.
            codeWidth = int(std::ceil(document->idealWidth()));
        }
        // The document is handed over here; whatever is read from it through `document`, such as
        // the code's width, has to be read earlier.
        m_view = new ReadOnlyTextView(std::move(document), this);
        if (isCode) {
            m_view->setLineWrapMode(QTextEdit::NoWrap);
            // The scroll area resizes its content to the viewport but not below the minimum width.
            // This minimum is what makes long code lines scroll sideways instead of being cut off.
            m_view->setMinimumWidth(codeWidth);
        }
        m_view->setObjectName(QStringLiteral("lightPreviewText"));
        m_view->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Selecting with the mouse leaves the keyboard focus where it was.
        m_view->setFocusPolicy(Qt::NoFocus);
        // Turns off the text view's built-in menu and sends the request to showMenu() instead. The
        // position arrives in the view's coordinates, hence the mapping to global ones.
        m_view->setContextMenuPolicy(Qt::CustomContextMenu);
        m_view->setFont(font);
        connect(m_view, &QWidget::customContextMenuRequested, this,
                [this](const QPoint &at) { showMenu(m_view->mapToGlobal(at)); });
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_view);
        setObjectName(isCode ? QStringLiteral("lightPreviewCode")
                             : QStringLiteral("lightPreviewPlain"));
    }

    ReadOnlyTextView *view() const { return m_view; }

private:
    // Takes the selection when the menu opens, so the copy action writes that text even if the
    // selection changes while the menu is up.
    void showMenu(const QPoint &globalPos)
    {
        // Goes through the fragment because QTextCursor::selectedText() would return paragraph
        // separators (U+2029) where the plain text has line feeds.
        const QString selected = m_view->textCursor().selection().toPlainText();
        auto *menu = new QMenu(this);
        // popup() returns at once, so the menu lives on the heap and deletes itself on closing. As
        // a child of this widget it also goes when showBody() replaces the body, and its action
        // cannot outlive `m_clipboard`'s holder.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        QAction *copy = menu->addAction(L10n::text({ .en = u"Copy", .zh = u"複製" }), menu,
                                        [this, selected] { m_clipboard.writeText(selected); });
        copy->setEnabled(!selected.isEmpty());
        menu->popup(globalPos);
    }

    // Held by reference, so the clipboard has to outlive this view.
    PreviewClipboard &m_clipboard;
    ReadOnlyTextView *m_view = nullptr;
};

// The decoded picture, scaled to fit the frame with its shape kept.
class FittedImage final : public QWidget
{
public:
    FittedImage(QImage image, QWidget *parent)
        : QWidget(parent)
        , m_image(std::move(image))
    {
        setObjectName(QStringLiteral("lightPreviewImage"));
    }

protected:
    // Works in device-independent units. A picture of 800 x 600 pixels at ratio 2 counts as 400 x
    // 300; in a widget of 380 x 380 it is drawn at 380 x 285, 47.5 below the top. A picture
    // smaller than the widget is scaled up the same way.
    void paintEvent(QPaintEvent *) override
    {
        if (m_image.isNull())
            return;
        QSizeF shown = m_image.deviceIndependentSize();
        shown.scale(size(), Qt::KeepAspectRatio);
        const QRectF target(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2),
                            shown);
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, m_image);
    }

private:
    QImage m_image;
};

} // namespace

// Keeps its own copies of the item and the services. The order matters: size, layout, watcher
// connections, then the load and the first body.
LightPreviewPopover::LightPreviewPopover(const ClipboardItem &item, const PreviewServices &services,
                                         QWidget *parent)
    : QWidget(parent)
    , m_item(item)
    , m_services(services)
{
    setObjectName(QStringLiteral("lightPreviewPopover"));
    setFocusPolicy(Qt::NoFocus);
    // A text is never asked for an image size. An item of another type without one is handled as
    // text from here on, since `m_lightImageSize` alone decides between the two cases.
    if (item.type != ItemType::text)
        m_lightImageSize = PreviewOverlay::lightImageSize(item, services);
    if (m_lightImageSize) {
        // A light size of 200.4 x 100 gives 201 + 20 by 100 + 20, so 221 x 120, and the layout's
        // margins leave the picture its full frame.
        m_size = QSize(int(std::ceil(m_lightImageSize->width())) + 2 * kImagePadding,
                       int(std::ceil(m_lightImageSize->height())) + 2 * kImagePadding);
    } else {
        m_size = contentSize(item.content, services.memos);
    }
    setFixedSize(m_size);
    m_layout = new QVBoxLayout(this);
    if (m_lightImageSize)
        m_layout->setContentsMargins(kImagePadding, kImagePadding, kImagePadding, kImagePadding);
    else
        m_layout->setContentsMargins(0, 0, 0, 0);

    // Connected before startLoad() sets a future, so that a job ending quickly is not missed.
    connect(&m_imageWatcher, &QFutureWatcher<std::optional<QImage>>::finished, this, [this] {
        // Cleared before contentChanged() goes out, so a listener that asks isLoading() gets
        // false.
        m_loading = false;
        // A future can finish without a result, for instance when it was cancelled; result() would
        // then have nothing to return.
        if (m_imageWatcher.future().resultCount() == 0)
            return;
        // An undecodable file keeps the busy bar.
        if (std::optional<QImage> image = m_imageWatcher.result()) {
            m_image = std::move(image);
            showBody();
            Q_EMIT contentChanged();
        }
    });
    connect(&m_textWatcher, &QFutureWatcher<TextResult>::finished, this, [this] {
        m_loading = false;
        if (m_textWatcher.future().resultCount() == 0)
            return;
        TextResult result = m_textWatcher.result();
        // All three members are set before showBody(), which chooses the body, the scroll bar
        // policy and the note from them.
        m_jsonRoot = std::move(result.jsonRoot);
        m_codeDisplay = std::move(result.codeDisplay);
        m_overflowCount = result.overflowCount;
        // For a session's log and the program tests: the note counts the whole text.
        if (m_overflowCount > 0)
            qCInfo(lcUi).noquote()
                << QStringLiteral("light preview leaves out %1 characters").arg(m_overflowCount);
        // A plain text without a note keeps the view it has.
        if (m_jsonRoot || m_codeDisplay || m_overflowCount > 0) {
            showBody();
            Q_EMIT contentChanged();
        }
    });

    // Has to come before showBody(): a colour is recognised inside startLoad(), without the pool.
    // In the other order the colour would appear as plain text, and no later result would rebuild
    // the body.
    startLoad();
    showBody();
}

// The watchers go with the popover; what the pool still does for it is dropped.
LightPreviewPopover::~LightPreviewPopover() = default;

// Asks the memo twice before measuring: first by the text's address and length, which costs
// nothing, then by a key of byte length and first characters, such as "5|hello" for "hello".
QSize LightPreviewPopover::contentSize(const QString &text, PreviewMemos &memos)
{
    std::optional<PreviewMemos::LightSize> &memo = memos.lightSizeCache;
    // The memo's own reference keeps its text from changing in place, so the same characters at
    // the same address are the same text.
    if (memo && memo->text.constData() == text.constData() && memo->text.size() == text.size())
        return memo->size;
    // Counted, not converted: the key is formed on every ask.
    const QString key = QString::number(TextUtils::utf8Length(text)) + u'|'
        + TextUtils::graphemePrefix(text, kKeyCharacters);
    if (memo && memo->key == key) {
        // Keeps the text just asked about, so the next ask with the same string is answered by the
        // address test without forming a key.
        memo->text = text;
        return memo->size;
    }
    const QSize size = computeContentSize(text);
    // Counts real measurements only; answers from the memo leave it unchanged.
    ++memos.lightSizeMeasurements;
    memo = PreviewMemos::LightSize { key, size, text };
    return size;
}

// Tries the cheap answers first, a colour and then the look of JSON, both with a fixed size. Only
// then is the text laid out in a scratch document with the fonts and line spacing that
// PopoverTextView uses; if the two drift apart, the popover no longer fits its text.
QSize LightPreviewPopover::computeContentSize(const QString &text)
{
    // Both limits are inclusive, and they are tested before the parser runs, so a long text never
    // reaches it.
    if (TextUtils::utf8Length(text) <= kColorMaxBytes
        && TextUtils::graphemeCount(text) <= kColorMaxCharacters && ColorText::parse(text))
        return kChipOrJSONSize;
    if (looksLikeJSON(text))
        return kChipOrJSONSize;

    // The offset is an index into the string, not a count of characters, which is why it is
    // compared with size() and passed to left().
    const qsizetype cut = TextUtils::graphemeOffset(text, kMeasuredCharacters);
    const bool wasCut = cut < text.size();
    // Code is shown in its own font with its lines unbroken (the first 3000 characters), so it is
    // measured that way: the popover then holds its longest line, where the text's measure
    // would leave it scrolling sideways.
    const qsizetype shownCut = TextUtils::graphemeOffset(text, kShownCharacters);
    const QString shown = shownCut < text.size() ? text.left(shownCut) : text;
    // Judged on the same first characters as in analyse() and analyseStart(), so that the size and
    // the body agree on what is code.
    const bool isCode = ContentRecognition::codeHeuristic(shown);
    QTextDocument document;
    document.setUndoRedoEnabled(false);
    // A text document has a margin of its own by default; the room around the text is added below
    // as `inset`, and would otherwise be counted on top of it.
    document.setDocumentMargin(0);
    document.setDefaultFont(isCode ? Fonts::monospaced(kCodePixelSize)
                                   : Fonts::system(kTextPixelSize));
    QTextBlockFormat spacing;
    spacing.setLineHeight(isCode ? kCodeLineSpacing : kTextLineSpacing,
                          QTextBlockFormat::LineDistanceHeight);
    QTextCursor cursor(&document);
    cursor.setBlockFormat(spacing);
    // Code is measured on the characters that will be shown, other text on the larger measured
    // part.
    cursor.insertText(isCode ? shown : wasCut ? text.left(cut) : text);
    if (isCode) {
        QTextOption noWrap = document.defaultTextOption();
        noWrap.setWrapMode(QTextOption::NoWrap);
        document.setDefaultTextOption(noWrap);
    }

    const int inset = 2 * kTextInset;
    if (isCode) {
        // A scroll bar takes its room beside or under the lines, not from them.
        const int bar = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        const int ideal = int(std::ceil(document.idealWidth())) + inset;
        const int high = int(std::ceil(document.documentLayout()->documentSize().height())) + inset;
        const bool tall = high > kMaximumTextSize.height();
        const int width = std::clamp(ideal + (tall ? bar : 0), kMinimumTextSize.width(),
                                     kMaximumTextSize.width());
        const bool wide = ideal + (tall ? bar : 0) > width;
        return { width, std::clamp(high + (wide ? bar : 0), kMinimumTextSize.height(),
                                   kMaximumTextSize.height()) };
    }
    // With no text width set yet, the ideal width is that of the longest unwrapped line. A short
    // line is raised to 260 and a very long one held to 620.
    const int width = std::clamp(int(std::ceil(document.idealWidth())) + inset,
                                 kMinimumTextSize.width(), kMaximumTextSize.width());
    // A text longer than the measured part takes the full height, which saves laying it out a
    // second time.
    if (wasCut)
        return { width, kMaximumTextSize.height() };
    // Wraps the text to the room it will really have, 620 - 28 = 592 at the widest, and only then
    // reads the height.
    document.setTextWidth(width - inset);
    const qreal laidOut = document.documentLayout()->documentSize().height();
    const int height = std::clamp(int(std::ceil(laidOut)) + inset, kMinimumTextSize.height(),
                                  kMaximumTextSize.height());
    return { width, height };
}

QString LightPreviewPopover::clipped(const QString &text)
{
    const qsizetype cut = TextUtils::graphemeOffset(text, kShownCharacters);
    return cut < text.size() ? text.left(cut) : text;
}

QString LightPreviewPopover::overflowText(qsizetype count)
{
    const QString number = QString::number(count);
    return L10n::text({ .en = u"…%1 more characters · press Ctrl+E to see all",
                        .zh = u"…還有 %1 個字 · 按 Ctrl+E 看全部" })
        .arg(number);
}

// Runs on the pool and touches no member of a popover. JSON is tried first and on the whole text;
// when it parses, the result has neither code nor an overflow count, since the tree stands for
// everything. Otherwise a text of 5000 characters gives a count of 2000.
LightPreviewPopover::TextResult LightPreviewPopover::analyse(const QString &content)
{
    TextResult result;
    if (JSONNode::Ptr root = JSONNode::parse(content)) {
        result.jsonRoot = std::move(root);
        return result;
    }
    const qsizetype cut = TextUtils::graphemeOffset(content, kShownCharacters);
    // The characters are counted only when something was cut, so a short text is spared the pass.
    if (cut < content.size())
        result.overflowCount
            = std::max<qsizetype>(0, TextUtils::graphemeCount(content) - kShownCharacters);
    const QString sample = cut < content.size() ? content.left(cut) : content;
    if (ContentRecognition::codeHeuristic(sample))
        result.codeDisplay
            = PreviewOverlay::CodeDisplay { sample, CodeHighlighter::highlight(sample) };
    return result;
}

// Counts in Unicode scalar values, not graphemes, because that is the unit of `wholeCharacters`.
// What is subtracted is therefore the sample's own scalar count, which can exceed 3000 when
// characters are built from several scalars. With 1,000,000 in the whole and 3000 in the sample
// the note says 997000.
LightPreviewPopover::TextResult
LightPreviewPopover::analyseStart(const QString &start, std::optional<qsizetype> wholeCharacters)
{
    const auto scalars = [](QStringView text) {
        // Skipping low surrogates counts a surrogate pair once: a letter followed by an emoji
        // outside the basic plane is three QChars but two scalars.
        return std::count_if(text.begin(), text.end(), [](QChar c) { return !c.isLowSurrogate(); });
    };
    TextResult result;
    const qsizetype cut = TextUtils::graphemeOffset(start, kShownCharacters);
    const QString sample = start.left(cut);
    // Held at zero, so a stored count smaller than the sample's cannot give a negative note.
    result.overflowCount
        = std::max<qsizetype>(0, wholeCharacters.value_or(scalars(start)) - scalars(sample));
    if (ContentRecognition::codeHeuristic(sample))
        result.codeDisplay
            = PreviewOverlay::CodeDisplay { sample, CodeHighlighter::highlight(sample) };
    return result;
}

// Starts at most one pool job. A GIF and a colour need none: the first is played by its own view,
// the second is recognised here, and `m_loading` stays false for both.
void LightPreviewPopover::startLoad()
{
    if (m_lightImageSize) {
        const std::optional<QString> path = m_item.imagePath();
        if (!path || QFileInfo(*path).suffix().toLower() == u"gif")
            return;
        m_loading = true;
        const qreal ratio = devicePixelRatioF();
        // The longer side in device pixels: a light size of 300 x 200 at ratio 1.5 asks for at
        // most 450, so a large photo is not kept at full resolution for a small frame.
        const int side = int(
            std::ceil(std::max(m_lightImageSize->width(), m_lightImageSize->height()) * ratio));
        m_imageWatcher.setFuture(QtConcurrent::run(
            &m_services.workers.pool(),
            [path = *path, side, ratio,
             before = m_services.beforeImageDecode]() -> std::optional<QImage> {
                // An optional hook that runs on the pool's thread, not the GUI thread, right
                // before the decoding. The text jobs below have one of their own.
                if (before)
                    before();
                auto decoded
                    = ImageFileReader::decodeFile(path, { .maxPixelSide = side, .maxPixels = 0 });
                if (!decoded)
                    return std::nullopt;
                QImage image = std::move(decoded).value();
                // Marks the pixels with the screen's ratio, so that FittedImage reads 450 pixels
                // at 1.5 as 300 units.
                image.setDevicePixelRatio(ratio);
                return image;
            }));
        return;
    }
    m_colorChip = ColorText::parse(m_item.content.toString());
    if (m_colorChip)
        return;
    m_loading = true;
    // Only the start of this text is at hand, so the job takes the whole item, which the counting
    // function needs, and calls that function on the pool. Without such a function the start's own
    // length is used.
    if (m_item.contentIsHead) {
        m_textWatcher.setFuture(QtConcurrent::run(
            &m_services.workers.pool(),
            [item = m_item, count = m_services.storedCharacters,
             before = m_services.beforeTextAnalysis] {
                if (before)
                    before();
                return analyseStart(item.content, count ? count(item) : std::nullopt);
            }));
        return;
    }
    m_textWatcher.setFuture(
        QtConcurrent::run(&m_services.workers.pool(),
                          [content = m_item.content, before = m_services.beforeTextAnalysis] {
                              if (before)
                                  before();
                              return analyse(content);
                          }));
}

// Swaps the body for the one the members now call for. It is called once from the constructor and
// again from the watchers' handlers.
void LightPreviewPopover::showBody()
{
    if (m_bodyWidget) {
        m_layout->removeWidget(m_bodyWidget);
        // deleteLater() acts only when control is back in the event loop; until then the old body
        // has to be hidden, or it would lie beside the new one.
        m_bodyWidget->hide();
        m_bodyWidget->deleteLater();
        // The note belongs to the old body and goes with it. plainTextBody() sets the pointer
        // again if the new body has one.
        m_overflowNote = nullptr;
    }
    m_bodyWidget = m_lightImageSize ? imageBody() : textBody();
    m_layout->addWidget(m_bodyWidget);
    m_bodyWidget->show();
}

// Sets `m_body` together with the widget it returns, as textBody() does, so the two stay in step.
// The GIF test has to match the one in startLoad(), which starts no decoding for such a file.
QWidget *LightPreviewPopover::imageBody()
{
    const std::optional<QString> path = m_item.imagePath();
    if (path && QFileInfo(*path).suffix().toLower() == u"gif") {
        m_body = Body::animatedImage;
        auto *view = new AnimatedImageView(*path, this);
        view->setObjectName(QStringLiteral("lightPreviewAnimation"));
        return view;
    }
    if (m_image) {
        m_body = Body::image;
        return new FittedImage(*m_image, this);
    }
    m_body = Body::spinner;
    auto *holder = new QWidget(this);
    auto *centre = new QVBoxLayout(holder);
    auto *busy = new QProgressBar(holder);
    busy->setObjectName(QStringLiteral("lightPreviewSpinner"));
    // An empty range from 0 to 0 makes the bar show activity without a percentage.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedWidth(60);
    busy->setMaximumHeight(6);
    centre->addWidget(busy, 0, Qt::AlignCenter);
    return holder;
}

// A colour goes before JSON, and JSON before text. Code has no body kind of its own: it is
// reported as Body::text and differs by `m_codeDisplay`.
QWidget *LightPreviewPopover::textBody()
{
    if (m_colorChip) {
        m_body = Body::colorChip;
        return new ColorChipPreview(*m_colorChip, m_item.content, m_services.clipboard, this);
    }
    if (m_jsonRoot) {
        m_body = Body::jsonTree;
        return new JSONTreeView(m_jsonRoot, m_services.clipboard, this);
    }
    m_body = Body::text;
    return plainTextBody();
}

// Used both before the pool has answered and after. The first time there is neither code nor a
// count, so the text is plain and has no note; a later call adds the highlighting or the note.
QWidget *LightPreviewPopover::plainTextBody()
{
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("lightPreviewScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the stack fill the viewport and the text wrap to its width.
    scroll->setWidgetResizable(true);
    // Only code is laid out wider than the popover (its lines are not wrapped).
    scroll->setHorizontalScrollBarPolicy(m_codeDisplay ? Qt::ScrollBarAsNeeded
                                                       : Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setFocusPolicy(Qt::NoFocus);
    PreviewScrollBars::apply(*scroll);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);

    auto *stack = new QWidget(scroll);
    stack->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(stack);
    column->setContentsMargins(kTextInset, kTextInset, kTextInset, kTextInset);
    column->setSpacing(kStackSpacing);
    column->addWidget(
        new PopoverTextView(clipped(m_item.content), m_codeDisplay, m_services.clipboard, stack));
    if (m_overflowCount >= 1) {
        m_overflowNote = makeOverflowNote(stack);
        column->addWidget(m_overflowNote, 0, Qt::AlignLeft);
    }
    // Takes up the spare height, so that a text shorter than the popover stays at the top.
    column->addStretch(1);
    scroll->setWidget(stack);
    // For a session's log and the program tests: a long text read to its end, where the note
    // on what was left out stands.
    QScrollBar *bar = scroll->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, scroll, [bar](int value) {
        // Without the test for a value above 0, a bar whose maximum is 0 would count as scrolled
        // to its end.
        if (value > 0 && value == bar->maximum())
            qCInfo(lcUi, "light preview text scrolled to its end");
    });
    return scroll;
}

QWidget *LightPreviewPopover::makeOverflowNote(QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("lightPreviewOverflow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kNoteSpacing);
    // Resolved once against the parent widget and used for both the symbol and the words, so they
    // have the same shade.
    const QColor ink = DynamicColors::resolved(DynamicColors::secondaryText(), *parent);
    auto *symbol = new QLabel(row);
    // Drawn for the screen's pixel ratio, so the small symbol stays sharp on a scaled display.
    symbol->setPixmap(Symbols::pixmap(u"text.append", kPopoverSymbolSize, ink, devicePixelRatioF()));
    auto *text = new QLabel(overflowText(m_overflowCount), row);
    text->setObjectName(QStringLiteral("lightPreviewOverflowText"));
    text->setTextFormat(Qt::PlainText);
    text->setFont(Fonts::system(kPopoverCaptionSize));
    QPalette colours = text->palette();
    colours.setColor(QPalette::WindowText, ink);
    text->setPalette(colours);
    layout->addWidget(symbol, 0, Qt::AlignVCenter);
    layout->addWidget(text, 0, Qt::AlignVCenter);
    return row;
}

} // namespace mopsel
