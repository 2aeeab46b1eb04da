// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QByteArray>

// The libcrypto side of UpdateFeed::verify, which the rest of the program goes through, and the
// decoding of keys and signatures that the feed shares with it.
namespace mopsel::FeedSignature {

// The length of an Ed25519 public key.
inline constexpr qsizetype publicKeyBytes = 32;

// Strict base64, white space around it allowed; none when the text holds anything else. The
// feed's signature and the configured public key are both written so.
std::optional<QByteArray> decodeBase64(const QByteArray &text);

// UpdateFeed::verify over libcrypto.
bool verify(const QByteArray &feed, const QByteArray &signatureText, const QByteArray &publicKey);

} // namespace mopsel::FeedSignature
