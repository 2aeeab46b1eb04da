// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Store/Workspace.h"

namespace mopsel::test {

// A desktop that opens and shows nothing, for stores whose test never opens a file.
class NoWorkspace final : public Workspace
{
public:
    void openURL(const QUrl &) override { }
    void revealFiles(const QList<QUrl> &) override { }
};

} // namespace mopsel::test
