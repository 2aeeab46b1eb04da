// SPDX-License-Identifier: GPL-3.0-or-later
// The web page preview of a link and the barcode result preview of an image.
#include "UI/OverlayWindow/PreviewOverlay/PreviewOverlay.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "Core/Localization/L10n.h"
#include "Core/Model/TextUtils.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Settings/Motion.h"
#include "Core/Store/Workspace.h"
#include "UI/OverlayWindow/PreviewClipboard.h"
#include "UI/OverlayWindow/PreviewOverlay/WebLoadingLine.h"
#include "UI/Shared/AnimationGate.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Fonts.h"
#include "UI/Shared/Symbols.h"

namespace mopsel {

namespace {

constexpr int kWebSymbolSize = 15;
constexpr int kWebRowSpacing = 8;
constexpr qreal kWebTitleSize = 13;
constexpr qreal kAddressSize = 11;
constexpr qreal kButtonSize = 11;
constexpr qreal kPayloadSize = 12;
constexpr qreal kPayloadTextSize = 17;
constexpr int kPayloadLineSpacing = 4;
constexpr int kPayloadInset = 20;

// One line of plain text, shortened in the middle to the width it is given; the whole text is
// its tooltip.
class ElidedLabel final : public QLabel
{
public:
    ElidedLabel(const QString &text, QWidget *parent)
        : QLabel(parent)
        , m_fullText(text)
    {
        // Keeps an address or payload that contains tags from being shown as rich text.
        setTextFormat(Qt::PlainText);
        // The layout ignores the width the text would like to have, so a long address cannot widen
        // the window.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setToolTip(text);
        QLabel::setText(text);
    }

