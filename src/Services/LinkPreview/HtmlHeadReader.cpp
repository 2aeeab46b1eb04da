// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/LinkPreview/HtmlHeadReader.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>

#include <QByteArrayList>
#include <QList>
#include <QStringList>

namespace mopsel::HtmlHeadReader {

using PageHeadParser::PageHead;

namespace {

// An icon without declared sizes ranks below every declared one; "any" (a scalable icon) above.
constexpr int kUndeclaredSize = 0;
// No declared size can exceed this, so a later icon never replaces the first scalable one.
constexpr int kScalableSize = std::numeric_limits<int>::max();

// Lets a unique_ptr free the whole tree; node pointers taken from the document are valid only
// while it lives.
struct DocDeleter
{
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};

bool isElement(const xmlNode *node, const char *name)
{
    return node->type == XML_ELEMENT_NODE
        && xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar *>(name)) == 0;
}

// A missing attribute and an empty one both come back as an empty string. libxml2 hands out an
// allocated copy, which has to be released with xmlFree once converted.
QString attribute(const xmlNode *node, const char *name)
{
    xmlChar *value = xmlGetProp(node, reinterpret_cast<const xmlChar *>(name));
    if (!value)
        return {};
    QString text = QString::fromUtf8(reinterpret_cast<const char *>(value));
    xmlFree(value);
    return text;
}

QString textContent(const xmlNode *node)
{
    xmlChar *value = xmlNodeGetContent(node);
    if (!value)
        return {};
    QString text = QString::fromUtf8(reinterpret_cast<const char *>(value));
    xmlFree(value);
    return text;
}

// The largest single side among the tokens, so "16x16 32x48" gives 48. Tokens that are not two
// whole numbers around an x are skipped.
int declaredIconSize(const QString &sizes)
{
    int largest = kUndeclaredSize;
    for (const QString &token : sizes.split(u' ', Qt::SkipEmptyParts)) {
        if (token.compare(u"any", Qt::CaseInsensitive) == 0)
            return kScalableSize;
        const QStringList sides = token.toLower().split(u'x');
        if (sides.size() != 2)
            continue;
        bool widthOk = false;
        bool heightOk = false;
        const int width = sides.at(0).toInt(&widthOk);
        const int height = sides.at(1).toInt(&heightOk);
        if (widthOk && heightOk)
            largest = std::max({ largest, width, height });
    }
    return largest;
}

// The attribute is a list of words: "shortcut icon" matches by its second word and
// "apple-touch-icon-precomposed" by its prefix, but "mask-icon" does not match.
bool isIconRel(const QString &rel)
{
    for (const QString &token : rel.toLower().split(u' ', Qt::SkipEmptyParts)) {
        if (token == u"icon" || token.startsWith(u"apple-touch-icon"))
            return true;
    }
    return false;
}

// Gathers candidates in document order. The first non-empty value wins for each meta name, the
// first title element wins outright, and the icon with the largest declared size wins.
struct Collector
{
    QString ogTitle;
    QString titleElement;
    // Kept apart from the text, so an empty first title still stops a later title element from
    // taking its place.
    bool sawTitleElement = false;
    QString ogImage;
    QString twitterImage;
    QString icon;
    // Below kUndeclaredSize, so that the first icon is accepted even when it declares no size.
    int iconSize = -1;

    // Siblings are walked in the loop and children by recursion, so the stack depth follows the
    // nesting of the page and not its length.
    void visit(const xmlNode *node)
    {
        for (; node; node = node->next) {
            if (node->type != XML_ELEMENT_NODE)
                continue;
            if (isElement(node, "meta"))
                meta(node);
            else if (isElement(node, "link"))
                link(node);
            else if (isElement(node, "title") && !sawTitleElement) {
                sawTitleElement = true;
                // As browsers give a document's title: ASCII white space stripped and collapsed.
                titleElement = textContent(node).simplified();
            }
            visit(node->children);
        }
    }

    void meta(const xmlNode *node)
    {
        // The property attribute comes first, with name as the fallback, so either spelling of a
        // tag is understood.
        QString name = attribute(node, "property");
        if (name.isEmpty())
            name = attribute(node, "name");
        name = name.trimmed().toLower();
        if (name.isEmpty())
            return;
        // A tag with empty content is passed over, leaving its place to a later one of the same
        // name.
        const QString content = attribute(node, "content");
        if (content.isEmpty())
            return;
        if (name == u"og:title" && ogTitle.isEmpty())
            ogTitle = content;
        else if (name == u"og:image" && ogImage.isEmpty())
            ogImage = content.trimmed();
        else if (name == u"twitter:image" && twitterImage.isEmpty())
            twitterImage = content.trimmed();
    }

