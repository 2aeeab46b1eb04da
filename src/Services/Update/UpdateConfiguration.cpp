// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/Update/UpdateConfiguration.h"

#include "UpdateBuildConfig.h"

namespace mopsel {

// Builds the configuration from the build's constants; trimming makes an address or key of only
// white space empty, which UpdateService treats as updates disabled.
UpdateConfiguration UpdateConfiguration::fromBuild()
{
    return {
        .feedURL = QString::fromUtf8(UpdateBuildConfig::feedURL).trimmed(),
        .publicKey = QString::fromUtf8(UpdateBuildConfig::publicKey).trimmed(),
        .currentVersion = QVersionNumber::fromString(QLatin1String(UpdateBuildConfig::version)),
    };
}

} // namespace mopsel
