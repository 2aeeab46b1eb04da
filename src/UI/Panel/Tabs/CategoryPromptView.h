// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QList>
#include <QWidget>

#include "Core/Model/CategoryPrompt.h"
#include "Core/Model/ClipboardItem.h"
#include "UI/Shared/PaintedShape.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace mopsel {

class ClipboardStore;

// The small card in which the user names a new category, gives one a new name or confirms that
// one is deleted: the content of the prompt window while the panel UI state holds a category
// prompt. It carries the change out through the boards model and the store and ends the prompt
// by clearing that value. A blank name, or a name the database would not store, leaves the
// prompt open with the name as typed. Return in the field confirms; Return never deletes; Esc
// cancels.
//
// Made by the overlay routing for each showing of a prompt; GUI thread only.
class CategoryPromptView final : public QWidget, public PaintedShape
{
    Q_OBJECT

public:
    static constexpr int cardWidth = 420;

    CategoryPromptView(CategoryPrompt prompt, ClipboardStore &store, QWidget *parent = nullptr);

    const CategoryPrompt &prompt() const { return m_prompt; }
    // None in the delete prompt.
    QLineEdit *nameField() const { return m_field; }
    QLabel *titleLabel() const { return m_title; }
    // The explanation under the title; none in the rename prompt.
    QLabel *messageLabel() const { return m_message; }
    QPushButton *cancelButton() const { return m_cancel; }
    // Create, Save or Delete.
    QPushButton *actionButton() const { return m_action; }
    // The card drawn inside the transparent window.
    QWidget *card() const { return m_card; }

    // The card's rounded surface: the window around it is clear.
    QRegion paintedRegion() const override;
    QList<QWidget *> shapeParts() const override { return { m_card }; }

    // The typed name with white space and line breaks taken from both ends; none when nothing
    // is left.
    static std::optional<QString> acceptedName(QStringView typed);
    // The delete prompt's explanation: the category's name and how many of `items` are filed in
    // it, in the interface language.
    static QString deleteMessage(const Category &category, const QList<ClipboardItem> &items);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void create();
    void rename(const Category &category);
    void remove(const Category &category);
    void close();

    CategoryPrompt m_prompt;
    ClipboardStore &m_store;
    QWidget *m_card = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_message = nullptr;
    QLineEdit *m_field = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_action = nullptr;
    bool m_focusedOnce = false;
};

} // namespace mopsel
