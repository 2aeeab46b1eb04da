// SPDX-License-Identifier: GPL-3.0-or-later
// A linked page's head as the link preview reads it. The first line of the input is the
// response's Content-Type, the rest its body, cut after "</head>" as the page request cuts it.
#include "FuzzTargets.h"
#include "Services/LinkPreview/HtmlHeadReader.h"
#include "Services/LinkPreview/PageHeadParser.h"

namespace mopsel::fuzz {

void linkPage(const QByteArray &data)
{
    const qsizetype lineEnd = data.indexOf('\n');
    const QByteArray contentType = lineEnd < 0 ? QByteArray() : data.first(lineEnd);
    QByteArray body = lineEnd < 0 ? data : data.sliced(lineEnd + 1);
    const qsizetype end = PageHeadParser::headEnd(body);
    MOPSEL_FUZZ_CHECK(end == -1 || (end > 0 && end <= body.size()));
    if (end >= 0)
        body.truncate(end);
    const QByteArray charset = PageHeadParser::charsetOf(contentType);
    MOPSEL_FUZZ_CHECK(charset.size() <= contentType.size());
    const PageHeadParser::PageHead head = HtmlHeadReader::read(body, charset);
    MOPSEL_FUZZ_CHECK(head.title.size() <= 4 * body.size() + 16);
}

} // namespace mopsel::fuzz
