// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QUrl>
#include <QVersionNumber>

#include "Core/Support/Result.h"

namespace mopsel {

// One release listed by the feed: its version and the web page it is downloaded from. The
// program only ever opens that page in the browser; it never downloads anything itself.
struct UpdateRelease
{
    QVersionNumber version;
    QUrl downloadPage;

    bool operator==(const UpdateRelease &) const = default;
};

enum class UpdateErrorKind {
    network, // the feed or its signature could not be fetched
    tooLarge, // more bytes than a feed or a signature may have
    badSignature, // the signature does not match the feed and the build's key
    malformedFeed, // signed, but not a feed we can read
};

struct UpdateError
{
    UpdateErrorKind kind;
    QString detail; // for the log; never shown
};

// The update feed: a JSON document, signed with Ed25519 over its exact bytes. The signature is
// published beside it, at the feed's address with ".sig" added to the path, as the base64 of
// its 64 bytes. The feed lists releases:
//
//   { "releases": [ { "version": "0.2.0",
//                     "downloadPage": "https://example.org/mopsel/0.2.0" } ] }
//
// Versions are dotted numbers; download pages are http or https addresses. With the OpenSSL
// tools, a key is made by `openssl genpkey -algorithm ed25519 -out key.pem`, the build's
// MOPSEL_UPDATE_PUBLIC_KEY is `openssl pkey -in key.pem -pubout -outform DER | tail -c 32 |
// base64`, and the signature is `openssl pkeyutl -sign -rawin -inkey key.pem -in feed.json |
// base64 -w0`.
namespace UpdateFeed {

inline constexpr qint64 maxFeedBytes = 256 * 1024;
inline constexpr qint64 maxSignatureBytes = 1024;

// The 32 raw bytes of a base64 Ed25519 public key; none for anything else.
std::optional<QByteArray> decodePublicKey(QStringView base64);

// Whether the feed may be fetched from there: https, or http to a loopback address (127.0.0.1
// or ::1, as written; for tests on this machine). No user name or password in it.
bool isAcceptableFeedURL(const QUrl &url);

// The address of the feed's signature.
QUrl signatureURL(const QUrl &feedURL);

// Whether `signatureText` (base64, white space around it allowed) is a valid Ed25519 signature
// of exactly `feed` under the 32-byte `publicKey`, checked with libcrypto.
bool verify(const QByteArray &feed, const QByteArray &signatureText, const QByteArray &publicKey);

// The newest release listed that is newer than `current`; none when nothing is newer. Any
// entry that is not a release as described above makes the whole feed malformed.
Result<std::optional<UpdateRelease>, UpdateError> newestRelease(const QByteArray &feed,
                                                                const QVersionNumber &current);

} // namespace UpdateFeed
} // namespace mopsel