    void link(const xmlNode *node)
    {
        if (!isIconRel(attribute(node, "rel")))
            return;
        const QString href = attribute(node, "href").trimmed();
        if (href.isEmpty())
            return;
        const int size = declaredIconSize(attribute(node, "sizes"));
        // Strictly larger, so among icons of equal size the first stays.
        if (size > iconSize) {
            iconSize = size;
            icon = href;
        }
    }
};

// Searches depth first and returns null when there is no head or the tree is empty.
const xmlNode *findHead(const xmlNode *node)
{
    for (; node; node = node->next) {
        if (isElement(node, "head"))
            return node;
        if (const xmlNode *inside = findHead(node->children))
            return inside;
    }
    return nullptr;
}

// Expects text already in lower case. A slash or an exclamation mark is no name character, which
// is how headContentEnd() tells end tags and declarations from start tags.
bool isNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// Where the content of the body begins in a page whose head is not closed: at the first start
// tag that has no place in a head. Without this cut the parser would build a tree of the whole
// megabyte to find a few elements at its top.
qsizetype headContentEnd(const QByteArray &html)
{
    static const QByteArrayList headTags
        = { "html",  "head",   "title",    "meta",     "link",   "base",
            "style", "script", "noscript", "template", "bgsound" };
    // Elements whose text may hold anything, "<p>" included.
    static const QByteArrayList rawTextTags = { "title", "style", "script", "template" };
    // Lower-casing bytes changes ASCII letters only and keeps the length, so offsets found here
    // also hold in the original.
    const QByteArray lower = html.toLower();
    const qsizetype size = lower.size();
    qsizetype at = 0;
    while ((at = lower.indexOf('<', at)) >= 0) {
        if (QByteArrayView(lower).sliced(at).startsWith("<!--")) {
            // A comment may contain tags, so it is skipped whole; one that never closes leaves no
            // cut to make.
            const qsizetype end = lower.indexOf("-->", at + 4);
            if (end < 0)
                return size;
            at = end + 3;
            continue;
        }
        const qsizetype nameStart = at + 1;
        qsizetype nameEnd = nameStart;
        while (nameEnd < size && isNameCharacter(lower.at(nameEnd)))
            ++nameEnd;
        if (nameEnd == nameStart) {
            at = nameStart; // an end tag, a declaration or a lone "<"
            continue;
        }
        const QByteArray name = lower.sliced(nameStart, nameEnd - nameStart);
        // In "<title>a<p></title><div>" the "<p>" is skipped as title text and the result is 19,
        // where "<div>" starts.
        if (!headTags.contains(name))
            return at;
        at = nameEnd;
        if (rawTextTags.contains(name)) {
            // Moves to the matching end tag, which the next round steps over because its name is
            // empty.
            const qsizetype close = lower.indexOf(QByteArray("</" + name), at);
            if (close < 0)
                return size;
            at = close;
        }
    }
    return size;
}

} // namespace

// Cuts the page after its head content, parses that part into a tree, collects the candidates and
// picks among them. The results are strings of their own, so the tree can go when the function
// returns.
PageHead read(const QByteArray &html, const QByteArray &charset)
{
    static std::once_flag initialised;
    // The parser's global setup must run once before use, even if several threads arrive here
    // together.
    std::call_once(initialised, [] { xmlInitParser(); });

    // Recovery builds a tree from broken markup, NONET forbids network access, and the parser's
    // messages are silenced.
    const int options = HTML_PARSE_NONET | HTML_PARSE_RECOVER | HTML_PARSE_NOERROR
        | HTML_PARSE_NOWARNING | HTML_PARSE_NOBLANKS;
    // The parser takes its length as an int, so a longer input is capped rather than wrapped.
    const int size
        = int(std::min<qsizetype>(headContentEnd(html), std::numeric_limits<int>::max()));
    std::unique_ptr<xmlDoc, DocDeleter> doc(
        htmlReadMemory(html.constData(), size, nullptr,
                       charset.isEmpty() ? nullptr : charset.constData(), options));
    // A charset libxml2 does not know: let the page's own declaration decide.
    if (!doc && !charset.isEmpty())
        doc.reset(htmlReadMemory(html.constData(), size, nullptr, nullptr, options));
    if (!doc)
        return {};

    const xmlNode *root = xmlDocGetRootElement(doc.get());
    const xmlNode *head = findHead(root);
    Collector collector;
    // Without a head element the whole tree is searched. A null root is harmless: both walks end
    // at once.
    collector.visit(head ? head->children : root);

    PageHead result;
    // The Open Graph values come first; the title element and the Twitter image only fill in for
    // them.
    result.title = collector.ogTitle.isEmpty() ? collector.titleElement : collector.ogTitle;
    result.image = collector.ogImage.isEmpty() ? collector.twitterImage : collector.ogImage;
    result.icon = collector.icon;
    return result;
}

} // namespace mopsel::HtmlHeadReader
