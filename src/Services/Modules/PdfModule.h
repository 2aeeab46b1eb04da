// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>

class QIODevice;
class QObject;
class QPdfDocument;
class QPdfView;
class QWidget;

namespace mopsel {

// What the PDF module hands the program: Qt PDF (with its PDF engine and image decoders) for the
// thumbnail of a PDF file card, the preview window's size for a PDF and its page view. Only a
// PDF file card needs it, so it is loaded by the first PDF the program looks at: on the
// thumbnail worker, or on the GUI thread when a preview opens first. The program never names a
// Qt PDF type beyond passing its pointers back.
struct PdfModuleInterface
{
    int version = 0;
    // The first page of the document on the device, drawn at the size `fit` gives for the page's
    // size in points; a null image when the device holds no readable document with pages or
    // `fit` gives an empty size.
    QImage (*renderFirstPage)(QIODevice *device, QSize (*fit)(QSizeF pointSize)) = nullptr;
    // The size in points of the file's first page, with its rotation applied; none when the
    // file does not open, has no pages or an empty first page.
    std::optional<QSizeF> (*firstPageSize)(const QString &path) = nullptr;
    // A page view for all pages one under the other, each as wide as the view, without a frame,
    // added to `parent`'s layout.
    QPdfView *(*createView)(QWidget *parent) = nullptr;
    // The document of the file, a child of `parent`; nullptr when it does not open.
    QPdfDocument *(*openDocument)(const QString &path, QObject *parent) = nullptr;
    // Shows the document (nullptr: none) in the view.
    void (*showDocument)(QPdfView *view, QPdfDocument *document) = nullptr;
    void (*deleteDocument)(QPdfDocument *document) = nullptr;
};

namespace PdfModule {

inline constexpr int version = 1;
// The module's one exported function: `const PdfModuleInterface *name()`.
inline constexpr const char *entryPoint = "mopselPdfModule";
inline constexpr const char *fileName = "mopsel-pdf.so";

// As RecognitionModule::get().
const PdfModuleInterface *get();

} // namespace PdfModule

} // namespace mopsel
