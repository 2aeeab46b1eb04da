// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <optional>

#include <QUuid>
#include <QWidget>

#include "Services/ImageEditing/MarkupAnnotation.h"
#include "Services/ImageEditing/MarkupPalette.h"

class QAbstractButton;
class QShortcut;

namespace mopsel {

class ImageEditState;

// The image editor's strip between the toolbar and the canvas: the six markup tools, the seven
// colours, the three widths, a context area (the text-size buttons and a one-line hint that gives
// way before any control), delete and undo. It keeps no state: every control shows and changes
// the editor's state, and the whole bar is inert while a transform or a save runs. Ctrl+Z is the
// window's shortcut for undo, enabled exactly while the undo button is. GUI thread.
class MarkupBar final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int height = 40;

    // The state must outlive the bar.
    explicit MarkupBar(ImageEditState &state, QWidget *parent = nullptr);
    ~MarkupBar() override;

    // The controls, for tests and screenshots.
    QAbstractButton *toolButton(MarkupTool tool) const;
    QAbstractButton *colorDot(int index) const;
    QAbstractButton *widthDot(MarkupWidth width) const;
    QAbstractButton *smallerButton() const;
    QAbstractButton *largerButton() const;
    QAbstractButton *deleteButton() const;
    QAbstractButton *undoButton() const;
    QShortcut *undoShortcut() const { return m_undoShortcut; }
    // The hint as written, and as shown (cut with an ellipsis when short of room).
    QString hint() const;
    QString shownHint() const;

    // Brings every control in line with the state, in the current language.
    void refresh();

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    class SymbolButton;
    class ChoiceDot;
    class ColorDot;
    class WidthDot;
    class HintLabel;

    ImageEditState &m_state;
    std::array<SymbolButton *, allMarkupTools.size()> m_tools {};
    std::array<ColorDot *, MarkupPalette::count> m_colors {};
    std::array<WidthDot *, allMarkupWidths.size()> m_widths {};
    SymbolButton *m_smaller = nullptr;
    SymbolButton *m_larger = nullptr;
    QWidget *m_textSizeDivider = nullptr;
    HintLabel *m_hint = nullptr;
    SymbolButton *m_delete = nullptr;
    SymbolButton *m_undo = nullptr;
    QShortcut *m_undoShortcut = nullptr;
    // The text annotation the size buttons act on, taken when the bar was last brought in line.
    std::optional<QUuid> m_textSizeTarget;
};

} // namespace mopsel
