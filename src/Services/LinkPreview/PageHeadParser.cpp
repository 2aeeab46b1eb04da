// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/LinkPreview/PageHeadParser.h"

#include <QByteArrayList>
#include <QByteArrayView>
#include <QChar>

#include "Services/LinkPreview/HtmlHeadReader.h"

namespace mopsel::PageHeadParser {

// Finds where a page's head ends, takes the charset from a Content-Type value and passes page and
// charset on to HtmlHeadReader, which does the parsing. The functions share no state.
qsizetype headEnd(const QByteArray &body, qsizetype from)
{
    static const QByteArrayView closing("</head");
    for (qsizetype at = body.indexOf('<', from); at >= 0; at = body.indexOf('<', at + 1)) {
        // Any later '<' has even fewer bytes left, so the search can end here. The check also
        // keeps sliced() and at() below inside the body.
        if (body.size() - at < closing.size() + 1)
            return -1;
        if (QByteArrayView(body).sliced(at, closing.size()).compare(closing, Qt::CaseInsensitive)
            != 0)
            continue;
        // "</header>" is not the end of the head.
        const char next = body.at(at + closing.size());
        if (next != '>' && next != '/' && !QChar::isSpace(uchar(next)))
            continue;
        const qsizetype end = body.indexOf('>', at);
        return end < 0 ? -1 : end + 1;
    }
    return -1;
}

QByteArray charsetOf(const QByteArray &contentType)
{
    for (const QByteArray &part : contentType.split(';')) {
        const QByteArray parameter = part.trimmed();
        if (parameter.toLower().startsWith("charset=")) {
            // 8 is the length of "charset=". Only the comparison is in lower case; the value keeps
            // the case it was sent in.
            QByteArray value = parameter.mid(8).trimmed();
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\''))
                value = value.mid(1, value.size() - 2);
            return value;
        }
    }
    return {};
}

PageHead parse(const QByteArray &html, const QByteArray &charset)
{
    return HtmlHeadReader::read(html, charset);
}

} // namespace mopsel::PageHeadParser
