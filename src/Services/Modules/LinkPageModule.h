// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include "Services/LinkPreview/PageHeadParser.h"

namespace mopsel {

// What the link page module hands the program: the head of a fetched web page read by libxml2's
// HTML parser. Only a link card whose page is fetched anew needs it (cached previews and failed
// fetches do not), so it is loaded by the first page parsed, on the link service's worker.
struct LinkPageModuleInterface
{
    int version = 0;
    // PageHeadParser::parse.
    PageHeadParser::PageHead (*readHead)(const QByteArray &html, const QByteArray &charset)
        = nullptr;
};

namespace LinkPageModule {

inline constexpr int version = 1;
// The module's one exported function: `const LinkPageModuleInterface *name()`.
inline constexpr const char *entryPoint = "mopselLinkPageModule";
inline constexpr const char *fileName = "mopsel-linkpage.so";

// As RecognitionModule::get().
const LinkPageModuleInterface *get();

} // namespace LinkPageModule

} // namespace mopsel
