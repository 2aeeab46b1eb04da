// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QTimer>
#include <QWidget>

class QAbstractButton;
class QGridLayout;
class QLabel;

namespace mopsel {

class ImageEditState;

// The content of the image editor's filter popover: the title and its hint, then a spinner while
// the thumbnails are being made, or a grid of three columns holding the Original cell and one cell
// per effect. A tap previews the effect on the whole image; closing keeps what is shown. It keeps
// no state of its own: the thumbnails, the base and the chosen effect are the state's. GUI thread.
class FilterPopover final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int columnWidth = 76;
    static constexpr QSize pictureSize { 72, 50 };

    // The state must outlive the content.
    explicit FilterPopover(ImageEditState &state, QWidget *parent = nullptr);

    // The cells shown, Original first; none while the spinner shows.
    QList<QAbstractButton *> cells() const { return m_cells; }
    bool showsSpinner() const;

    void refresh();

protected:
    void changeEvent(QEvent *event) override;

private:
    class Cell;
    class Spinner;

    void rebuildCells();

    ImageEditState &m_state;
    QLabel *m_title = nullptr;
    QLabel *m_hint = nullptr;
    Spinner *m_spinner = nullptr;
    QWidget *m_grid = nullptr;
    QGridLayout *m_gridLayout = nullptr;
    QList<QAbstractButton *> m_cells;
};

} // namespace mopsel
