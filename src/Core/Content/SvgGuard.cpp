// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Content/SvgGuard.h"

#include <QRegularExpression>
#include <QStringView>
#include <QXmlStreamReader>

namespace mopsel::SvgGuard {

namespace {

// A reference to anything but a fragment of this document.
bool isOutsideReference(QStringView value)
{
    return !value.trimmed().startsWith(u'#');
}

// CSS in a style sheet or a presentation attribute: url(...) must name a fragment, and @import
// pulls in another sheet.
bool cssReachesOutside(QStringView css)
{
    static const QRegularExpression url(QStringLiteral(R"(url\s*\(\s*['"]?\s*([^#\s'"]))"),
                                        QRegularExpression::CaseInsensitiveOption);
    return css.contains(u"@import", Qt::CaseInsensitive) || url.match(css).hasMatch();
}

} // namespace

bool isSelfContained(const QByteArray &svg)
{
    // Compressed SVG (svgz) cannot be inspected without inflating it, so it is not taken.
    if (svg.startsWith("\x1f\x8b"))
        return false;
    QXmlStreamReader reader(svg);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
        case QXmlStreamReader::ProcessingInstruction:
            return false;
        case QXmlStreamReader::StartElement: {
            if (reader.name().compare(u"image", Qt::CaseInsensitive) == 0)
                return false;
            for (const QXmlStreamAttribute &attribute : reader.attributes()) {
                if (attribute.name().compare(u"href", Qt::CaseInsensitive) == 0
                    && isOutsideReference(attribute.value()))
                    return false;
                if (cssReachesOutside(attribute.value()))
                    return false;
            }
            break;
        }
        case QXmlStreamReader::Characters:
            if (cssReachesOutside(reader.text()))
                return false;
            break;
        default:
            break;
        }
    }
    return !reader.hasError();
}

} // namespace mopsel::SvgGuard
