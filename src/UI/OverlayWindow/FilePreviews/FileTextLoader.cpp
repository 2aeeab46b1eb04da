// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/FilePreviews/FileTextLoader.h"

#include <algorithm>
#include <cerrno>

#include <iconv.h>

#include <QStringDecoder>
#include <QSysInfo>

#include "Core/Model/TextUtils.h"
#include "Services/Images/ImageFileReader.h"

namespace mopsel::FileTextLoader {

namespace {

std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// glibc's converter, refusing the whole text at the first invalid or incomplete sequence.
std::optional<QString> strictIconv(const QByteArray &bytes, const char *encoding)
{
    const char *target = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE";
    iconv_t cd = iconv_open(target, encoding);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    // Every input byte gives at most one UTF-16 unit in these encodings (a four-byte GB 18030
    // sequence gives two), so one unit per byte is room enough; E2BIG still grows it.
    QString out(bytes.size() + 16, Qt::Uninitialized);
    char *in = const_cast<char *>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    char *outStart = reinterpret_cast<char *>(out.data());
    char *outPtr = outStart;
    size_t outLeft = size_t(out.size()) * sizeof(char16_t);
    bool ok = true;
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) != size_t(-1))
            continue;
        if (errno != E2BIG) {
            ok = false;
            break;
        }
        const qsizetype written = (outPtr - outStart) / qsizetype(sizeof(char16_t));
        out.resize(out.size() * 2);
        outStart = reinterpret_cast<char *>(out.data());
        outPtr = outStart + written * qsizetype(sizeof(char16_t));
        outLeft = size_t(out.size() - written) * sizeof(char16_t);
    }
    iconv_close(cd);
    if (!ok)
        return std::nullopt;
    out.resize((outPtr - outStart) / qsizetype(sizeof(char16_t)));
    return out;
}

QString decoded(const QByteArray &bytes)
{
    if (auto text = strictUtf8(bytes))
        return *std::move(text);
    if (auto text = strictIconv(bytes, "BIG5"))
        return *std::move(text);
    if (auto text = strictIconv(bytes, "GB18030"))
        return *std::move(text);
    return QString::fromLatin1(bytes);
}

} // namespace

const QSet<QString> &textExtensions()
{
    static const QSet<QString> set {
        QStringLiteral("txt"),  QStringLiteral("log"),   QStringLiteral("json"),
        QStringLiteral("csv"),  QStringLiteral("tsv"),   QStringLiteral("yaml"),
        QStringLiteral("yml"),  QStringLiteral("xml"),   QStringLiteral("toml"),
        QStringLiteral("ini"),  QStringLiteral("sh"),    QStringLiteral("zsh"),
        QStringLiteral("bash"), QStringLiteral("py"),    QStringLiteral("rb"),
        QStringLiteral("js"),   QStringLiteral("ts"),    QStringLiteral("swift"),
        QStringLiteral("java"), QStringLiteral("kt"),    QStringLiteral("go"),
        QStringLiteral("rs"),   QStringLiteral("c"),     QStringLiteral("cpp"),
        QStringLiteral("h"),    QStringLiteral("sql"),   QStringLiteral("conf"),
        QStringLiteral("cfg"),  QStringLiteral("plist"), QStringLiteral("env"),
    };
    return set;
}

const QSet<QString> &markdownExtensions()
{
    static const QSet<QString> set { QStringLiteral("md"), QStringLiteral("markdown") };
    return set;
}

LoadedText decode(const QByteArray &bytes)
{
    LoadedText loaded { decoded(bytes), false };
    // A boundary between characters depends only on what comes before it and the character after
    // it, so a cut found inside the first four units per character is the cut of the whole text,
    // and two megabytes of text outside plain ASCII need not all be segmented.
    const qsizetype window = std::min(loaded.text.size(), kMaxCharacters * 4);
    qsizetype end = TextUtils::graphemeOffset(QStringView(loaded.text).first(window), kMaxCharacters);
    if (end == window && window < loaded.text.size())
        end = TextUtils::graphemeOffset(loaded.text, kMaxCharacters);
    if (end < loaded.text.size()) {
        loaded.text.truncate(end);
        loaded.wasCut = true;
    }
    return loaded;
}

std::optional<LoadedText> loadText(const QString &path)
{
    const auto bytes = ImageFileReader::readRegularFile(path, kMaxFileBytes);
    if (!bytes)
        return std::nullopt;
    return decode(*bytes);
}

std::optional<QString> load(const QString &path)
{
    auto loaded = loadText(path);
    if (!loaded)
        return std::nullopt;
    return std::move(loaded->text);
}

} // namespace mopsel::FileTextLoader
