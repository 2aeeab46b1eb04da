// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Services/LinkPreview/PageHeadParser.h"

// Part of the link page module (see Services/Modules/LinkPageModule.h): the program reaches it
// through PageHeadParser::parse, never by linking it.
namespace mopsel::HtmlHeadReader {

// PageHeadParser::parse over libxml2.
PageHeadParser::PageHead read(const QByteArray &html, const QByteArray &charset);

} // namespace mopsel::HtmlHeadReader
