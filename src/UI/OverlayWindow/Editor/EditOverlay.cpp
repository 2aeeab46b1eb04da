// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/Editor/EditOverlay.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include "Core/Localization/L10n.h"
#include "Core/Model/ItemType.h"
#include "Core/Panel/EditFlow.h"
#include "Core/RichText/RtfReader.h"
#include "Core/RichText/RtfWriter.h"
#include "Core/Store/AttachmentReader.h"
#include "Core/Store/ClipboardStore.h"
#include "Core/Support/Logging.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Fonts.h"
#include "UI/Shared/Symbols.h"

using namespace Qt::StringLiterals;

namespace mopsel {

namespace {

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    line->setFixedHeight(1);
    return line;
}

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(Fonts::system(11));
    DynamicColors::follow(*label, QPalette::WindowText, DynamicColors::secondaryText());
    return label;
}

QPixmap symbol(QStringView name, int size, const QWidget &widget)
{
    return Symbols::pixmap(name, size, widget.palette().color(QPalette::WindowText),
                           widget.devicePixelRatioF());
}

} // namespace

void EditOverlay::fillInitial(QTextDocument &document, const ClipboardItem &item,
                              const ClipboardStore &store)
{
    if (item.type != ItemType::rtf) {
        document.setPlainText(item.content);
        return;
    }
    // Only the store's own regular file: a damaged or restored row could name a device, a FIFO
    // or any file of the user.
    const Result<QByteArray, AttachmentReader::Failure> bytes = store.attachments().read(item);
    if (bytes && RtfReader::read(*bytes, document))
        return;
    // The path in the content is no text to edit (Save would store it as one): the preview is
    // the item's text as stored.
    qCWarning(lcEdit).noquote()
        << u"the rich text of item %1 could not be read; it opens with its stored text"_s.arg(
               item.id.value);
    document.setPlainText(item.preview);
}

EditOverlay::EditOverlay(const ClipboardItem &item, ClipboardStore &store, QWidget *parent,
                         std::chrono::milliseconds rest)
    : QWidget(parent)
    , m_item(item)
    , m_store(store)
{
    EditFlow &edit = store.edit();
    // A draft typed for another item must never be saved into this one.
    edit.setEditingDraft(std::nullopt);
    edit.setEditingRichDraft(std::nullopt);

    setObjectName(u"editOverlay"_s);
    setMinimumSize(480, 340);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(12, 12, 12, 12);
    auto *pencil = new QLabel(this);
    // In the text's colour, through a change of appearance too.
    DynamicColors::whenPaletteChanges(
        *pencil, [pencil] { pencil->setPixmap(symbol(u"pencil", 15, *pencil)); });
    header->addWidget(pencil);
    auto *title = new QLabel(L10n::text({ .en = u"Edit Item", .zh = u"編輯項目" }), this);
    title->setObjectName(u"editTitle"_s);
    title->setFont(Fonts::system(13, QFont::DemiBold));
    header->addWidget(title);
    header->addStretch(1);
    column->addLayout(header);
    column->addWidget(divider(this));

    auto *body = new QVBoxLayout;
    body->setContentsMargins(8, 8, 8, 8);
    m_view
        = new RichTextEditor([&](QTextDocument &document) { fillInitial(document, item, store); },
                             m_controller, this, rest);
    m_view->setObjectName(u"richTextView"_s);
    body->addWidget(m_view);
    column->addLayout(body, 1);
    column->addWidget(divider(this));

    auto *formats = new QHBoxLayout;
    formats->setContentsMargins(12, 6, 12, 6);
    formats->setSpacing(6);
    formats->addWidget(formatButton(RichTextController::Format::bold, "bold"));
    formats->addWidget(formatButton(RichTextController::Format::italic, "italic"));
    formats->addWidget(formatButton(RichTextController::Format::underline, "underline"));
    formats->addWidget(formatButton(RichTextController::Format::strikethrough, "strikethrough"));
    formats->addStretch(1);
    m_richNote
        = caption(L10n::text({ .en = u"Saves as rich text", .zh = u"會存成格式文字" }), this);
    m_richNote->setObjectName(u"richNote"_s);
    formats->addWidget(m_richNote);
    column->addLayout(formats);
    column->addWidget(divider(this));

    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(12, 12, 12, 12);
    // Its own spacing: the column it sits in has none, and the two buttons would touch.
    bottom->setSpacing(8);
    QLabel *hint
        = caption(L10n::text({ .en = u"Ctrl+S save · Esc cancel · closing window auto-saves",
                               .zh = u"Ctrl+S 儲存 · Esc 取消 · 關閉視窗自動存" }),
                  this);
    hint->setObjectName(u"editHint"_s);
    bottom->addWidget(hint);
    bottom->addStretch(1);
    auto *cancelButton = new QPushButton(L10n::text({ .en = u"Cancel", .zh = u"取消" }), this);
    cancelButton->setObjectName(u"cancelButton"_s);
    auto *saveButton = new QPushButton(L10n::text({ .en = u"Save", .zh = u"儲存" }), this);
    saveButton->setObjectName(u"saveButton"_s);
    // Return belongs to the text.
    for (QPushButton *button : { cancelButton, saveButton }) {
        button->setAutoDefault(false);
        button->setDefault(false);
        button->setFocusPolicy(Qt::TabFocus);
    }
    const QColor accent = palette().color(QPalette::Highlight);
    saveButton->setStyleSheet(
        u"QPushButton { background: %1; color: %2; border-radius: 5px; padding: 4px 14px; }"_s.arg(
            accent.name(), palette().color(QPalette::HighlightedText).name()));
    bottom->addWidget(cancelButton);
    bottom->addWidget(saveButton);
    column->addLayout(bottom);
    connect(cancelButton, &QPushButton::clicked, this, &EditOverlay::cancel);
    connect(saveButton, &QPushButton::clicked, this, &EditOverlay::save);

    m_text = m_view->textDocument().toPlainText();
    m_controller.setOnRichChange(
        [this](const std::optional<QByteArray> &rtf) { onRichChange(rtf); });
    m_view->setOnPlainChange([this](const QString &plain) { onPlainChange(plain); });
    // A rich-text item stays rich text.
    m_controller.setDidFormat(item.type == ItemType::rtf);
    m_richNote->setVisible(m_controller.didFormat());
    // The loaded text is the draft's first value, except for an empty item (no draft until the
    // first key) and for a rich-text item, whose content is a path: it gets its drafts with its
    // first change.
    if (item.type != ItemType::rtf && !m_text.isEmpty())
        edit.setEditingDraft(m_text);
    connect(&edit, &EditFlow::draftsUpToDateRequested, this, [this] {
        if (m_view)
            m_view->bringUpToDate();
    });

    const auto shortcut = [this](QKeySequence keys, auto action) {
        auto *key = new QShortcut(keys, this);
        key->setContext(Qt::WindowShortcut);
        // A held key acts once.
        key->setAutoRepeat(false);
        connect(key, &QShortcut::activated, this, action);
    };
    shortcut(QKeySequence(Qt::ControlModifier | Qt::Key_S), [this] { save(); });
    shortcut(QKeySequence(Qt::Key_Escape), [this] { cancel(); });
    shortcut(QKeySequence(Qt::ControlModifier | Qt::Key_B),
             [this] { m_controller.apply(RichTextController::Format::bold); });
    shortcut(QKeySequence(Qt::ControlModifier | Qt::Key_I),
             [this] { m_controller.apply(RichTextController::Format::italic); });
    shortcut(QKeySequence(Qt::ControlModifier | Qt::Key_U),
             [this] { m_controller.apply(RichTextController::Format::underline); });
}

