// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Services/LinkPreview/PageHeadParser.h"

// The libxml2 side of PageHeadParser::parse, which the rest of the program goes through.
namespace mopsel::HtmlHeadReader {

// PageHeadParser::parse over libxml2.
PageHeadParser::PageHead read(const QByteArray &html, const QByteArray &charset);

} // namespace mopsel::HtmlHeadReader
