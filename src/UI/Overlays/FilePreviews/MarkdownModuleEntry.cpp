// SPDX-License-Identifier: GPL-3.0-or-later
// The entry of the markdown module, the shared library the program loads with the first markdown
// text it renders.
#include "UI/Overlays/FilePreviews/CmarkInlineParser.h"
#include "UI/Overlays/FilePreviews/MarkdownModule.h"

namespace mopsel {
namespace {

constexpr MarkdownModuleInterface moduleInterface {
    .version = MarkdownModule::version,
    .parseInline = &CmarkInlineParser::parse,
};

} // namespace
} // namespace mopsel

extern "C" Q_DECL_EXPORT const mopsel::MarkdownModuleInterface *mopselMarkdownModule()
{
    return &mopsel::moduleInterface;
}
