// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/DragExport/TextDragExport.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>
#include <QMimeDatabase>
#include <QStringList>
#include <QTextBoundaryFinder>

#include "Core/Model/HeldContent.h"
#include "Core/Recognition/ContentRecognition.h"
#include "Core/RichText/RichText.h"
#include "Core/Store/AttachmentReader.h"
#include "Core/Support/Logging.h"

namespace mopsel::TextDragExport {
namespace {

// Works in two steps that share no state: first a plan is built in memory, then it is written to
// disk. plan() branches on the item's type, takes the text that stands for the item and sends it
// through baseName() and fileName(), so a raw name is always cleaned before it reaches a path. A
// text's kind is decided from its content, while rich text and links have fixed extensions.
// writePromisedFile() needs only the finished plan and a folder, so it can run later and elsewhere
// than the planning.
constexpr int maxNameCharacters = 60;
constexpr int headingSearchLines = 10;

// Unlike QString::trimmed(), this keeps line breaks and other white space at the ends.
QString trimmedSpacesAndTabs(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.sliced(start, end - start);
}

// The first `count` characters as the user sees them (grapheme clusters).
QString firstGraphemes(const QString &text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    // The order matters: once `count` is reached the finder is not moved again, so its position is
    // the end of the last wanted character. A text that runs out first is returned whole.
    while (seen < count && finder.toNextBoundary() != -1)
        ++seen;
    return seen < count ? text : text.left(finder.position());
}

int graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString markdownType()
{
    // Matching by extension goes by the name alone, so no such file has to exist. The database's
    // default type means that it doesn't know the extension.
    const QMimeType type
        = QMimeDatabase().mimeTypeForFile(QStringLiteral("x.md"), QMimeDatabase::MatchExtension);
    if (type.isValid() && !type.isDefault())
        return type.name();
    return QStringLiteral("text/plain");
}

QString xmlEscaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    // One pass over the input, so the ampersands that the replacements bring in are not escaped
    // again. Quotes may stay because the result is used as element text, not in an attribute.
    for (const QChar c : text) {
        if (c == u'&')
            out += QStringLiteral("&amp;");
        else if (c == u'<')
            out += QStringLiteral("&lt;");
        else if (c == u'>')
            out += QStringLiteral("&gt;");
        else
            out += c;
    }
    return out;
}

// Turns the Unicode line and paragraph separators into line feeds, the only character at which
// firstMarkdownHeading() ends a line.
QString withLineFeeds(QString text)
{
    text.replace(QChar(0x2028), QLatin1Char('\n'));
    text.replace(QChar(0x2029), QLatin1Char('\n'));
    return text;
}

// Call it right after the failure: any library call in between may change errno.
QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool writeAllToDragFile(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        // write() may take only part of the bytes, so the next round goes on from where this one
        // stopped.
        done += put;
    }
    return true;
}

} // namespace

