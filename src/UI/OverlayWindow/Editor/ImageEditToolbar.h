// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QTimer>
#include <QWidget>

class QAbstractButton;
class QBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace mopsel {

class EditorPopover;
class ImageEditState;
class WindowDragArea;

// The strip across the top of the image editor: the title with the image's pixel size (a handle
// that moves the window), rotate, flip and resize, Cut Out, Filters, Crop and, in crop mode,
// Apply Crop, then Reset, Cancel and Save. It holds two arrangements of that row and shows the
// full one whenever its ideal width fits, else the compact one, where a Transform menu stands for
// the rotate, flip and resize controls; the choice is made again whenever the width or what the
// row shows changes. It keeps no state: every control reads or calls the editor's state. No
// control takes the focus or has a key. It presents the resize and filter popovers below their
// anchors while the state's flags are set. GUI thread.
class ImageEditToolbar final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int height = 50;
    static constexpr int margin = 14;
    static constexpr int fullSpacing = 14;
    static constexpr int compactSpacing = 9;

    enum class Control {
        rotateLeft,
        rotateRight,
        flip,
        resize,
        transformMenu,
        cutOut,
        filters,
        crop,
        applyCrop,
        reset,
        cancel,
        save,
    };

    // The state must outlive the toolbar.
    explicit ImageEditToolbar(ImageEditState &state, QWidget *parent = nullptr);
    ~ImageEditToolbar() override;

    bool isCompact() const { return m_compact; }
    // A control of the arrangement shown now; none when that arrangement lacks it.
    QAbstractButton *control(Control control) const;
    QMenu *transformMenu() const { return m_transformMenu; }
    // The title group of the arrangement shown, its drag area and the full one's size text.
    QWidget *titleGroup() const;
    WindowDragArea *dragArea() const;
    QLabel *sizeLabel() const { return m_sizeLabel; }
    // The width the full arrangement asks for: every control at its natural width, the flexible
    // space at none.
    int fullIdealWidth() const;
    // The least width that shows the compact arrangement whole, margins included, whatever it
    // comes to show (Apply Crop, the running Cut Out's longer text): the editor window is never
    // made narrower.
    int compactWidth() const;

    // What the resize popover hangs on (the Resize button, or the Transform menu in the compact
    // arrangement), and what the filter popover hangs on.
    QWidget *resizeAnchor() const;
    QWidget *filtersAnchor() const;
    // The resize popover, shown while the state's flag is set.
    EditorPopover *resizePopover() const { return m_resizePopover; }
    EditorPopover *filterPopover() const { return m_filterPopover; }

    // Brings every control in line with the state, in the current language, and chooses the
    // arrangement again.
    void refresh();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Row;

    void build(Row &row, bool compact);
    // The row's controls at their natural widths with its spacing, the flexible space at none;
    // with `everything`, controls hidden now and the running Cut Out's text count too.
    int idealWidth(const Row &row, int spacing, bool everything) const;
    void refreshRow(Row &row);
    void chooseArrangement();
    void presentPopovers();
    void toggleResize();
    void openResize();
    void toggleFilters();

    ImageEditState &m_state;
    Row *m_full = nullptr;
    Row *m_compactRow = nullptr;
    QMenu *m_transformMenu = nullptr;
    QLabel *m_sizeLabel = nullptr;
    EditorPopover *m_resizePopover = nullptr;
    EditorPopover *m_filterPopover = nullptr;
    bool m_compact = false;
    // What the texts and symbols were last made for.
    QString m_look;
    // Turns the running Cut Out button's spinner.
    QTimer m_spin;
    int m_spinStep = 0;
};

} // namespace mopsel
