// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/Pdf/PdfPageReader.h"

#include <QPainter>
#include <QPdfDocument>

namespace mopsel::PdfPageReader {

QImage renderFirstPage(QIODevice *device, QSize (*fit)(QSizeF pointSize))
{
    // A file device is read synchronously: the document is ready (or broken) when load returns.
    QPdfDocument document;
    document.load(device);
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() < 1)
        return {};
    const QSize size = fit(document.pagePointSize(0));
    if (size.isEmpty())
        return {};
    // Qt PDF leaves the page's ground transparent; a page is paper, as the preview shows it.
    // Drawn on a transparent ground it would take the colour of whatever lies behind it (the
    // shadow under a thumbnail, black in the blurred backdrop made from it).
    const QImage page = document.render(0, size);
    if (page.isNull())
        return {};
    QImage paper(page.size(), QImage::Format_RGB32);
    paper.fill(Qt::white);
    QPainter painter(&paper);
    painter.drawImage(0, 0, page);
    return paper;
}

std::optional<QSizeF> firstPageSize(const QString &path)
{
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None || document.pageCount() < 1)
        return std::nullopt;
    // Qt PDF measures the visible box with the page's rotation applied already.
    const QSizeF size = document.pagePointSize(0);
    if (size.width() <= 0 || size.height() <= 0)
        return std::nullopt;
    return size;
}

} // namespace mopsel::PdfPageReader
