// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFrame>

namespace mopsel {

// A popover of the image editor: a popup window holding one content widget, shown below its
// anchor control (centred on it, kept on the anchor's screen). A click outside closes it, and
// that click is not passed on, so a click on the anchor that opened it closes it without opening
// it again. Its parent chain leads to the editor window, so the window's key monitor sees its keys
// (Escape goes through the editor's layers). It reports every closing through closed(). GUI
// thread.
class EditorPopover final : public QFrame
{
    Q_OBJECT

public:
    // Takes the content as its child.
    EditorPopover(QWidget *content, QWidget *parent);

    QWidget *content() const { return m_content; }
    // Shows it with its top edge on the anchor's bottom edge.
    void showBelow(QWidget *anchor);

Q_SIGNALS:
    void closed();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *m_content = nullptr;
};

} // namespace mopsel
