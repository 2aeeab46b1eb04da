// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Overlays/MediaPreviews/PDFPreviewView.h"

#include <QFileInfo>
#include <QPdfDocument>
#include <QPdfView>
#include <QVBoxLayout>

namespace mopsel {

// Shows the pages of one PDF in a view fitted to its width. The constructor and setPath() both end
// in open(), which drops the old document before trying the new one, so a file that fails to load
// leaves the view empty. Setting the current path again does not reload it.
PDFPreviewView::PDFPreviewView(const QString &path, QWidget *parent)
    : QWidget(parent)
    , m_path(path)
{
    setObjectName(QStringLiteral("pdfPreview"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new QPdfView(this);
    m_view->setPageMode(QPdfView::PageMode::MultiPage);
    m_view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    m_view->setFrameShape(QFrame::NoFrame);
    layout->addWidget(m_view);
    open();
}

PDFPreviewView::~PDFPreviewView() = default;

void PDFPreviewView::setPath(const QString &path)
{
    if (path == m_path)
        return;
    m_path = path;
    open();
}

void PDFPreviewView::open()
{
    // The view lets go of the document before it is deleted, so it is not left pointing at a
    // destroyed object.
    m_view->setDocument(nullptr);
    delete m_document;
    m_document = nullptr;
    // A FIFO or device named "x.pdf" would block the reader; only regular files are opened.
    if (!QFileInfo(m_path).isFile())
        return;
    ++m_loadCount;
    auto *document = new QPdfDocument(this);
    if (document->load(m_path) != QPdfDocument::Error::None) {
        delete document;
        return;
    }
    m_document = document;
    m_view->setDocument(document);
}

} // namespace mopsel
