// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>

class QIODevice;

// Part of the PDF module (see Services/Modules/PdfModule.h): the program reaches it through that
// module's interface, never by linking it.
namespace mopsel::PdfPageReader {

// PdfModuleInterface::renderFirstPage and firstPageSize.
QImage renderFirstPage(QIODevice *device, QSize (*fit)(QSizeF pointSize));
std::optional<QSizeF> firstPageSize(const QString &path);

} // namespace mopsel::PdfPageReader
