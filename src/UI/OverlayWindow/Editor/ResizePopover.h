// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace mopsel {

class ImageEditState;

// The content of the image editor's resize popover: the title, the width and height fields (kept
// in the image's aspect ratio by the editor's state), the 50 % and 75 % presets and Apply, which
// is enabled only for a size of 1 to 20000 pixels a side. It keeps no state of its own: the fields
// are the state's, written on every change. No button has a key; Return in a field does nothing.
// GUI thread.
class ResizePopover final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int popoverWidth = 230;
    static constexpr int fieldWidth = 70;

    // The state must outlive the content.
    explicit ResizePopover(ImageEditState &state, QWidget *parent = nullptr);

    QLineEdit *widthField() const { return m_width; }
    QLineEdit *heightField() const { return m_height; }
    QPushButton *halfButton() const { return m_half; }
    QPushButton *threeQuartersButton() const { return m_threeQuarters; }
    QPushButton *applyButton() const { return m_apply; }

    // Brings the texts and Apply's state in line with the state, in the current language.
    void refresh();

protected:
    void changeEvent(QEvent *event) override;

private:
    ImageEditState &m_state;
    QLabel *m_title = nullptr;
    QLineEdit *m_width = nullptr;
    QLineEdit *m_height = nullptr;
    QPushButton *m_half = nullptr;
    QPushButton *m_threeQuarters = nullptr;
    QPushButton *m_apply = nullptr;
};

} // namespace mopsel
