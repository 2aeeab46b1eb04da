// SPDX-License-Identifier: GPL-3.0-or-later
// The standard frame (header, divider, content area) and what its content area shows.
#include "UI/OverlayWindow/PreviewOverlay/PreviewOverlay.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "Core/Localization/L10n.h"
#include "Core/Model/Category.h"
#include "Core/Model/Color.h"
#include "UI/OverlayWindow/FilePreviews/MDBlocksView.h"
#include "UI/OverlayWindow/PreviewOverlay/FilePreview.h"
#include "UI/OverlayWindow/PreviewOverlay/RTFDocumentView.h"
#include "UI/OverlayWindow/PreviewScrollBars.h"
#include "UI/OverlayWindow/PreviewWorkers.h"
#include "UI/OverlayWindow/RichPreviews/JSONTreeView.h"
#include "UI/Shared/ChromeGray.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Fonts.h"
#include "UI/Shared/Symbols.h"

namespace mopsel {

namespace {

// Builds the frame for items that no other presentation takes, and swaps its content as background
// results arrive. standardBody lays out the header, the line and an empty area, keeps the area's
// layout in m_contentLayout and calls showContent; the load's handlers call showContent again once
// a result is in. showContent has previewContent pick a widget from the item's type and from the
// results held in m_colorChip, m_jsonRoot and m_mdBlocks, and puts it in place of the old one.
// Until m_contentLayout is set, showContent does nothing. What remains as text goes through
// textView to a view laid out whole or to one filled in pieces.
constexpr int kHeaderPadding = 12;
constexpr int kHeaderSpacing = 8;
constexpr int kOverlayIconSize = 15;
constexpr int kCloseSize = 16;
constexpr qreal kTitleSize = 13;
constexpr qreal kOverlayCaptionSize = 10;
constexpr int kOverlayContentInset = 16;
constexpr qreal kLinkSize = 15;
constexpr qreal kOverlayTextSize = 17;
constexpr qreal kCodeSize = 13;
constexpr int kTextSpacing = 4;
constexpr int kCodeSpacing = 2;

// The frame's divider: one line in the divider tier, following the appearance.
class Divider final : public QWidget
{
public:
    explicit Divider(QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The colour is resolved on every paint rather than stored, so a changed appearance shows
        // with the next repaint.
        painter.fillRect(rect(), DynamicColors::resolved(ChromeGray::divider(), *this));
    }
};

// Shared by both text views, which each pass themselves as view and as self. It must run before
// anything that reads the view's font, since it picks the monospaced or the system font.
void setUpReadOnlyView(QAbstractScrollArea &view, QWidget &self, bool code)
{
    view.setFrameShape(QFrame::NoFrame);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The overlay paints its own rounded, sometimes translucent surface; a filled viewport or view
    // would cover it.
    view.viewport()->setAutoFillBackground(false);
    view.setAutoFillBackground(false);
    PreviewScrollBars::apply(view);
    self.setFont(code ? Fonts::monospaced(kCodeSize) : Fonts::system(kOverlayTextSize));
}

// A text of up to 20,000 characters, plain or as code: laid out whole, with the extra line
// spacing, selectable and read-only.
class ShortTextView final : public QTextEdit
{
public:
    ShortTextView(const QString &text, const std::optional<PreviewOverlay::CodeDisplay> &code,
                  QWidget *parent)
        : QTextEdit(parent)
    {
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setLineWrapMode(QTextEdit::WidgetWidth);
        // Keyboard selection is allowed, which would otherwise draw a caret in a text that cannot
        // be edited.
        setCursorWidth(0);
        setUpReadOnlyView(*this, *this, code.has_value());
        // Takes over the font that setUpReadOnlyView has just set, so this line has to stay below
        // that call.
        document()->setDefaultFont(font());
        document()->setDocumentMargin(kOverlayContentInset);
        QTextBlockFormat spacing;
        spacing.setLineHeight(code ? kCodeSpacing : kTextSpacing,
                              QTextBlockFormat::LineDistanceHeight);
        QTextCursor cursor(document());
        // Set on the still empty document: the blocks that insertText creates at each line feed
        // inherit this format, so one call spaces the whole text.
        cursor.setBlockFormat(spacing);
        // With code present its own text is inserted, not the text argument, because the highlight
        // ranges were computed on code->text and applied to this document.
        cursor.insertText(code ? code->text : text);
        if (code && !code->highlights.isEmpty()) {
            CodeHighlighter::applyRanges(*document(), code->highlights,
                                         DynamicColors::appearanceOf(*this));
        }
        // Inserting at the start can push the view's own cursor to the end of the text. Moving it
        // back makes the view open, and keyboard selection begin, at the first line.
        moveCursor(QTextCursor::Start);
    }
};

// A long text (megabytes): the plain-text layout lays out only what is shown, and the text goes
// in by chunks on later turns of the event loop, so the first lines show at once and no single
// turn holds the window. Its lines keep the font's own spacing. A line is laid out whole, and
// one line of megabytes (minified JSON, base64) takes seconds to lay out, so on screen such a
// line ends after kMaxLineShown characters and an ellipsis.
class LongTextView final : public QPlainTextEdit
{
public:
    // The least a piece holds, in UTF-16 units, unless the text ends sooner; appendChunk extends a
    // piece to the end of its last line.
    static constexpr qsizetype kChunk = 32 * 1024;
    static constexpr qsizetype kMaxLineShown = 10'000;

