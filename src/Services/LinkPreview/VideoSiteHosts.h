// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringView>

namespace mopsel {

// The video sites whose links get special treatment: the link cards take their thumbnails
// straight from the first site's image host, and the web preview shows both sites' embedded
// players instead of their watch pages. One place for the names, so the two never disagree;
// each user copies them into a table of its own that tests replace.
namespace VideoSiteHosts {

// The first site's main domain (every subdomain counts), its short-link domain and the host of
// its privacy-enhanced embedded player.
inline constexpr QStringView youtubeDomain = u"youtube.com";
inline constexpr QStringView youtubeShortDomain = u"youtu.be";
inline constexpr QStringView youtubeNoCookieDomain = u"youtube-nocookie.com";
inline constexpr QStringView youtubeEmbedHost = u"www.youtube-nocookie.com";
// The second site's domain and the host of its embedded player.
inline constexpr QStringView bilibiliDomain = u"bilibili.com";
inline constexpr QStringView bilibiliPlayerHost = u"player.bilibili.com";

} // namespace VideoSiteHosts
} // namespace mopsel