EditOverlay::~EditOverlay() = default;

QToolButton *EditOverlay::formatButton(RichTextController::Format format, const char *name)
{
    auto *button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(name) + u"Button"_s);
    DynamicColors::whenPaletteChanges(*button, [button, symbolName = QString::fromLatin1(name)] {
        button->setIcon(QIcon(symbol(symbolName, 16, *button)));
    });
    button->setIconSize(QSize(16, 16));
    button->setMinimumSize(QSize(22 + 8, 18 + 8));
    button->setAutoRaise(false);
    // The caret and the selection stay in the text.
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QToolButton::clicked, this, [this, format] { m_controller.apply(format); });
    return button;
}

bool EditOverlay::isCurrentEdit() const
{
    const std::optional<ClipboardItem> &editing = m_store.edit().editingItem();
    return editing && editing->id == m_item.id;
}

void EditOverlay::onPlainChange(const QString &plain)
{
    m_text = plain;
    // A late change of an edit already saved or cancelled writes nothing.
    if (!isCurrentEdit())
        return;
    m_store.edit().setEditingDraft(plain);
    syncRichDraft();
}

void EditOverlay::onRichChange(const std::optional<QByteArray> &rtf)
{
    m_richData = rtf;
    m_richNote->setVisible(m_controller.didFormat());
    if (isCurrentEdit())
        syncRichDraft();
}

void EditOverlay::syncRichDraft()
{
    EditFlow &edit = m_store.edit();
    if (m_richData)
        edit.setEditingRichDraft(EditFlow::RichDraft { *m_richData, m_text });
    else
        edit.setEditingRichDraft(std::nullopt);
}

void EditOverlay::save()
{
    if (!isCurrentEdit())
        return;
    m_view->bringUpToDate();
    if (!m_controller.didFormat()) {
        m_store.textEdits().saveEdit(m_item, m_text);
        return;
    }
    // A rich-text item saved before any change has no report yet: its RTF is made now.
    const QByteArray rtf = m_richData ? *m_richData : RtfWriter::write(m_view->textDocument());
    m_store.textEdits().saveRichEdit(m_item, rtf, m_text);
}

void EditOverlay::cancel()
{
    if (!isCurrentEdit())
        return;
    EditFlow &edit = m_store.edit();
    edit.discardPendingEdits();
    edit.setEditingItem(std::nullopt);
}

} // namespace mopsel
