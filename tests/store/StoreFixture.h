// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "support/StoreHarness.h"

namespace mopsel::test {

// The store suites' fixture is the shared harness as it stands.
using StoreFixture = StoreHarness;

} // namespace mopsel::test
