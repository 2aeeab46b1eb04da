// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Overlays/FilePreviews/ReadOnlyTextView.h"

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
    return document;
}

ReadOnlyTextView::ReadOnlyTextView(std::unique_ptr<QTextDocument> document, QWidget *parent)
    : QTextBrowser(parent)
{
    document->setParent(this);
    // The view deletes the document it made itself when it is replaced.
    setDocument(document.release());
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                            | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setUndoRedoEnabled(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this->document()->documentLayout(),
            &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] { fitHeight(); });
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
    m_widthKnown = true;
    fitHeight();
}

QVariant ReadOnlyTextView::loadResource(int, const QUrl &)
{
    return {};
}

void ReadOnlyTextView::fitHeight()
{
    if (!m_widthKnown)
        return;
    // The layout follows the viewport's width; the height follows the laid-out text.
    document()->setTextWidth(viewport()->width());
    const int margins = contentsMargins().top() + contentsMargins().bottom();
    const int wanted = int(std::ceil(document()->size().height())) + margins;
    if (wanted != height())
        setFixedHeight(wanted);
}

} // namespace mopsel
