// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/MediaPreviews/PDFPreviewView.h"

#include <QFileInfo>
#include <QVBoxLayout>

#include "UI/OverlayWindow/MediaPreviews/PdfPageViews.h"

namespace mopsel {

// Shows one PDF at a time in a scrolling page view. The constructor and setPath both lead to
// open(), which empties the view, deletes the old document and loads the new one.
PDFPreviewView::PDFPreviewView(const QString &path, QWidget *parent)
    : QWidget(parent)
    , m_path(path)
{
    setObjectName(QStringLiteral("pdfPreview"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = PdfPageViews::createView(this);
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
    // Order matters: the view lets go of the document before it is deleted.
    PdfPageViews::showDocument(m_view, nullptr);
    if (m_document)
        PdfPageViews::deleteDocument(m_document);
    m_document = nullptr;
    // A FIFO or device named "x.pdf" would block the reader; only regular files are opened.
    if (!QFileInfo(m_path).isFile())
        return;
    // Counts attempts, including those that fail.
    ++m_loadCount;
    m_document = PdfPageViews::openDocument(m_path, this);
    if (m_document)
        PdfPageViews::showDocument(m_view, m_document);
}

} // namespace mopsel