    // The first piece goes in here, before the view is shown; the later ones need a running event
    // loop.
    LongTextView(const QString &text, bool code, QWidget *parent)
        : QPlainTextEdit(parent)
        , m_text(withShortLines(text))
    {
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        setCursorWidth(0);
        setUpReadOnlyView(*this, *this, code);
        document()->setDocumentMargin(kOverlayContentInset);
        appendChunk();
    }

    bool isComplete() const { return m_next >= m_text.size(); }

    // Returns the text with its overlong lines cut, or the same string when there are none. The
    // ellipsis becomes part of the document, so a selection copied from this view carries the cut
    // line, while the item keeps its full content.
    static QString withShortLines(const QString &text)
    {
        // Gives the index just past the line's feed, or the text's size for a last line without
        // one. It is greater than start for any start inside the text, which is what ends the
        // loops below.
        const auto lineEnd = [&text](qsizetype start) {
            const qsizetype feed = text.indexOf(u'\n', start);
            return feed < 0 ? text.size() : feed + 1;
        };
        bool anyLong = false;
        // A first pass only looks for a long line and stops at the first, so an ordinary text is
        // handed on without building a second string. The extra 1 in the limit leaves room for the
        // feed: 10,000 characters plus a feed count 10,001 and stay whole.
        for (qsizetype start = 0; start < text.size() && !anyLong; start = lineEnd(start))
            anyLong = lineEnd(start) - start > kMaxLineShown + 1;
        if (!anyLong)
            return text;
        QString shown;
        shown.reserve(text.size());
        for (qsizetype start = 0; start < text.size();) {
            const qsizetype end = lineEnd(start);
            if (end - start <= kMaxLineShown + 1) {
                shown += QStringView(text).sliced(start, end - start);
            } else {
                // A line of 25,000 characters and a feed keeps its first 10,000, then gets the
                // ellipsis and its feed, 10,002 in all. If the cut would fall inside a surrogate
                // pair it moves one on, so no half character is shown. That index is still inside
                // the line, which has at least 10,002 units here.
                qsizetype cut = start + kMaxLineShown;
                if (text.at(cut).isLowSurrogate())
                    ++cut;
                shown += QStringView(text).sliced(start, cut - start);
                shown += u'…';
                // The feed was cut off with the rest of the line; without putting it back the next
                // line would join this one.
                if (text.at(end - 1) == u'\n')
                    shown += u'\n';
            }
            start = end;
        }
        return shown;
    }

private:
    // Inserts the next piece at the document's end and queues itself until the text is used up.
    // With m_next at 0 and the first feed past the mark at index 33,000, the piece is the first
    // 33,001 characters. As withShortLines has already cut the lines, running on to the next feed
    // adds only a little over 10,000.
    void appendChunk()
    {
        // Pieces end after a line feed: a line given in pieces would be laid out again with each
        // of them, which for one line of megabytes (minified JSON) adds up to seconds.
        qsizetype end = std::min(m_text.size(), m_next + kChunk);
        if (end < m_text.size()) {
            // The search starts at the piece's last character, so a piece that already ends in a
            // feed is not stretched by another line.
            const qsizetype lineEnd = m_text.indexOf(u'\n', end - 1);
            end = lineEnd < 0 ? m_text.size() : lineEnd + 1;
        }
        QTextCursor cursor(document());
        // A separate cursor does the inserting, so the view is not scrolled to the end with each
        // piece.
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QStringView(m_text).sliced(m_next, end - m_next).toString());
        m_next = end;
        // A zero timer lets the event loop handle input and painting between pieces. With the view
        // as its context object, the call is dropped if the view is destroyed first.
        if (!isComplete())
            QTimer::singleShot(0, this, [this] { appendChunk(); });
    }

