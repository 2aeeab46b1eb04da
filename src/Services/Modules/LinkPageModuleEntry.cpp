// SPDX-License-Identifier: GPL-3.0-or-later
// The entry of the link page module, the shared library the program loads with the first web
// page it reads for a link card.
#include "Services/LinkPreview/HtmlHeadReader.h"
#include "Services/Modules/LinkPageModule.h"

namespace mopsel {
namespace {

constexpr LinkPageModuleInterface moduleInterface {
    .version = LinkPageModule::version,
    .readHead = &HtmlHeadReader::read,
};

} // namespace
} // namespace mopsel

extern "C" Q_DECL_EXPORT const mopsel::LinkPageModuleInterface *mopselLinkPageModule()
{
    return &mopsel::moduleInterface;
}
