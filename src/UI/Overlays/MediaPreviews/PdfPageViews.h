// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QObject;
class QPdfDocument;
class QPdfView;
class QWidget;

// Part of the PDF module (see Services/Modules/PdfModule.h): PDFPreviewView reaches it through
// that module's interface, never by linking it.
namespace mopsel::PdfPageViews {

// PdfModuleInterface::createView, openDocument, showDocument and deleteDocument.
QPdfView *createView(QWidget *parent);
QPdfDocument *openDocument(const QString &path, QObject *parent);
void showDocument(QPdfView *view, QPdfDocument *document);
void deleteDocument(QPdfDocument *document);

} // namespace mopsel::PdfPageViews
