// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <optional>

#include <QByteArray>
#include <QPointer>
#include <QWidget>

#include "Core/Model/ClipboardItem.h"
#include "UI/OverlayWindow/Editor/RichTextEditor.h"

class QLabel;
class QPushButton;
class QTextDocument;
class QToolButton;

namespace mopsel {

class ClipboardStore;

// The text editor: the editor window's content for text, rich-text and link items. A header,
// the rich text view, the format bar (bold, italic, underline, strike-through) with its note
// once the text is rich, the hint, Cancel and Save. Its unsaved text is mirrored into the edit
// flow's drafts once typing rests, and at once whenever the edit flow asks (before a commit or
// the quit question reads them). Save stores plain text while no format was used and an RTF
// document once one was; Cancel drops the drafts. Either ends the edit through the store or the
// edit flow, which closes the window.
//
// Made by the editor window for each text edit; GUI thread only.
class EditOverlay final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EditOverlay)

public:
    // The store must outlive the editor.
    EditOverlay(const ClipboardItem &item, ClipboardStore &store, QWidget *parent = nullptr,
                std::chrono::milliseconds rest = RichTextEditor::defaultRest);
    ~EditOverlay() override;

    void save();
    void cancel();

    RichTextEditor *textView() const { return m_view; }
    RichTextController &controller() { return m_controller; }
    // The "Saves as rich text" note (for tests).
    QLabel *richNote() const { return m_richNote; }

private:
    // What the view starts with: an rtf item's own attachment read as RTF (only a regular file
    // inside the attachment folder), else its stored preview text with one warning logged; any
    // other item's content as plain text.
    static void fillInitial(QTextDocument &document, const ClipboardItem &item,
                            const ClipboardStore &store);

    bool isCurrentEdit() const;
    void onPlainChange(const QString &plain);
    void onRichChange(const std::optional<QByteArray> &rtf);
    void syncRichDraft();
    QToolButton *formatButton(RichTextController::Format format, const char *symbol);

    const ClipboardItem m_item;
    ClipboardStore &m_store;
    RichTextController m_controller;
    RichTextEditor *m_view = nullptr;
    QLabel *m_richNote = nullptr;
    QString m_text;
    std::optional<QByteArray> m_richData;
};

} // namespace mopsel
