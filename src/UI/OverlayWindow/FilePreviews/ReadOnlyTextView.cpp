// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/FilePreviews/ReadOnlyTextView.h"

#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>

namespace mopsel {

namespace {

// QTextDocument falls back to reading local files and "qrc:" itself when its owner returns
// nothing, so the view's documents refuse every resource on their own as well.
class ResourceFreeDocument final : public QTextDocument
{
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int, const QUrl &) override { return {}; }
};

} // namespace

std::unique_ptr<QTextDocument> ReadOnlyTextView::newDocument()
{
    auto document = std::make_unique<ResourceFreeDocument>();
    document->setDocumentMargin(0);
    // A preview is never edited; recording each piece written while filling it only costs.
    document->setUndoRedoEnabled(false);
    return document;
}

ReadOnlyTextView::ReadOnlyTextView(std::unique_ptr<QTextDocument> document, QWidget *parent)
    : QTextBrowser(parent)
    , m_pending(std::move(document))
{
    // Until the pending document is shown, the view shows one that loads nothing either.
    auto placeholder = newDocument();
    placeholder->setParent(this);
    setDocument(placeholder.release());
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                            | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setUndoRedoEnabled(false);
    // Read-only: the keyboard may select, but no caret blinks in a text nobody can type into.
    setCursorWidth(0);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

ReadOnlyTextView::~ReadOnlyTextView() = default;

QSize ReadOnlyTextView::sizeHint() const
{
    return { 40, height() };
}

QSize ReadOnlyTextView::minimumSizeHint() const
{
    return { 0, height() };
}

void ReadOnlyTextView::resizeEvent(QResizeEvent *event)
{
    QTextBrowser::resizeEvent(event);
    if (m_pending) {
        QTextDocument *placeholder = document();
        m_pending->setParent(this);
        // The document's layout runs in steps over several turns of the event loop, the first
        // few thousand characters at once; the view grows with each size it reports. Asking the
        // document for its size would lay the whole text out in one go.
        connect(m_pending->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged,
                this, [this](const QSizeF &size) { fitHeight(size.height()); });
        // Taking the document lays it out at the viewport's width.
        setDocument(m_pending.release());
        // The caret's width is kept with the document's layout.
        setCursorWidth(0);
        // Resizes come while Qt walks this view's children (showing them), so the placeholder
        // may not leave the list of children at once.
        placeholder->deleteLater();
    }
    // The layout follows the viewport's width. Setting the same width again would lay the whole
    // text out again.
    if (document()->textWidth() != viewport()->width())
        document()->setTextWidth(viewport()->width());
}

QVariant ReadOnlyTextView::loadResource(int, const QUrl &)
{
    return {};
}

void ReadOnlyTextView::fitHeight(qreal textHeight)
{
    // The height follows the laid-out text.
    const int margins = contentsMargins().top() + contentsMargins().bottom();
    const int wanted = int(std::ceil(textHeight)) + margins;
    if (wanted != height())
        setFixedHeight(wanted);
}

} // namespace mopsel
