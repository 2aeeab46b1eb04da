// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/Editor/RichTextEditor.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QList>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QUrl>

#include "Core/RichText/RichText.h"
#include "Core/RichText/RtfReader.h"
#include "Core/RichText/RtfWriter.h"
#include "Core/Support/Logging.h"
#include "UI/Shared/Fonts.h"

using namespace Qt::StringLiterals;

namespace mopsel {

namespace {

// The view's document. Qt's default loader opens file: URLs that pasted or dropped rich text
// names (an <img src="file:///dev/zero"> would read without end); here nothing is loaded.
class SealedDocument final : public QTextDocument
{
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl &name) override
    {
        Q_UNUSED(type);
        Q_UNUSED(name);
        return {};
    }
};

struct Run
{
    int start = 0;
    int end = 0;
    QTextCharFormat format;
};

// The fragments of [from, to), cut to it, with their formats.
QList<Run> runsIn(const QTextDocument &document, int from, int to)
{
    QList<Run> runs;
    for (QTextBlock block = document.findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const int start = std::max(from, fragment.position());
            const int end = std::min(to, fragment.position() + fragment.length());
            if (start < end)
                runs.append({ start, end, fragment.charFormat() });
        }
    }
    return runs;
}

bool setsFont(const QTextCharFormat &format)
{
    return format.hasProperty(QTextFormat::FontFamilies)
        || format.hasProperty(QTextFormat::FontPointSize)
        || format.hasProperty(QTextFormat::FontPixelSize);
}

bool isBold(const QTextCharFormat &format)
{
    const int weight = format.hasProperty(QTextFormat::FontWeight)
        ? format.fontWeight()
        : RichTextEditor::baseFont().weight();
    return weight >= QFont::DemiBold;
}

bool isUnderlined(const QTextCharFormat &format)
{
    // A dashed or wavy line pasted from elsewhere counts as on.
    return format.underlineStyle() != QTextCharFormat::NoUnderline || format.fontUnderline();
}

// Bold or italic switched on one run's format: the change to merge into it. A run that sets no
// font gets the base font, so it keeps its look once written out.
QTextCharFormat toggledFont(const QTextCharFormat &format, RichTextController::Format which)
{
    QTextCharFormat change;
    if (!setsFont(format)) {
        const QFont base = RichTextEditor::baseFont();
        change.setFontFamilies(base.families().isEmpty() ? QStringList { base.family() }
                                                         : base.families());
        change.setProperty(QTextFormat::FontPixelSize, base.pixelSize());
    }
    if (which == RichTextController::Format::bold)
        change.setFontWeight(isBold(format) ? QFont::Normal : QFont::Bold);
    else
        change.setFontItalic(!format.fontItalic());
    return change;
}

QTextCharFormat lineChange(RichTextController::Format which, bool on)
{
    QTextCharFormat change;
    if (which == RichTextController::Format::underline)
        change.setUnderlineStyle(on ? QTextCharFormat::SingleUnderline
                                    : QTextCharFormat::NoUnderline);
    else
        change.setFontStrikeOut(on);
    return change;
}

bool lineIsOn(const QTextCharFormat &format, RichTextController::Format which)
{
    return which == RichTextController::Format::underline ? isUnderlined(format)
                                                          : format.fontStrikeOut();
}

