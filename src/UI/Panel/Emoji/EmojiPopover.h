// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QWidget>

#include "UI/Panel/Emoji/EmojiPane.h"

namespace mopsel {

// The emoji picker of the window layout in a window of its own: override-redirect and never
// activated, so the program the user pastes into keeps the focus; it lies above the panel and
// is placed by the panel's root view. A fresh picker (with the recents read afresh) is made
// for each opening. GUI thread only.
class EmojiPopover final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EmojiPopover)

public:
    static constexpr QSize paneSize { 340, 400 };
    // Room around the picker for its shadow.
    static constexpr int shadowMargin = 8;
    static constexpr qreal cornerRadius = 10;

    explicit EmojiPopover(QWidget *parent = nullptr);
    ~EmojiPopover() override;

    // Opens with a new picker, its top right corner at `topRight` (global), kept on the screen.
    // Only a compositing manager can show the picker's shadow; without one the window is cut to
    // the picker's rounded shape.
    void open(EmojiPane *pane, const QPoint &topRight, bool compositing);
    void close();
    EmojiPane *pane() const { return m_pane; }

private:
    QPointer<EmojiPane> m_pane;
};

} // namespace mopsel
