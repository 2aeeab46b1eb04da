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

ReadOnlyTextView::ReadOnlyTextView(QWidget *parent)
    : QTextBrowser(parent)
{
    setContent(newDocument());
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                            | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setUndoRedoEnabled(false);
}

ReadOnlyTextView::~ReadOnlyTextView() = default;

void ReadOnlyTextView::setFitted(bool fitted)
{
    m_fitted = fitted;
    const Qt::ScrollBarPolicy policy = fitted ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
    setVerticalScrollBarPolicy(policy);
    setHorizontalScrollBarPolicy(policy);
    setSizePolicy(QSizePolicy::Expanding, fitted ? QSizePolicy::Fixed : QSizePolicy::Expanding);
    fitHeight();
}

void ReadOnlyTextView::setInsets(const QMargins &insets)
{
    setViewportMargins(insets);
    fitHeight();
}

std::unique_ptr<QTextDocument> ReadOnlyTextView::newDocument()
{
    auto document = std::make_unique<ResourceFreeDocument>();
    document->setDocumentMargin(0);
    return document;
}

void ReadOnlyTextView::setContent(std::unique_ptr<QTextDocument> document)
{
    // The view deletes only the document it made itself; one of ours that it replaces is ours to
    // delete.
    QTextDocument *old = this->document();
    QTextDocument *ours = old && old->parent() == this ? old : nullptr;
    document->setParent(this);
    setDocument(document.release());
    delete ours;
    connect(this->document()->documentLayout(),
            &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] { fitHeight(); });
    fitHeight();
}

QSize ReadOnlyTextView::sizeHint() const
{
    if (!m_fitted)
        return QTextBrowser::sizeHint();
    return { 40, height() };
}

QSize ReadOnlyTextView::minimumSizeHint() const
{
    if (!m_fitted)
        return QTextBrowser::minimumSizeHint();
    return { 0, height() };
}

void ReadOnlyTextView::resizeEvent(QResizeEvent *event)
{
    QTextBrowser::resizeEvent(event);
    fitHeight();
}

QVariant ReadOnlyTextView::loadResource(int, const QUrl &)
{
    return {};
}

void ReadOnlyTextView::fitHeight()
{
    if (!m_fitted)
        return;
    // The layout follows the viewport's width; the height follows the laid-out text.
    document()->setTextWidth(viewport()->width());
    const int margins = contentsMargins().top() + contentsMargins().bottom()
        + viewportMargins().top() + viewportMargins().bottom();
    const int wanted = int(std::ceil(document()->size().height())) + margins;
    if (wanted != height())
        setFixedHeight(wanted);
}

} // namespace mopsel