    // The shortened text, not the original; m_next counts in it.
    QString m_text;
    // Index of the first character not yet inserted. It stands at 0, just after a line feed or at
    // the end of m_text, so the pieces join without a gap or overlap.
    qsizetype m_next = 0;
};

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Item content is never read as rich text: "<img src=…>" would load files.
    label->setTextFormat(Qt::PlainText);
    // Set after the format, so the label never has a moment in which it guesses the format from
    // the content.
    label->setText(text);
    return label;
}

// Formats seconds since the epoch, fractions included, as local time: 1.5 becomes 1500 ms. The
// locale is named explicitly so that month names and the AM/PM marks match the app's language and
// not the system's.
QString captureTime(double createdAt)
{
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(qint64(createdAt * 1000.0));
    if (L10n::language() == L10n::Language::en)
        return QLocale(QLocale::English, QLocale::UnitedStates)
            .toString(time, QStringLiteral("MMM d, h:mm AP"));
    return QLocale(QLocale::Chinese, QLocale::Taiwan)
        .toString(time, QStringLiteral("M月d日 APh:mm"));
}

} // namespace

QToolButton *PreviewOverlay::closeButton(const QColor &tint, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("previewClose"));
    button->setAutoRaise(true);
    // A click must not take the keyboard focus away from the content, such as a text with a
    // selection.
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(QSize(kCloseSize, kCloseSize));
    button->setIcon(
        QIcon(Symbols::pixmap(u"xmark.circle.fill", kCloseSize, tint, devicePixelRatioF())));
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    connect(button, &QToolButton::clicked, this, &PreviewOverlay::close);
    return button;
}

QWidget *PreviewOverlay::divider(QWidget *parent)
{
    return new Divider(parent);
}

