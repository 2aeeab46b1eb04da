// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QVersionNumber>

namespace mopsel {

// What decides whether this build can check for updates: the address of the signed feed and
// the Ed25519 public key (base64 of its 32 raw bytes) that signs it, and the version being run.
struct UpdateConfiguration
{
    QString feedURL;
    QString publicKey;
    QVersionNumber currentVersion;

    // The values the build was configured with (MOPSEL_UPDATE_FEED_URL,
    // MOPSEL_UPDATE_PUBLIC_KEY) and the project's version.
    static UpdateConfiguration fromBuild();

    bool operator==(const UpdateConfiguration &) const = default;
};

} // namespace mopsel
