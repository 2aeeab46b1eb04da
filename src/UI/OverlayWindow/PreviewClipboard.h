// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

class QString;

namespace mopsel {

class Pasteboard;

// The previews' copy commands (the JSON tree's menus, the colour chip's buttons): each puts one
// plain text on the clipboard, replacing what was there, as a copy the user made. The write does
// not go through the clipboard store, so the monitor captures it as a new item with the
// frontmost application as its source, like a copy made anywhere else. Created by the
// composition root with the platform's pasteboard; GUI thread only.
class PreviewClipboard final
{
    Q_DISABLE_COPY_MOVE(PreviewClipboard)

public:
    explicit PreviewClipboard(Pasteboard &pasteboard);

    void writeText(const QString &text);

private:
    Pasteboard &m_pasteboard;
};

} // namespace mopsel
