// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

// The libcrypto side of UpdateFeed::verify, which the rest of the program goes through.
namespace mopsel::FeedSignature {

// UpdateFeed::verify over libcrypto.
bool verify(const QByteArray &feed, const QByteArray &signatureText, const QByteArray &publicKey);

} // namespace mopsel::FeedSignature
