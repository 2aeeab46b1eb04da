// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Model/ContentHash.h"

namespace mopsel {

struct CapturedContent;

// Content identity: two captures with the same hash are the same item. Pure; any thread.
namespace ContentHasher {

// The lowercase hexadecimal SHA-256 (64 digits) of the capture's bytes: "text:" and the UTF-8
// text; "file:" and the decoded file-system paths in capture order joined by line feeds; the PNG
// bytes; the RTF bytes (its plain text takes no part).
ContentHash hash(const CapturedContent &content);

} // namespace ContentHasher
} // namespace mopsel
