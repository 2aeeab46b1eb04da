// SPDX-License-Identifier: GPL-3.0-or-later
// A markdown file or text as the preview renders it: the block renderer over the whole text,
// and cmark-gfm's inline parse of each line as the markdown module gives it. Every style and
// highlight lies inside its text.
#include <QStringList>

#include "FuzzTargets.h"
#include "UI/OverlayWindow/FilePreviews/CmarkInlineParser.h"
#include "UI/OverlayWindow/FilePreviews/FileTextLoader.h"
#include "UI/OverlayWindow/FilePreviews/MarkdownRenderer.h"

namespace mopsel::fuzz {

namespace {

void checkText(const MDText &text)
{
    for (const MDStyleRange &range : text.styles) {
        MOPSEL_FUZZ_CHECK(range.start >= 0 && range.length > 0);
        MOPSEL_FUZZ_CHECK(range.start + range.length <= text.text.size());
        MOPSEL_FUZZ_CHECK(range.style == MDStyle::link || range.address.isEmpty());
    }
    for (const CodeHighlighter::Range &range : text.highlights) {
        MOPSEL_FUZZ_CHECK(range.start >= 0 && range.length >= 0);
        MOPSEL_FUZZ_CHECK(range.start + range.length <= text.text.size());
    }
}

} // namespace

void markdown(const QByteArray &data)
{
    const QString text = FileTextLoader::decode(data).text;
    for (const MDBlock &block : MarkdownRenderer::renderBlocks(text)) {
        checkText(block.text);
        for (const MDText &cell : block.header)
            checkText(cell);
        for (const QList<MDText> &row : block.rows) {
            for (const MDText &cell : row)
                checkText(cell);
        }
    }
    // The renderer hands the module one line at a time, without spaces or tabs at its ends.
    for (const QString &line : text.split(QChar(u'\n'))) {
        const QString core = line.trimmed();
        if (core.isEmpty())
            continue;
        if (const std::optional<MDText> parsed = CmarkInlineParser::parse(core))
            checkText(*parsed);
    }
}

} // namespace mopsel::fuzz
