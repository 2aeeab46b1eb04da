// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>

class QIODevice;

// Qt PDF for the file thumbnails and the preview window's size of a PDF.
namespace mopsel::PdfPageReader {

// The first page of the document on the device, on white paper, drawn at the size `fit` gives
// for the page's size in points; a null image when the device holds no readable document with
// pages or `fit` gives an empty size.
QImage renderFirstPage(QIODevice *device, QSize (*fit)(QSizeF pointSize));
// The size in points of the file's first page, with its rotation applied; none when the file
// does not open, has no pages or an empty first page.
std::optional<QSizeF> firstPageSize(const QString &path);

} // namespace mopsel::PdfPageReader
