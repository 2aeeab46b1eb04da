// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/FilePreviews/CmarkInlineParser.h"

#include <cstring>
#include <memory>
#include <mutex>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

namespace mopsel::CmarkInlineParser {

namespace {

// Put before every parsed line, so that nothing at the line's start can open a block (heading,
// list item, quote, fence, indented code, HTML block, link reference definition). Punctuation
// counts like the start of a line when emphasis delimiters are judged, and a full stop starts no
// inline construct of its own.
constexpr char16_t kNeutralLead = u'.';

// cmark-gfm switches the characters of attached extensions on and off in process-wide tables
// while it parses inlines, so two parses at once would disturb each other.
std::mutex &parserMutex()
{
    static std::mutex mutex;
    return mutex;
}

struct ParserDeleter
{
    void operator()(cmark_parser *parser) const { cmark_parser_free(parser); }
};
struct NodeDeleter
{
    void operator()(cmark_node *node) const { cmark_node_free(node); }
};

void addStyle(MDText &text, qsizetype start, MDStyle style, const QString &address = {})
{
    if (text.text.size() > start)
        text.styles.append({ start, text.text.size() - start, style, address });
}

// Appends the inline content under `node` to `out`.
bool appendInlines(cmark_node *node, MDText &out)
{
    for (cmark_node *child = cmark_node_first_child(node); child;
         child = cmark_node_next(child)) {
        const qsizetype start = out.text.size();
        switch (cmark_node_get_type(child)) {
        case CMARK_NODE_TEXT:
        case CMARK_NODE_HTML_INLINE:
            // Raw HTML stays the text that was typed.
            out.text += QString::fromUtf8(cmark_node_get_literal(child));
            break;
        case CMARK_NODE_CODE:
            out.text += QString::fromUtf8(cmark_node_get_literal(child));
            addStyle(out, start, MDStyle::inlineCode);
            break;
        case CMARK_NODE_EMPH:
            if (!appendInlines(child, out))
                return false;
            addStyle(out, start, MDStyle::italic);
            break;
        case CMARK_NODE_STRONG:
            if (!appendInlines(child, out))
                return false;
            addStyle(out, start, MDStyle::bold);
            break;
        case CMARK_NODE_LINK:
            if (!appendInlines(child, out))
                return false;
            addStyle(out, start, MDStyle::link, QString::fromUtf8(cmark_node_get_url(child)));
            break;
        case CMARK_NODE_IMAGE:
            // An image shows its description; nothing is fetched.
            if (!appendInlines(child, out))
                return false;
            break;
        case CMARK_NODE_SOFTBREAK:
        case CMARK_NODE_LINEBREAK:
            out.text += u' ';
            break;
        default:
            if (std::strcmp(cmark_node_get_type_string(child), "strikethrough") != 0)
                return false;
            if (!appendInlines(child, out))
                return false;
            addStyle(out, start, MDStyle::strikethrough);
            break;
        }
    }
    return true;
}

} // namespace

std::optional<MDText> parse(const QString &core)
{
    static std::once_flag registered;
    std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });

    QByteArray source = QString(kNeutralLead + core).toUtf8();
    std::unique_ptr<cmark_node, NodeDeleter> document;
    {
        const std::lock_guard lock(parserMutex());
        std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(CMARK_OPT_DEFAULT));
        if (cmark_syntax_extension *strike = cmark_find_syntax_extension("strikethrough"))
            cmark_parser_attach_syntax_extension(parser.get(), strike);
        cmark_parser_feed(parser.get(), source.constData(), size_t(source.size()));
        document.reset(cmark_parser_finish(parser.get()));
    }
    if (!document)
        return std::nullopt;
    cmark_node *paragraph = cmark_node_first_child(document.get());
    if (!paragraph || cmark_node_next(paragraph)
        || cmark_node_get_type(paragraph) != CMARK_NODE_PARAGRAPH)
        return std::nullopt;
    MDText out;
    if (!appendInlines(paragraph, out) || !out.text.startsWith(kNeutralLead))
        return std::nullopt;
    out.text.remove(0, 1);
    for (MDStyleRange &range : out.styles) {
        if (range.start < 1)
            return std::nullopt;
        range.start -= 1;
    }
    return out;
}

} // namespace mopsel::CmarkInlineParser