    // A minimum width of zero lets the layout squeeze the label below the width of its text; the
    // shortening then makes it fit.
    QSize minimumSizeHint() const override { return { 0, QLabel::minimumSizeHint().height() }; }

protected:
    // Each resize starts again from the full text and not from the shortened one, so that
    // characters come back when the label grows.
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        // Line breaks of a payload stay visible as spaces in one line.
        QString line = m_fullText;
        line.replace(u'\n', u' ');
        const QString shown = fontMetrics().elidedText(line, Qt::ElideMiddle, contentsRect().width());
        // Setting a text makes the label ask for a new layout, so an unchanged one is not set
        // again.
        if (shown != text())
            QLabel::setText(shown);
    }

private:
    QString m_fullText;
};

// The pixmap no longer tells what it was drawn from, so symbol and tint are kept as properties
// beside it. It is drawn at the parent's pixel ratio to stay sharp on a scaled screen.
QLabel *symbolLabel(QStringView symbol, const QColor &tint, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setProperty("symbol", symbol.toString());
    label->setProperty("tint", tint);
    label->setPixmap(Symbols::pixmap(symbol, kWebSymbolSize, tint, parent->devicePixelRatioF()));
    return label;
}

QPushButton *smallButton(const QString &text, const char *name, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFont(Fonts::system(kButtonSize));
    // A click leaves the keyboard focus where it was, so the keys keep going to the same widget.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// Labels draw with the WindowText role and text editors with Text, so both are set. The rest of
// the widget's palette is kept.
void setTextColour(QWidget &widget, const QColor &colour)
{
    QPalette colours = widget.palette();
    colours.setColor(QPalette::WindowText, colour);
    colours.setColor(QPalette::Text, colour);
    widget.setPalette(colours);
}

} // namespace

// Without a motion source in the services, the setting for interface animations decides alone.
bool PreviewOverlay::isMotionOn() const
{
    if (!m_services.motion)
        return m_services.settings.interfaceAnimations();
    return AnimationGate::isMotionOn(m_services.settings, *m_services.motion);
}

// The value is kept in the field even when there is no line to show it.
void PreviewOverlay::setWebProgress(double progress)
{
    webProgress = progress;
    if (m_loadingLine)
        m_loadingLine->setProgress(progress, isMotionOn());
}

void PreviewOverlay::setWebLoading(bool loading)
{
    webLoading = loading;
    if (m_loadingLine)
        m_loadingLine->setLoading(loading, isMotionOn());
}

// Creates the loading line as well as the page, but returns only the page. The caller has to put
// m_loadingLine into its own layout, and only after this call, since until then the member does
// not hold the new line.
QWidget *PreviewOverlay::webPage(const QString &urlString, QWidget *parent)
{
    // A new page starts from nothing: the line is there, its bar empty.
    const quint64 generation = ++m_webGeneration;
    // The fields are set directly because the setters would also pass the values on to the line of
    // the page before.
    webProgress = 0;
    webLoading = true;
    m_loadingLine = new WebLoadingLine(parent);
    // With no way to make a web view, a blank widget takes its place, so the layout around it
    // stays the same.
    if (!m_services.makeWebView) {
        auto *area = new QWidget(parent);
        area->setObjectName(QStringLiteral("webPageArea"));
        return area;
    }
    // The web view may still report after the overlay is gone. The pointer is then null and the
    // report is ignored.
    QPointer<PreviewOverlay> self(this);
    WebViewBindings bindings {
        .progress =
            [self, generation](double progress) {
                if (self && self->m_webGeneration == generation)
                    self->setWebProgress(progress);
            },
        .isLoading =
            [self, generation](bool loading) {
                if (self && self->m_webGeneration == generation)
                    self->setWebLoading(loading);
            },
    };
    QWidget *page = m_services.makeWebView(urlString, std::move(bindings), parent);
    page->setObjectName(QStringLiteral("webPage"));
    return page;
}

// Stacks the header, the loading line and the page without gaps; the page takes all the height
// that is left.
QWidget *PreviewOverlay::webBody()
{
    auto *frame = new QWidget(this);
    frame->setObjectName(QStringLiteral("webBody"));
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(frame);
    header->setObjectName(QStringLiteral("webHeader"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(kWebRowSpacing);
    const QColor secondary = DynamicColors::resolved(DynamicColors::secondaryText(), *this);
    row->addWidget(symbolLabel(u"safari", secondary, header));

    auto *title = new QLabel(header);
    title->setObjectName(QStringLiteral("webTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setText(m_item.displayTitle());
    title->setFont(Fonts::system(kWebTitleSize, QFont::DemiBold));
    row->addWidget(title);

    // Only the shown address is trimmed; the page below is given the content as it is.
    auto *address = new ElidedLabel(TextUtils::trimmed(m_item.content.toString()), header);
    address->setObjectName(QStringLiteral("webAddress"));
    address->setFont(Fonts::system(kAddressSize));
    setTextColour(*address, DynamicColors::resolved(DynamicColors::tertiaryText(), *this));
    // The address is the only stretching part of the row, so it takes the room the title and the
    // buttons leave.
    row->addWidget(address, 1);

    auto *open = smallButton(L10n::text({ .en = u"Open in Browser", .zh = u"在瀏覽器開啟" }),
                             "openInBrowser", header);
    open->setToolTip(QStringLiteral("Ctrl+O"));
    // The item is read at the click, not when the button is made.
    connect(open, &QPushButton::clicked, this, [this] {
        if (m_services.openItem)
            m_services.openItem(m_item);
    });
    row->addWidget(open);

    row->addWidget(closeButton(secondary, header));

    column->addWidget(header);
    // The page has to be made before the next line, because webPage creates the loading line that
    // is added there.
    QWidget *page = webPage(m_item.content, frame);
    column->addWidget(m_loadingLine);
    column->addWidget(page, 1);
    return frame;
}

// A link gets the page layout only while link previews are on; with them off it is shown as text.
// The answer comes from m_qrResolved, so that member has to be set before qrBody is called.
bool PreviewOverlay::isQrLinkLayout() const
{
    return m_qrResolved && m_qrResolved->kind == QRCodeService::Resolved::Kind::url
        && m_services.settings.generateLinkPreviews();
}

// The payload comes from the argument, but the layout is chosen by isQrLinkLayout from the member,
// so both have to describe the same result.
QWidget *PreviewOverlay::qrBody(const QRCodeService::Resolved &resolved)
{
    auto *frame = new QWidget(this);
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (!isQrLinkLayout()) {
        frame->setObjectName(QStringLiteral("barcodeTextLayout"));
        column->addWidget(qrTextContent(resolved.payload, frame), 1);
        return frame;
    }
    frame->setObjectName(QStringLiteral("barcodeLinkLayout"));
    column->addWidget(qrHeaderBar(resolved.payload, frame));
    QWidget *page = webPage(resolved.payload, frame);
    column->addWidget(m_loadingLine);
    column->addWidget(page, 1);
    return frame;
}

// Serves both layouts: the link layout puts it above the page, and qrTextContent puts it above the
// text.
QWidget *PreviewOverlay::qrHeaderBar(const QString &payload, QWidget *parent)
{
    auto *header = new QWidget(parent);
    header->setObjectName(QStringLiteral("barcodeHeader"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(14, 9, 14, 9);
    row->setSpacing(kWebRowSpacing);
    row->addWidget(symbolLabel(u"qrcode", DynamicColors::resolved(DynamicColors::mopselGold(), *this),
                               header));

    // The link layout names the link; the text layout has a title and shows the payload below.
    const bool isLink = isQrLinkLayout();
    if (isLink) {
        auto *shown = new ElidedLabel(payload, header);
        shown->setObjectName(QStringLiteral("barcodePayload"));
        shown->setFont(Fonts::system(kPayloadSize));
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(shown, 1);
    } else {
        auto *title = new QLabel(L10n::text({ .en = u"QR Code Content", .zh = u"QR code 內容" }),
                                 header);
        title->setObjectName(QStringLiteral("barcodeTitle"));
        title->setFont(Fonts::system(kWebTitleSize, QFont::DemiBold));
        row->addWidget(title);
        // The empty stretch pushes the buttons to the right edge, as the stretching payload label
        // does in the link layout.
        row->addStretch(1);
    }

    auto *copy = smallButton(isLink ? L10n::text({ .en = u"Copy Link", .zh = u"複製連結" })
                                    : L10n::text({ .en = u"Copy Content", .zh = u"複製內容" }),
                             "copyPayload", header);
    // The raw payload, spaces and line breaks included: what the code holds.
    connect(copy, &QPushButton::clicked, this,
            [this, payload] { m_services.clipboard.writeText(payload); });
    row->addWidget(copy);

    // This does not depend on the layout: a link shown as text because previews are off can still
    // be opened.
    if (const std::optional<QUrl> url = QRCodeService::asOpenableURL(payload)) {
        auto *open = smallButton(L10n::text({ .en = u"Open in Browser", .zh = u"在瀏覽器開啟" }),
                                 "openInBrowser", header);
        // The address from the barcode is opened directly, since the item itself is the image that
        // holds the code.
        connect(open, &QPushButton::clicked, this,
                [this, target = *url] { m_services.workspace.openURL(target); });
        row->addWidget(open);
    }
    return header;
}

QWidget *PreviewOverlay::qrTextContent(const QString &payload, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(qrHeaderBar(payload, holder));
    column->addWidget(divider(holder));

    auto *text = new QTextEdit(holder);
    text->setObjectName(QStringLiteral("barcodeText"));
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setFrameShape(QFrame::NoFrame);
    text->setLineWrapMode(QTextEdit::WidgetWidth);
    // A long payload without spaces is broken inside the word, so nothing runs past the edge and
    // the horizontal scroll bar can stay off.
    text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport and the editor each paint a background; both are turned off so that the one
    // behind them shows through.
    text->viewport()->setAutoFillBackground(false);
    text->setAutoFillBackground(false);
    // Selecting by keyboard would show a text cursor in this read-only view; a width of zero hides
    // it.
    text->setCursorWidth(0);
    text->setFont(Fonts::monospaced(kPayloadTextSize));
    text->document()->setDefaultFont(text->font());
    text->document()->setDocumentMargin(kPayloadInset);
    QTextBlockFormat spacing;
    // LineDistanceHeight adds this many pixels between the lines and leaves the height of the line
    // itself to the font.
    spacing.setLineHeight(kPayloadLineSpacing, QTextBlockFormat::LineDistanceHeight);
    QTextCursor cursor(text->document());
    // The format is set before the text goes in, because each line break starts a new block that
    // takes over the format of the current one.
    cursor.setBlockFormat(spacing);
    // Inserted as plain text: a payload is never read as markup.
    cursor.insertText(payload);
    // Inserting pushes the editor's own cursor behind the text; moving it back makes a long
    // payload open at its first line.
    text->moveCursor(QTextCursor::Start);
    column->addWidget(text, 1);
    return holder;
}

} // namespace mopsel
