// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Cards/InlineRenameField.h"

#include <chrono>

#include <QEvent>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QTimer>

#include "Core/Localization/L10n.h"
#include "Core/Model/Color.h"
#include "Core/Panel/EditFlow.h"
#include "Core/Store/ClipboardStore.h"
#include "UI/Shared/DynamicColors.h"

namespace mopsel {

namespace {

using namespace std::chrono_literals;

// Runs a title edit from first show to save. The first showEvent() fills in the title and takes
// the focus; Return and a loss of focus both lead to save(), which passes the text to the store.
// The store's renaming id is the shared state that tells the field whether its edit is still open.
constexpr auto secondFocusRequest = 150ms;
constexpr qreal cornerRadius = 5;

DynamicColor fieldFill()
{
    return Color::dynamic(QColor::fromRgbF(0, 0, 0, 0.28f), QColor::fromRgbF(1, 1, 1, 0.55f));
}

} // namespace

InlineRenameField::InlineRenameField(const ClipboardItem &item, ClipboardStore &store,
                                     QWidget *parent)
    : QLineEdit(parent)
    , m_item(item)
    , m_store(store)
{
    setFrame(false);
    setTextMargins(5, 1, 5, 1);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setPlaceholderText(L10n::text({ .en = u"Label", .zh = u"標籤名稱" }));
    connect(this, &QLineEdit::returnPressed, this, &InlineRenameField::save);
    applyLook();
}

InlineRenameField::~InlineRenameField() = default;

void InlineRenameField::setLook(const QFont &font, const QColor &foreground)
{
    setFont(font);
    m_foreground = foreground;
    applyLook();
}

void InlineRenameField::applyLook()
{
    QPalette palette = this->palette();
    // Keeps the line edit from covering the rounded fill that paintEvent() draws first.
    palette.setColor(QPalette::Base, Qt::transparent);
    if (m_foreground.isValid())
        palette.setColor(QPalette::Text, m_foreground);
    setPalette(palette);
}

void InlineRenameField::showEvent(QShowEvent *event)
{
    QLineEdit::showEvent(event);
    // A field hidden and shown again keeps what the user has typed.
    if (m_shown)
        return;
    m_shown = true;
    setText(m_item.title.value_or(QString()));
    setFocus(Qt::OtherFocusReason);
    QTimer::singleShot(secondFocusRequest, this, [self = QPointer<InlineRenameField>(this)] {
        // The rename may have ended during the wait, and taking the focus then would steal it.
        if (self && self->isRenameTarget() && !self->hasFocus())
            self->setFocus(Qt::OtherFocusReason);
    });
}

void InlineRenameField::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    m_hasFocused = true;
}

void InlineRenameField::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // Once a save has ended the rename the id no longer matches, so the focus lost afterwards does
    // not save again.
    if (m_hasFocused && isRenameTarget())
        save();
}

void InlineRenameField::changeEvent(QEvent *event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        update();
}

void InlineRenameField::paintEvent(QPaintEvent *event)
{
    {
        // The inner scope ends this painter before the base class opens its own on the same
        // widget.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(DynamicColors::resolved(fieldFill(), *this));
        p.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    }
    QLineEdit::paintEvent(event);
}

bool InlineRenameField::isRenameTarget() const
{
    return m_store.edit().renamingItemID() == m_item.id;
}

void InlineRenameField::save()
{
    m_store.textEdits().saveRename(m_item, text());
}

} // namespace mopsel