void applyToSelection(QTextDocument &document, int from, int to, RichTextController::Format which)
{
    const QList<Run> runs = runsIn(document, from, to);
    if (runs.isEmpty())
        return;
    QTextCursor block(&document);
    block.beginEditBlock();
    const auto merge = [&](const Run &run, const QTextCharFormat &change) {
        QTextCursor cursor(&document);
        cursor.setPosition(run.start);
        cursor.setPosition(run.end, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(change);
    };
    if (which == RichTextController::Format::bold || which == RichTextController::Format::italic) {
        // Each run by its own state: in a partly bold selection the bold runs lose it.
        for (const Run &run : runs)
            merge(run, toggledFont(run.format, which));
    } else {
        const bool allOn = std::all_of(runs.cbegin(), runs.cend(),
                                       [&](const Run &run) { return lineIsOn(run.format, which); });
        const QTextCharFormat change = lineChange(which, !allOn);
        for (const Run &run : runs)
            merge(run, change);
    }
    block.endEditBlock();
}

// Pictures of pasted rich text are left out: they could only show as broken images.
void dropPictures(QTextDocument &document)
{
    QList<Run> pictures;
    for (const Run &run : runsIn(document, 0, document.characterCount())) {
        if (run.format.isImageFormat())
            pictures.append(run);
    }
    QTextCursor cursor(&document);
    for (auto it = pictures.crbegin(); it != pictures.crend(); ++it) {
        cursor.setPosition(it->start);
        cursor.setPosition(it->end, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
}

std::unique_ptr<QTextDocument> richDocumentOf(const QMimeData &source)
{
    for (const QString &type : { u"text/rtf"_s, u"application/rtf"_s, u"text/richtext"_s }) {
        if (!source.hasFormat(type))
            continue;
        if (auto document = RtfReader::read(source.data(type)))
            return std::move(*document);
    }
    if (source.hasHtml())
        return RichText::documentFromHtml(source.data(u"text/html"_s));
    return nullptr;
}

void setInsets(QTextDocument &document)
{
    QTextFrame *root = document.rootFrame();
    QTextFrameFormat format = root->frameFormat();
    format.setMargin(0);
    format.setLeftMargin(RichTextEditor::horizontalInset);
    format.setRightMargin(RichTextEditor::horizontalInset);
    format.setTopMargin(RichTextEditor::verticalInset);
    format.setBottomMargin(RichTextEditor::verticalInset);
    root->setFrameFormat(format);
}

} // namespace

RichTextController::RichTextController(QObject *parent)
    : QObject(parent)
{
}

RichTextController::~RichTextController() = default;

void RichTextController::apply(Format format)
{
    RichTextEditor *view = m_textView.data();
    if (!view)
        return;
    view->placeDocument();
    m_didFormat = true;
    const QTextCursor selection = view->textCursor();
    if (selection.hasSelection()) {
        applyToSelection(*view->document(), selection.selectionStart(), selection.selectionEnd(),
                         format);
        QTextCursor same(view->document());
        same.setPosition(selection.anchor());
        same.setPosition(selection.position(), QTextCursor::KeepAnchor);
        view->setTextCursor(same);
    } else {
        QTextCharFormat typing = view->currentCharFormat();
        switch (format) {
        case Format::bold:
        case Format::italic:
            typing.merge(toggledFont(typing, format));
            break;
        case Format::underline:
        case Format::strikethrough:
            // Set either way, never left out: the next characters carry it explicitly.
            typing.merge(lineChange(format, !lineIsOn(typing, format)));
            break;
        }
        view->setCurrentCharFormat(typing);
    }
    view->bringUpToDate(true);
}

void RichTextController::report()
{
    if (!m_onRichChange)
        return;
    const RichTextEditor *view = m_textView.data();
    if (!m_didFormat || !view) {
        m_onRichChange(std::nullopt);
        return;
    }
    const QByteArray rtf = RtfWriter::write(view->textDocument());
    m_onRichChange(rtf.isEmpty() ? std::nullopt : std::optional(rtf));
}

QFont RichTextEditor::baseFont()
{
    return Fonts::system(17);
}

RichTextEditor::RichTextEditor(const std::function<void(QTextDocument &document)> &initial,
                               RichTextController &controller, QWidget *parent,
                               std::chrono::milliseconds rest)
    : QTextEdit(parent)
    , m_controller(&controller)
{
    auto *document = new SealedDocument(this);
    document->setDefaultFont(baseFont());
    // Filling the view is not something to undo.
    document->setUndoRedoEnabled(false);
    if (initial)
        initial(*document);
    setInsets(*document);
    document->setUndoRedoEnabled(true);
    // The font first: set on the view later, it would lay the whole text out again.
    setFont(baseFont());
    // Set on the view once it has its own width: set on a view not yet placed in its window, a
    // huge text would be laid out whole at about 100 px, then again at the real width.
    m_unplaced = document;
    setAcceptRichText(true);
    setUndoRedoEnabled(true);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    controller.setTextView(this);

    m_rest.setSingleShot(true);
    m_rest.setInterval(rest);
    connect(&m_rest, &QTimer::timeout, this, [this] { bringUpToDate(); });

    // Once the window is up, so that the focus lands without a click.
    QTimer::singleShot(0, this, [this] {
        if (window()->isVisible())
            setFocus(Qt::OtherFocusReason);
    });
    setFocus(Qt::OtherFocusReason);
}

RichTextEditor::~RichTextEditor() = default;

void RichTextEditor::focusInEvent(QFocusEvent *event)
{
    QTextEdit::focusInEvent(event);
    // From here the typed keys reach the text: for a session's log and for the program-run
    // tests, which type once it is so.
    qCDebug(lcEdit, "text editor has the focus");
}

QTextDocument &RichTextEditor::textDocument() const
{
    return m_unplaced ? *m_unplaced : *document();
}

void RichTextEditor::placeDocument()
{
    if (QTextDocument *filled = std::exchange(m_unplaced, nullptr)) {
        // Set with the scroll bar showing: a text taller than the view would otherwise be laid
        // out at the full width first, then again at the width the bar leaves. A shorter text
        // is quick to lay out again once the bar goes.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        setDocument(filled);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // Only now: what setting it reports is no change of the text.
        connect(filled, &QTextDocument::contentsChange, this, &RichTextEditor::onContentsChange);
    }
}

void RichTextEditor::keyPressEvent(QKeyEvent *event)
{
    placeDocument();
    QTextEdit::keyPressEvent(event);
}

void RichTextEditor::inputMethodEvent(QInputMethodEvent *event)
{
    placeDocument();
    QTextEdit::inputMethodEvent(event);
}

void RichTextEditor::showEvent(QShowEvent *event)
{
    // Its pending resize has come before: the view has its width now.
    placeDocument();
    QTextEdit::showEvent(event);
    if (m_caretPlaced)
        return;
    m_caretPlaced = true;
    // Only now, at the view's own width: showing the caret at the end lays out all the text
    // before it, which at the width of a view not yet placed in its window takes many times as
    // long (and is done again).
    moveCursor(QTextCursor::End);
}

void RichTextEditor::onContentsChange(int position, int removed, int added)
{
    Q_UNUSED(position);
    Q_UNUSED(removed);
    Q_UNUSED(added);
    m_pending = true;
    m_rest.start();
}

void RichTextEditor::bringUpToDate(bool force)
{
    m_rest.stop();
    if (!m_pending && !force)
        return;
    m_pending = false;
    if (m_onPlainChange)
        m_onPlainChange(textDocument().toPlainText());
    if (m_controller)
        m_controller->report();
}

bool RichTextEditor::canInsertFromMimeData(const QMimeData *source) const
{
    return source
        && (source->hasFormat(u"text/rtf"_s) || source->hasFormat(u"application/rtf"_s)
            || source->hasHtml() || source->hasText() || source->hasUrls());
}

void RichTextEditor::insertFromMimeData(const QMimeData *source)
{
    if (!source || isReadOnly())
        return;
    placeDocument();
    QTextCursor cursor = textCursor();
    if (const std::unique_ptr<QTextDocument> rich = richDocumentOf(*source);
        rich && !rich->isEmpty()) {
        dropPictures(*rich);
        cursor.insertFragment(QTextDocumentFragment(rich.get()));
    } else if (source->hasText()) {
        cursor.insertText(source->text());
    } else if (source->hasUrls()) {
        QStringList names;
        for (const QUrl &url : source->urls())
            names.append(url.toDisplayString(QUrl::PreferLocalFile));
        cursor.insertText(names.join(u'\n'));
    }
    setTextCursor(cursor);
    ensureCursorVisible();
}

} // namespace mopsel