QString baseName(const ClipboardItem &item, const QString &text, const QDateTime &now)
{
    if (item.title) {
        const QString title = item.title->trimmed();
        // A title of white space alone counts as none, and the search goes on to the heading.
        if (!title.isEmpty())
            return title;
    }
    if (std::optional<QString> heading = firstMarkdownHeading(text))
        return *heading;
    // The C locale keeps the digits the same whatever the user's language. The time is divided by
    // full stops, as in 14.07.09, because fileName() would turn colons into hyphens.
    return QStringLiteral("Mopsel ")
        + QLocale::c().toString(now, QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss"));
}

QString fileName(const QString &base, const QString &ext)
{
    QString name = base;
    for (const QChar c : { QChar(u'/'), QChar(u':'), QChar(u'\n'), QChar(u'\r'), QChar(u'\t') })
        name.replace(c, QLatin1Char('-'));
    name = trimmedSpacesAndTabs(name);
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    // The limit is counted before the extension is added, so the whole name can be longer than 60.
    // Cutting by grapheme never splits an emoji or an accented letter.
    if (graphemeCount(name) > maxNameCharacters)
        name = firstGraphemes(name, maxNameCharacters);
    // Trimmed again because removing full stops or cutting can leave a blank at an end: ". notes"
    // is " notes" by now.
    name = trimmedSpacesAndTabs(name);
    if (name.isEmpty())
        name = QStringLiteral("Mopsel");
    return name + QLatin1Char('.') + ext;
}

std::optional<QString> firstMarkdownHeading(const QString &text)
{
    int lines = 0;
    qsizetype start = 0;
    // `start` may equal the size, which is an empty last line; the step past `end` then finishes
    // the loop.
    while (lines < headingSearchLines && start <= text.size()) {
        // A line feed right after a carriage return belongs to it and ends no line.
        qsizetype end = start;
        while (end < text.size()
               && !(text.at(end) == u'\n' && (end == 0 || text.at(end - 1) != u'\r')))
            ++end;
        const QString line = trimmedSpacesAndTabs(text.sliced(start, end - start));
        ++lines;
        // No space is needed after the hashes: "##Plan" and "## Plan" both give "Plan". A line of
        // hashes alone is passed over, but still counts towards the ten.
        if (line.startsWith(QLatin1Char('#'))) {
            qsizetype hashes = 0;
            while (hashes < line.size() && line.at(hashes) == u'#')
                ++hashes;
            const QString heading = trimmedSpacesAndTabs(line.sliced(hashes));
            if (!heading.isEmpty())
                return heading;
        }
        start = end + 1;
    }
    return std::nullopt;
}

bool isJSON(const QString &text)
{
    // A view: a huge text that is no JSON is not copied to find out.
    const QStringView trimmed = QStringView(text).trimmed();
    // The first character settles most texts without a parse, and keeps out bare values such as
    // 42.
    if (trimmed.isEmpty() || (trimmed.front() != u'{' && trimmed.front() != u'['))
        return false;
    QJsonParseError error;
    QJsonDocument::fromJson(trimmed.toUtf8(), &error);
    return error.error == QJsonParseError::NoError;
}

QByteArray weblocData(const QString &link)
{
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                             "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                             "<plist version=\"1.0\">\n"
                             "<dict>\n"
                             "\t<key>URL</key>\n"
                             "\t<string>")
        + xmlEscaped(link).toUtf8()
        + QByteArrayLiteral("</string>\n"
                            "</dict>\n"
                            "</plist>\n");
}

std::optional<Plan> textPlan(const ClipboardItem &item, const QDateTime &now)
{
    if (!hasVisibleText(item.content))
        return std::nullopt;
    // A long text is named and told by its start (its heading stands in its first lines), and is
    // no JSON document to check: decoding a copied log of 200 MiB would take twice its memory
    // again, and seconds, for a file name.
    const QByteArrayView bytes = item.content.utf8Bytes();
    const bool judgedWhole = bytes.size() <= judgedBytes;
    const QString content = judgedWhole ? item.content.toString()
                                        : QString::fromUtf8(HeldContent::head(bytes, judgedBytes));
    QString ext = QStringLiteral("txt");
    QString type = QStringLiteral("text/plain");
    // Markdown is tested first, so a text that passes the heuristic is never tried as JSON.
    if (ContentRecognition::markdownHeuristic(content)) {
        ext = QStringLiteral("md");
        type = markdownType();
    } else if (judgedWhole && isJSON(content)) {
        ext = QStringLiteral("json");
        type = QStringLiteral("application/json");
    }
    // The item's own bytes: a huge text is not encoded a second time.
    return Plan { fileName(baseName(item, content, now), ext), type, item.content.toUtf8(),
                  judgedWhole ? content : QString(), std::nullopt };
}

