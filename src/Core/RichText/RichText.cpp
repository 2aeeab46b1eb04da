// SPDX-License-Identifier: GPL-3.0-or-later
#include "RichText.h"

#include <QStringDecoder>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QUrl>
#include <QVariant>

#include "Core/RichText/RtfReader.h"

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

} // namespace

namespace RichText {

std::unique_ptr<QTextDocument> documentFromHtml(QByteArrayView html)
{
    auto document = std::make_unique<SealedTextDocument>();
    const QByteArray bytes = html.toByteArray();
    QStringDecoder decoder = QStringDecoder::decoderForHtml(bytes);
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringConverter::Utf8);
    document->setHtml(decoder.decode(bytes));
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
    auto document = RtfReader::read(rtf);
    if (!document)
        return std::nullopt;
    return plainText(**document);
}

} // namespace RichText

} // namespace mopsel
