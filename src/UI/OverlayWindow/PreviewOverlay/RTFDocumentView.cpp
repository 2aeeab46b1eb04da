// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/PreviewOverlay/RTFDocumentView.h"

#include <memory>

#include <QFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "Core/RichText/RtfReader.h"
#include "Core/Store/Workspace.h"
#include "UI/OverlayWindow/FilePreviews/MDBlocksView.h"
#include "UI/OverlayWindow/PreviewScrollBars.h"

namespace mopsel {

namespace {

// Turns an RTF file into a read-only browser page whose background suits the colours already in
// the text. The constructor drives it: the file is parsed, the brightness of its coloured runs is
// measured, a paper is picked from that or from the appearance, and runs without a colour then get
// the matching ink. Measuring has to come before inking, since inked runs would count as coloured
// and distort the choice. Clicked links leave through the workspace after a check of their
// address.
constexpr int kDocumentInset = 18;
// The share is inclusive: 20 coloured characters out of 100 are enough to decide the paper, 19 are
// not.
constexpr double kColouredShare = 0.2;

// Gives null for an empty path, a file that cannot be opened and content the reader rejects. The
// constructor treats the three alike: it keeps the browser's own empty document and takes the
// paper from the appearance.
std::unique_ptr<QTextDocument> readDocument(const QString &path)
{
    if (path.isEmpty())
        return nullptr;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    auto document = RtfReader::read(file.readAll());
    if (!document)
        return nullptr;
    return std::move(*document);
}

// Every fragment without a foreground colour of its own gets the ink.
void inkUncolouredRuns(QTextDocument &document, const QColor &ink)
{
    // Merging touches just the properties set here, so a run keeps its font, weight and link while
    // gaining the ink.
    QTextCharFormat inked;
    inked.setForeground(ink);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || fragment.charFormat().hasProperty(QTextFormat::ForegroundBrush))
                continue;
            QTextCursor cursor(&document);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.mergeCharFormat(inked);
        }
    }
}

} // namespace

RTFDocumentView::RTFDocumentView(const QString &path, Appearance appearance,
                                 Workspace &workspace, QWidget *parent)
    : QTextBrowser(parent)
{
    setReadOnly(true);
    // Set after setReadOnly, which picks interaction flags of its own and would overwrite these.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                            | Qt::LinksAccessibleByMouse);
    // The browser would otherwise navigate to a clicked link itself; anchorClicked is still
    // emitted and is handled below.
    setOpenLinks(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setViewportMargins(0, 0, 0, 0);
    PreviewScrollBars::apply(*this);

    std::unique_ptr<QTextDocument> document = readDocument(path);
    std::optional<double> luminance;
    if (document)
        luminance = dominantTextLuminance(*document);
    if (luminance)
        m_paper = *luminance >= 0.5 ? Paper::dark : Paper::light;
    else
        m_paper = appearance == Appearance::dark ? Paper::dark : Paper::light;

    QPalette colours = palette();
    for (const auto role : { QPalette::Base, QPalette::Window })
        colours.setColor(role, paperColor(m_paper));
    for (const auto role : { QPalette::Text, QPalette::WindowText })
        colours.setColor(role, inkColor(m_paper));
    setPalette(colours);
    setAutoFillBackground(true);
    viewport()->setAutoFillBackground(true);

    if (document) {
        inkUncolouredRuns(*document, inkColor(m_paper));
        // The editor does not take ownership of a document it is given, so parenting it to the
        // view is what gets it deleted.
        document->setParent(this);
        setDocument(document.release());
    }
    // The margin belongs to the document, so it is set once the final one is in place. The local
    // variable hides the member function, hence the explicit this.
    this->document()->setDocumentMargin(kDocumentInset);
    // Read-only: no caret. Its width is kept with the document's layout, so it is set here.
    setCursorWidth(0);

    connect(this, &QTextBrowser::anchorClicked, this, [&workspace](const QUrl &url) {
        if (MDBlocksView::opensLink(url))
            workspace.openURL(url);
    });
}

RTFDocumentView::~RTFDocumentView() = default;

QColor RTFDocumentView::paperColor(Paper paper)
{
    return paper == Paper::dark ? QColor::fromRgbF(0.13f, 0.13f, 0.13f) : QColor(Qt::white);
}

QColor RTFDocumentView::inkColor(Paper paper)
{
    return paper == Paper::dark ? QColor::fromRgbF(0.92f, 0.92f, 0.92f) : QColor(Qt::black);
}

std::optional<double> RTFDocumentView::dominantTextLuminance(const QTextDocument &document)
{
    double weighted = 0;
    qint64 coloured = 0;
    qint64 total = 0;
    // Two blocks "abc" and "de" have lengths 4 and 3, which makes 7, and 6 once the last separator
    // is taken off below.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // The block separator is a character of the text too.
        total += block.length();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QTextCharFormat format = fragment.charFormat();
            if (!format.hasProperty(QTextFormat::ForegroundBrush))
                continue;
            const QBrush brush = format.foreground();
            if (brush.style() != Qt::SolidPattern)
                continue;
            const QColor srgb = brush.color().toRgb();
            if (!srgb.isValid())
                continue;
            // In thousandths, so that white comes out as exactly 1 and a text half white and
            // half black as exactly 0.5.
            const double luminance
                = (299.0 * srgb.redF() + 587.0 * srgb.greenF() + 114.0 * srgb.blueF()) / 1000.0;
            weighted += luminance * fragment.length();
            coloured += fragment.length();
        }
    }
    // The last block's separator is no character of the text.
    total -= 1;
    // An empty document still has one block of length 1, so it arrives here as 0 and the division
    // below is avoided.
    if (total <= 0)
        return std::nullopt;
    if (double(coloured) / double(total) < kColouredShare)
        return std::nullopt;
    // The share test has passed, so coloured is above zero here.
    return weighted / double(coloured);
}

QVariant RTFDocumentView::loadResource(int, const QUrl &)
{
    // Nothing a document names (pictures, style sheets, files) is ever loaded.
    return {};
}

} // namespace mopsel
