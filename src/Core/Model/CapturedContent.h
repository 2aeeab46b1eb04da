// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <variant>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include "Core/Model/URLCleaner.h"

namespace mopsel {

// What one copy produced, before it becomes an item. Built by the pasteboard monitor, by external
// drops and by turning a file item into an image item; hashed by ContentHasher.
struct CapturedContent
{
    struct Text
    {
        // Null while the text travels as its UTF-8 alone (see fromUtf8()).
        QString text;
        // text.toUtf8() when the capture had it at hand (the bytes it also keeps on the
        // clipboard), else empty. Hashing and storing use it instead of a copy of their own, which
        // for a huge text is what keeps a capture's memory in bounds. Not part of the identity.
        QByteArray utf8;

        // True for a text made by fromUtf8(): `text` is decoded only where it is needed.
        bool isUndecoded() const { return text.isNull() && !utf8.isEmpty(); }
        QString decoded() const { return isUndecoded() ? QString::fromUtf8(utf8) : text; }
        bool operator==(const Text &other) const
        {
            if (isUndecoded() && other.isUndecoded())
                return utf8 == other.utf8;
            return decoded() == other.decoded();
        }
    };
    struct FileURLs
    {
        // File URLs in pasteboard order.
        QList<QUrl> urls;
        bool operator==(const FileURLs &) const = default;
    };
    struct Image
    {
        QByteArray pngData;
        bool operator==(const Image &) const = default;
    };
    struct Rtf
    {
        QByteArray data;
        QString plain;
        bool operator==(const Rtf &) const = default;
    };

    using Value = std::variant<Text, FileURLs, Image, Rtf>;
    Value value;

    static CapturedContent text(QString text) { return { Text { std::move(text), {} } }; }
    // `utf8` must be text.toUtf8().
    static CapturedContent text(QString text, QByteArray utf8)
    {
        return { Text { std::move(text), std::move(utf8) } };
    }
    // A text longer than any link (more than undecodedMinBytes bytes) known only by its UTF-8,
    // which must be what QString::fromUtf8(utf8).toUtf8() gives back. Its UTF-16 form, twice its
    // size, is made once the capture is stored, so it never shares the memory with the copy the
    // database makes of the row. Shorter texts are decoded here.
    static CapturedContent fromUtf8(QByteArray utf8)
    {
        if (utf8.size() <= undecodedMinBytes)
            return text(QString::fromUtf8(utf8), utf8);
        return { Text { QString(), std::move(utf8) } };
    }
    // Three bytes at most per UTF-16 unit: above this a text has more units than any link
    // (URLCleaner::maxLinkLength), so nothing before the store has to read it as text.
    static constexpr qsizetype undecodedMinBytes = 3 * URLCleaner::maxLinkLength;
    static CapturedContent fileURLs(QList<QUrl> urls) { return { FileURLs { std::move(urls) } }; }
    static CapturedContent image(QByteArray pngData) { return { Image { std::move(pngData) } }; }
    static CapturedContent rtf(QByteArray data, QString plain)
    {
        return { Rtf { std::move(data), std::move(plain) } };
    }

    // Null when the capture is of another kind.
    const Text *asText() const { return std::get_if<Text>(&value); }
    const FileURLs *asFileURLs() const { return std::get_if<FileURLs>(&value); }
    const Image *asImage() const { return std::get_if<Image>(&value); }
    const Rtf *asRtf() const { return std::get_if<Rtf>(&value); }

    bool operator==(const CapturedContent &) const = default;
};

} // namespace mopsel
