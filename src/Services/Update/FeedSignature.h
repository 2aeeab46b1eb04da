// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

// Part of the archive module (see Services/Modules/ArchiveModule.h): the program reaches it
// through UpdateFeed::verify, never by linking it.
namespace mopsel::FeedSignature {

// UpdateFeed::verify over libcrypto.
bool verify(const QByteArray &feed, const QByteArray &signatureText, const QByteArray &publicKey);

} // namespace mopsel::FeedSignature
