// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace mopsel::PageHeadParser {

// What a link card takes from a web page's head. The addresses are as the page wrote them;
// the caller resolves them against the page's final address.
struct PageHead
{
    QString title; // "og:title", else the <title> element
    QString image; // "og:image", else "twitter:image"
    QString icon; // the largest declared icon link
};

// The offset just after the first "</head>" (any case) at or after `from`, or -1.
qsizetype headEnd(const QByteArray &body, qsizetype from = 0);

// The charset parameter of a Content-Type header value, or empty.
QByteArray charsetOf(const QByteArray &contentType);

// Parses the page with libxml2's HTML parser, without network access and recovering from
// errors. `charset` comes from the response header; when empty, the page's own <meta> decides.
// Any thread; the callers parse on a worker.
PageHead parse(const QByteArray &html, const QByteArray &charset);

} // namespace mopsel::PageHeadParser
