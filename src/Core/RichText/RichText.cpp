// SPDX-License-Identifier: GPL-3.0-or-later
#include "RichText.h"

#include <algorithm>

#include <QStringDecoder>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QUrl>
#include <QVariant>

#include "Core/RichText/RtfReader.h"
#include "Core/Support/Logging.h"

namespace mopsel {

namespace {

// QTextDocument's default loadResource() opens file: URLs and whatever a parent offers. HTML from
// the clipboard is outside input: a <link rel="stylesheet" href="file:///dev/zero"> would read
// without end, and an <img> could pull any local file into memory. Nothing is loaded.
class SealedTextDocument final : public QTextDocument
{
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl &name) override
    {
        Q_UNUSED(type);
        Q_UNUSED(name);
        return {};
    }
};

QString listMarker(const QTextList &list, const QTextBlock &block)
{
    switch (list.format().style()) {
    case QTextListFormat::ListDisc:
        return QStringLiteral("\u2022");
    case QTextListFormat::ListCircle:
        return QStringLiteral("\u25E6");
    case QTextListFormat::ListSquare:
        return QStringLiteral("\u25AA");
    default:
        return list.itemText(block);
    }
}

bool isVoidElement(QStringView name)
{
    static const QStringList names = {
        QStringLiteral("area"),  QStringLiteral("base"),   QStringLiteral("br"),
        QStringLiteral("col"),   QStringLiteral("embed"),  QStringLiteral("hr"),
        QStringLiteral("img"),   QStringLiteral("input"),  QStringLiteral("link"),
        QStringLiteral("meta"),  QStringLiteral("param"),  QStringLiteral("source"),
        QStringLiteral("track"), QStringLiteral("wbr"),
    };
    return std::any_of(names.cbegin(), names.cend(), [&](const QString &known) {
        return name.compare(known, Qt::CaseInsensitive) == 0;
    });
}

// The end of the tag that starts at `from` (one past its '>'), quoted attribute values included.
qsizetype tagEnd(QStringView html, qsizetype from)
{
    QChar quote;
    for (qsizetype i = from + 1; i < html.size(); ++i) {
        const QChar c = html.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'>') {
            return i + 1;
        }
    }
    return html.size();
}

// Qt's HTML import takes time that grows with the square of the nesting depth (a megabyte nested
// 50,000 deep took minutes). Elements opened deeper than `maxDepth` are left out, with their
// end tags, and their text joins the element around them: the text stays whole and only the
// formatting of the excess levels is lost. Real documents stay far below the limit.
QString flattenedHtml(const QString &html, int maxDepth, bool *flattened)
{
    QString out;
    out.reserve(html.size());
    int depth = 0;
    int dropped = 0;
    qsizetype i = 0;
    while (i < html.size()) {
        const qsizetype open = html.indexOf(u'<', i);
        if (open < 0) {
            out += QStringView(html).mid(i);
            break;
        }
        out += QStringView(html).mid(i, open - i);
        const QStringView rest = QStringView(html).mid(open);
        qsizetype end = open + 1;
        bool keep = true;
        if (rest.startsWith(u"<!--")) {
            const qsizetype close = html.indexOf(u"-->", open + 4);
            end = close < 0 ? html.size() : close + 3;
        } else if (rest.size() > 1 && rest.at(1) == u'/') {
            end = tagEnd(html, open);
            if (dropped > 0) {
                --dropped;
                keep = false;
            } else if (depth > 0) {
                --depth;
            }
        } else if (rest.size() > 1 && rest.at(1).isLetter()) {
            end = tagEnd(html, open);
            qsizetype nameEnd = 1;
            while (nameEnd < rest.size() && (rest.at(nameEnd).isLetterOrNumber()))
                ++nameEnd;
            const bool selfClosing = end - open >= 2 && html.at(end - 2) == u'/';
            if (!selfClosing && !isVoidElement(rest.mid(1, nameEnd - 1))) {
                if (dropped > 0 || depth >= maxDepth) {
                    ++dropped;
                    keep = false;
                    *flattened = true;
                } else {
                    ++depth;
                }
            }
        } else if (rest.size() > 1 && (rest.at(1) == u'!' || rest.at(1) == u'?')) {
            end = tagEnd(html, open);
        }
        if (keep)
            out += QStringView(html).mid(open, end - open);
        i = end;
    }
    return out;
}

} // namespace

namespace RichText {

std::unique_ptr<QTextDocument> documentFromHtml(QByteArrayView html)
{
    auto document = std::make_unique<SealedTextDocument>();
    const QByteArray bytes = html.toByteArray();
    QStringDecoder decoder = QStringDecoder::decoderForHtml(bytes);
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringConverter::Utf8);
    bool flattened = false;
    document->setHtml(flattenedHtml(decoder.decode(bytes), MaxHtmlDepth, &flattened));
    if (flattened)
        qCInfo(lcClipboard).noquote()
            << QStringLiteral("HTML nested deeper than %1 levels; the deeper levels were flattened")
                   .arg(MaxHtmlDepth);
    return document;
}

QString plainText(const QTextDocument &document)
{
    QString text;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin())
            text += u'\n';
        if (const QTextList *list = block.textList()) {
            const QString marker = listMarker(*list, block);
            if (!marker.isEmpty())
                text += marker + u'\t';
        }
        text += block.text();
    }
    for (QChar &c : text) {
        if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u'\n';
    }
    return text;
}

std::optional<QString> plainTextOfRtf(QByteArrayView rtf)
{
    auto plain = RtfReader::readPlainText(rtf);
    if (!plain)
        return std::nullopt;
    if (*plain)
        return std::move(**plain);
    auto document = RtfReader::read(rtf);
    if (!document)
        return std::nullopt;
    return plainText(**document);
}

} // namespace RichText

} // namespace mopsel
