// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QObject;
class QPdfDocument;
class QPdfView;
class QWidget;

// Qt PDF's page view for PDFPreviewView.
namespace mopsel::PdfPageViews {

// A page view for all pages one under the other, each as wide as the view, without a frame,
// added to `parent`'s layout.
QPdfView *createView(QWidget *parent);
// The document of the file, a child of `parent`; nullptr when it does not open.
QPdfDocument *openDocument(const QString &path, QObject *parent);
// Shows the document (nullptr: none) in the view.
void showDocument(QPdfView *view, QPdfDocument *document);
void deleteDocument(QPdfDocument *document);

} // namespace mopsel::PdfPageViews
