// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QByteArray>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>

class QMimeData;
class QTextDocument;

namespace mopsel {

class RichTextEditor;

// Applies the format bar's formats to the text editor's view and tells the text editor whether
// its text has become rich: nothing until the first format, the RTF of the whole text from then
// on. Made by the text editor, one per edited item; it may outlive the view. GUI thread only.
class RichTextController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RichTextController)

public:
    enum class Format { bold, italic, underline, strikethrough };

    // The RTF of the whole text, or none while the text is plain (or the view is gone).
    using RichChange = std::function<void(const std::optional<QByteArray> &rtf)>;

    explicit RichTextController(QObject *parent = nullptr);
    ~RichTextController() override;

    RichTextEditor *textView() const { return m_textView.data(); }
    void setTextView(RichTextEditor *view) { m_textView = view; }
    void setOnRichChange(RichChange onRichChange) { m_onRichChange = std::move(onRichChange); }
    bool didFormat() const { return m_didFormat; }
    void setDidFormat(bool didFormat) { m_didFormat = didFormat; }

    // Bold and italic switch each run of the selection by its own state; underline and
    // strike-through go on over the whole selection unless all of it has them, then off. With
    // nothing selected the typing attributes change instead. One undo step; reported at once.
    // Nothing at all once the view is gone.
    void apply(Format format);
    // Hands the current state of the text to the callback.
    void report();

private:
    QPointer<RichTextEditor> m_textView;
    RichChange m_onRichChange;
    bool m_didFormat = false;
};

// The text editor's editing surface: a rich text view in the base font that takes pasted and
// dropped RTF and HTML without loading anything they refer to. It writes its plain text and has
// the controller report once typing has rested (or when asked), since both cost a pass over the
// whole text. GUI thread only.
class RichTextEditor final : public QTextEdit
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RichTextEditor)

public:
    static constexpr std::chrono::milliseconds defaultRest { 300 };
    static constexpr int horizontalInset = 6;
    static constexpr int verticalInset = 8;

    // The application font at 17 logical pixels: the text's font wherever a run sets none.
    static QFont baseFont();

    // `initial` fills the view's empty document (its default font already the base font); it is
    // not an undo step. The document is set on the view when the view is first shown, or before
    // when something edits it; until then document() is not it, textDocument() is. The caret
    // goes to the end when the view is first shown; the view takes the focus on the next turn of
    // the event loop.
    RichTextEditor(const std::function<void(QTextDocument &document)> &initial,
                   RichTextController &controller, QWidget *parent = nullptr,
                   std::chrono::milliseconds rest = defaultRest);
    ~RichTextEditor() override;

    // Called with the plain text whenever it is brought up to date after a change.
    void setOnPlainChange(std::function<void(const QString &plain)> onPlainChange)
    {
        m_onPlainChange = std::move(onPlainChange);
    }
    // Writes the plain text and has the controller report now, when anything changed since the
    // last time (always, when `force`).
    void bringUpToDate(bool force = false);
    bool hasPendingChange() const { return m_pending; }

    // The document that holds the text, set on the view or not yet.
    QTextDocument &textDocument() const;
    // Sets the filled document on the view now (it is laid out at the view's present width).
    void placeDocument();

protected:
    void showEvent(QShowEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    void onContentsChange(int position, int removed, int added);

    QPointer<RichTextController> m_controller;
    // The filled document until it is set on the view.
    QTextDocument *m_unplaced = nullptr;
    std::function<void(const QString &plain)> m_onPlainChange;
    QTimer m_rest;
    bool m_pending = false;
    bool m_caretPlaced = false;
};

} // namespace mopsel