// Called by reroute, which has already deleted the former presentation and cleared the content
// pointers. The returned frame is added to the overlay's layout there.
QWidget *PreviewOverlay::standardBody()
{
    auto *frame = new QWidget(this);
    frame->setObjectName(QStringLiteral("standardFrame"));
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(frame);
    header->setObjectName(QStringLiteral("previewHeader"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(kHeaderPadding, kHeaderPadding, kHeaderPadding, kHeaderPadding);
    row->setSpacing(kHeaderSpacing);

    const QStringView symbol = typeSymbol(m_item.type);
    // A palette entry that cannot be read as a colour falls back to a fixed blue, so the icon
    // always has a tint.
    const QColor tint
        = Color::fromHex(Category::palette().at(size_t(typePaletteIndex(m_item.type))))
              .value_or(QColor(0x00, 0x7a, 0xff));
    auto *iconLabel = new QLabel(header);
    iconLabel->setObjectName(QStringLiteral("typeIcon"));
    iconLabel->setProperty("symbol", symbol.toString());
    iconLabel->setProperty("tint", tint);
    iconLabel->setPixmap(Symbols::pixmap(symbol, kOverlayIconSize, tint, devicePixelRatioF()));
    row->addWidget(iconLabel);

    auto *title = plainLabel(m_item.displayTitle(), header);
    title->setObjectName(QStringLiteral("previewTitle"));
    title->setFont(Fonts::system(kTitleSize, QFont::DemiBold));
    // The stretch gives the title all spare width and keeps the time and the close button at the
    // right edge.
    row->addWidget(title, 1);

    const QColor secondary = DynamicColors::resolved(DynamicColors::secondaryText(), *this);
    auto *time = plainLabel(captureTime(m_item.createdAt), header);
    time->setObjectName(QStringLiteral("previewTime"));
    time->setFont(Fonts::system(kOverlayCaptionSize));
    QPalette timeColours = time->palette();
    timeColours.setColor(QPalette::WindowText, secondary);
    time->setPalette(timeColours);
    row->addWidget(time);

    row->addWidget(closeButton(secondary, header));

    column->addWidget(header);
    column->addWidget(divider(frame));

    auto *area = new QWidget(frame);
    area->setObjectName(QStringLiteral("previewContentArea"));
    m_contentLayout = new QVBoxLayout(area);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(0);
    column->addWidget(area, 1);
    // Set before showContent, which emits contentChanged: a slot reading presentation() must find
    // this frame, not the deleted one. The caller assigns the same pointer again.
    m_presentation = frame;
    showContent();
    return frame;
}

void PreviewOverlay::showContent()
{
    // There is no frame while another presentation is routed, nor when the constructor's startLoad
    // finds a colour. The result stays in its member, and standardBody picks it up when it builds
    // the frame.
    if (!m_contentLayout)
        return;
    QWidget *next = previewContent();
    if (m_contentWidget) {
        m_contentLayout->removeWidget(m_contentWidget);
        // Deletion waits for the event loop, so a widget still handling an event is not destroyed
        // under it. Until then it would stay visible beside its successor, hence the hide.
        m_contentWidget->deleteLater();
        m_contentWidget->hide();
    }
    m_contentWidget = next;
    m_contentLayout->addWidget(next);
    Q_EMIT contentChanged();
}

// Creates the widget for the current state and records the choice in m_content. The area is its
// parent, so the caller owns nothing. An image item without an image path can also get here and is
// handled like text, without the markdown wait.
QWidget *PreviewOverlay::previewContent()
{
    QWidget *area = m_contentLayout->parentWidget();
    switch (m_item.type) {
    case ItemType::url:
        m_content = Content::link;
        return linkBlock();
    case ItemType::file:
        m_content = Content::file;
        return FilePreview::make(m_item.content,
                                 FilePreview::Context { m_services.workers.pool(),
                                                        m_services.workspace, m_services.clipboard,
                                                        m_services.fileThumbnails },
                                 area);
    case ItemType::rtf:
        // The document view stands in until the markdown is rendered; then onMarkdownRendered
        // calls showContent and this branch takes over.
        if (m_mdBlocks) {
            m_content = Content::markdown;
            return mdBody(*m_mdBlocks);
        }
        m_content = Content::richDocument;
        return new RTFDocumentView(readableAttachment().value_or(QString()),
                                   DynamicColors::appearanceOf(*this), m_services.workspace, area);
    case ItemType::text:
    case ItemType::image:
        break;
    }
    // At most one of the next three results is set: a colour ends the load before any analysis,
    // and the analysis returns either a JSON tree or markdown blocks.
    if (m_colorChip) {
        m_content = Content::colorChip;
        return new ColorChipPreview(*m_colorChip, m_item.content, m_services.clipboard, area);
    }
    if (m_jsonRoot) {
        m_content = Content::jsonTree;
        return new JSONTreeView(m_jsonRoot, m_services.clipboard, area);
    }
    if (m_mdBlocks) {
        m_content = Content::markdown;
        return mdBody(*m_mdBlocks);
    }
    // The verdict says markdown but no blocks have arrived yet. Showing the raw text now would lay
    // it out only to throw it away. The worker tries JSON first, so a JSON tree may also follow
    // this state. Other texts appear at once as plain text and are replaced only if the analysis
    // finds something.
    if (m_item.type == ItemType::text && isMarkdownContent(m_item, m_services)) {
        m_content = Content::waiting;
        auto *holder = new QWidget(area);
        auto *centre = new QVBoxLayout(holder);
        auto *busy = new QProgressBar(holder);
        busy->setObjectName(QStringLiteral("waitingIndicator"));
        // An empty range makes the bar show activity without a percentage.
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setFixedWidth(60);
        busy->setMaximumHeight(6);
        centre->addWidget(busy, 0, Qt::AlignCenter);
        return holder;
    }
    m_content = Content::text;
    return textView();
}

QWidget *PreviewOverlay::mdBody(const QList<MDBlock> &blocks)
{
    auto *scroll = new QScrollArea(m_contentLayout->parentWidget());
    scroll->setObjectName(QStringLiteral("markdownBody"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width, so text wraps there; with the horizontal bar off,
    // wider content could not be reached.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    PreviewScrollBars::apply(*scroll);
    auto *padded = new QWidget(scroll->viewport());
    padded->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(padded);
    column->setContentsMargins(kOverlayContentInset, kOverlayContentInset, kOverlayContentInset, kOverlayContentInset);
    column->setAlignment(Qt::AlignTop);
    column->addWidget(new MDBlocksView(blocks, m_services.workspace, padded));
    // Comes after the layout is filled, because the scroll area sizes the widget from it. The
    // scroll area owns the widget from here on.
    scroll->setWidget(padded);
    return scroll;
}

// Shown for a link when link previews are off or its content is no openable web address. The
// stretches above and below keep the address and the button in the vertical middle.
QWidget *PreviewOverlay::linkBlock()
{
    auto *holder = new QWidget(m_contentLayout->parentWidget());
    holder->setObjectName(QStringLiteral("linkBlock"));
    auto *column = new QVBoxLayout(holder);
    column->setSpacing(12);
    column->addStretch(1);

    // The content as captured, spaces and line breaks included.
    auto *link = plainLabel(m_item.content, holder);
    link->setObjectName(QStringLiteral("linkText"));
    link->setFont(Fonts::system(kLinkSize));
    link->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    link->setWordWrap(true);
    link->setAlignment(Qt::AlignCenter);
    link->setContentsMargins(kOverlayContentInset, 0, kOverlayContentInset, 0);
    QPalette colours = link->palette();
    // Plain text has no anchor to colour, so the link colour is given to the label's ordinary text
    // role.
    colours.setColor(QPalette::WindowText, palette().color(QPalette::Link));
    link->setPalette(colours);
    column->addWidget(link, 0, Qt::AlignHCenter);

    auto *open = new QPushButton(
        L10n::text({ .en = u"Open in Browser", .zh = u"在瀏覽器開啟" }), holder);
    open->setObjectName(QStringLiteral("openInBrowser"));
    open->setToolTip(QStringLiteral("Ctrl+O"));
    open->setFocusPolicy(Qt::NoFocus);
    connect(open, &QPushButton::clicked, this, [this] {
        // The handler is optional; an empty std::function would throw when called.
        if (m_services.openItem)
            m_services.openItem(m_item);
    });
    column->addWidget(open, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return holder;
}

QWidget *PreviewOverlay::textView()
{
    QWidget *area = m_contentLayout->parentWidget();
    const QString text = m_codeDisplay ? m_codeDisplay->text : m_item.content.toString();
    // The limit for colours counts user-perceived characters, size() counts UTF-16 units. Code of
    // 19,000 characters in 21,000 units can therefore have highlights and still exceed the size
    // test. It goes to the short view regardless, as the long one takes no ranges and cuts lines,
    // which would shift them. Without highlights, 20,000 units or more go to the long view.
    if (text.size() < kHighlightLimit || (m_codeDisplay && !m_codeDisplay->highlights.isEmpty()))
        return new ShortTextView(m_item.content, m_codeDisplay, area);
    return new LongTextView(text, m_codeDisplay.has_value(), area);
}

} // namespace mopsel
