// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QAbstractButton;

namespace mopsel {

// A small window of the program that is only read and closed (the about and statistics
// windows). Window managers are free to ignore a window's wish for a close button alone (openbox
// draws its minimise and maximise buttons whatever the window asks), so the window draws its own
// title strip: the title, a close button at its leading end, a drag that moves the window, and a
// thin border around it all. It stays an ordinary top-level window with a taskbar entry, and
// Escape closes it. GUI thread only.
class CloseOnlyWindow final : public QWidget
{
public:
    static constexpr int stripHeight = 28;

    explicit CloseOnlyWindow(QWidget *parent = nullptr);

    // Puts `content` (taken) under the strip and gives the window its size plus the strip's.
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }
    QAbstractButton *closeButton() const { return m_close; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *m_content = nullptr;
    QAbstractButton *m_close = nullptr;
    QWidget *m_border = nullptr;
};

} // namespace mopsel
