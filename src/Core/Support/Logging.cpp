// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Support/Logging.h"

Q_LOGGING_CATEGORY(lcClipboard, "mopsel.clipboard")
Q_LOGGING_CATEGORY(lcLink, "mopsel.link")
Q_LOGGING_CATEGORY(lcStorage, "mopsel.storage")
Q_LOGGING_CATEGORY(lcUi, "mopsel.ui")
Q_LOGGING_CATEGORY(lcPaste, "mopsel.paste")
Q_LOGGING_CATEGORY(lcEdit, "mopsel.edit")
Q_LOGGING_CATEGORY(lcBackup, "mopsel.backup")
Q_LOGGING_CATEGORY(lcHotkey, "mopsel.hotkey")
Q_LOGGING_CATEGORY(lcApp, "mopsel.app")
