// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLineEdit>

#include "Core/Model/ClipboardItem.h"

namespace mopsel {

class ClipboardStore;

// The text field that stands in for a card's title while the user gives the card a title of its
// own: it opens with the item's title (empty shows the placeholder "Label"), takes the focus, and
// asks for it once more 0.15 s later when it still has not got it. Return saves; losing the focus
// saves only when the field once had it and the card is still being renamed. Saving goes through
// the store, which trims spaces and tabs and ends the rename; Escape is the panel's business.
//
// The card delegate's editor, opened as a persistent editor while the edit flow names the card.
// GUI thread only; the store must outlive it.
class InlineRenameField final : public QLineEdit
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InlineRenameField)

public:
    InlineRenameField(const ClipboardItem &item, ClipboardStore &store, QWidget *parent = nullptr);
    ~InlineRenameField() override;

    // The caller's title font and colour.
    void setLook(const QFont &font, const QColor &foreground);

    const ClipboardItem &item() const { return m_item; }
    bool hasFocused() const { return m_hasFocused; }

protected:
    void showEvent(QShowEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool isRenameTarget() const;
    void save();
    void applyLook();

    ClipboardItem m_item;
    ClipboardStore &m_store;
    QColor m_foreground;
    bool m_hasFocused = false;
    bool m_shown = false;
};

} // namespace mopsel
