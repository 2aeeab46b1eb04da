// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

// The platform layer sits below the core, so it declares its own handle on the clipboard
// category; messages carry the same category name as the core's.
Q_DECLARE_LOGGING_CATEGORY(lcX11Clipboard)