bool hasVisibleText(const ItemText &text)
{
    const QByteArrayView bytes = text.utf8Bytes();
    qsizetype i = 0;
    while (i < bytes.size()) {
        const auto c = uchar(bytes.at(i));
        if (c < 0x80) {
            if (!QChar::isSpace(c))
                return true;
            ++i;
            continue;
        }
        // A run of characters beyond ASCII is decoded by itself: some of them are spaces too.
        qsizetype end = i;
        // In UTF-8 every byte of a character beyond ASCII is 0x80 or more, so a run never cuts one
        // in two. A no-break space (C2 A0) is a run of two bytes that decodes to a space, and the
        // scan goes on after it.
        while (end < bytes.size() && uchar(bytes.at(end)) >= 0x80)
            ++end;
        const QString run = QString::fromUtf8(QByteArrayView(bytes).sliced(i, end - i));
        for (const QChar ch : run) {
            if (!ch.isSpace())
                return true;
        }
        i = end;
    }
    return false;
}

std::optional<Plan> plan(const ClipboardItem &item, const AttachmentReader &attachments,
                         const QDateTime &now)
{
    switch (item.type) {
    case ItemType::text:
        return textPlan(item, now);
    case ItemType::rtf: {
        const auto bytes = attachments.read(item);
        if (!bytes)
            return std::nullopt;
        const std::optional<QString> plain = RichText::plainTextOfRtf(*bytes);
        if (!plain)
            return std::nullopt;
        const QString text = withLineFeeds(*plain);
        // The payload and the RTF data share one buffer, as QByteArray copies only on writing.
        return Plan { fileName(baseName(item, text, now), QStringLiteral("rtf")),
                      QStringLiteral("text/rtf"), *bytes, text, *bytes };
    }
    case ItemType::url: {
        // Trimmed once here, so the name, the file and the offered text all use the same link.
        const QString link = item.content.toString().trimmed();
        return Plan { fileName(baseName(item, link, now), QStringLiteral("webloc")),
                      QStringLiteral("com.apple.web-internet-location"), weblocData(link), link,
                      std::nullopt };
    }
    // Named rather than left to a default, so a compiler can warn when a new item type is not
    // handled.
    case ItemType::image:
    case ItemType::file:
        break;
    }
    return std::nullopt;
}

Result<QString, QString> writePromisedFile(const Plan &plan, const QString &folder)
{
    const auto fail = [](const QString &reason) -> Result<QString, QString> {
        qCCritical(lcUi).noquote() << QStringLiteral("file promise write failed: ") + reason;
        return Unexpected(reason);
    };
    QByteArray own = QFile::encodeName(folder + QStringLiteral("/promise-XXXXXX"));
    // mkdtemp() fills in the X's inside `own` and makes the folder with mode 0700, so the target
    // path can only be built afterwards. `folder` itself must already exist.
    if (::mkdtemp(own.data()) == nullptr)
        return fail(errnoText());
    const QString target = QFile::decodeName(own) + QLatin1Char('/') + plan.fileName;
    // Written beside its name and renamed into place, so a receiver never sees half a file.
    QByteArray temporary = QFile::encodeName(target + QStringLiteral(".XXXXXX"));
    // The X's must end the name for mkostemp(), which creates the file with mode 0600. O_CLOEXEC
    // keeps the descriptor out of programs started meanwhile.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(errnoText());
    const bool written = writeAllToDragFile(fd, plan.payload);
    // close() may overwrite errno, so the write's error is kept and reported when the write was
    // what failed. close() comes first in the condition so that it runs in either case.
    const int savedErrno = errno;
    if (::close(fd) != 0 || !written) {
        errno = written ? errno : savedErrno;
        // The reason is read before unlink(), which may set errno itself.
        const QString reason = errnoText();
        ::unlink(temporary.constData());
        return fail(reason);
    }
    // Both names lie in the same folder, hence on one file system, which rename() needs to be
    // atomic.
    if (::rename(temporary.constData(), QFile::encodeName(target).constData()) != 0) {
        const QString reason = errnoText();
        ::unlink(temporary.constData());
        return fail(reason);
    }
    return target;
}

} // namespace mopsel::TextDragExport
