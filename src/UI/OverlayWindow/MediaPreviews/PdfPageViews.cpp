// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/MediaPreviews/PdfPageViews.h"

#include <QLayout>
#include <QPdfDocument>
#include <QPdfView>

namespace mopsel::PdfPageViews {

// Thin calls around Qt PDF's view and document, so that a caller needs just forward declarations
// of both; it opens a document, shows it, and detaches it before deleting it.
QPdfView *createView(QWidget *parent)
{
    auto *view = new QPdfView(parent);
    view->setPageMode(QPdfView::PageMode::MultiPage);
    view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    view->setFrameShape(QFrame::NoFrame);
    if (parent->layout())
        parent->layout()->addWidget(view);
    return view;
}

QPdfDocument *openDocument(const QString &path, QObject *parent)
{
    auto *document = new QPdfDocument(parent);
    // A failed document is deleted here, as its parent would otherwise keep it until its own end.
    if (document->load(path) != QPdfDocument::Error::None) {
        delete document;
        return nullptr;
    }
    return document;
}

void showDocument(QPdfView *view, QPdfDocument *document)
{
    view->setDocument(document);
}

void deleteDocument(QPdfDocument *document)
{
    delete document;
}

} // namespace mopsel::PdfPageViews
