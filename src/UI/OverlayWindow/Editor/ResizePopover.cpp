// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/Editor/ResizePopover.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Core/Localization/L10n.h"
#include "UI/OverlayWindow/Editor/ImageEditState.h"

using namespace Qt::StringLiterals;

namespace mopsel {

namespace {

// Builds a small resize form and ties it both ways to the form object held by the image edit
// state. Typing and the preset buttons write to that object, and its resizeFieldsChanged signal
// leads back to refresh(), which updates the fields and decides whether Apply can be clicked. The
// constructor creates the widgets, connects them and then calls refresh() for the captions and
// first values. A language change goes through refresh() too.
QColor popoverSecondary(const QPalette &palette)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.55f);
    return color;
}

// A pixelSize of 0 keeps the label's inherited font size, as for the "×" between the fields; "px"
// passes 11. The parent owns the label.
QLabel *secondaryLabel(const QString &text, int pixelSize, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, popoverSecondary(palette));
    label->setPalette(palette);
    if (pixelSize > 0) {
        QFont font = label->font();
        font.setPixelSize(pixelSize);
        label->setFont(font);
    }
    return label;
}

} // namespace

ResizePopover::ResizePopover(ImageEditState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
{
    setObjectName(u"resizePopover"_s);
    setFixedWidth(popoverWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);

    m_title = new QLabel(this);
    QFont title = m_title->font();
    title.setPixelSize(12);
    title.setWeight(QFont::DemiBold);
    m_title->setFont(title);
    layout->addWidget(m_title);

    auto *size = new QHBoxLayout;
    size->setSpacing(6);
    m_width = new QLineEdit(this);
    m_width->setObjectName(u"resizeWidthField"_s);
    m_width->setFixedWidth(fieldWidth);
    m_height = new QLineEdit(this);
    m_height->setObjectName(u"resizeHeightField"_s);
    m_height->setFixedWidth(fieldWidth);
    size->addWidget(m_width);
    size->addWidget(secondaryLabel(u"×"_s, 0, this));
    size->addWidget(m_height);
    size->addWidget(secondaryLabel(u"px"_s, 11, this));
    size->addStretch(1);
    // Adding the row hands its ownership to the outer layout, which is why it was created without
    // a parent.
    layout->addLayout(size);

    auto *buttons = new QHBoxLayout;
    m_half = new QPushButton(u"50%"_s, this);
    m_threeQuarters = new QPushButton(u"75%"_s, this);
    m_apply = new QPushButton(this);
    for (QPushButton *button : { m_half, m_threeQuarters, m_apply }) {
        // No default button: Return in a field applies nothing.
        button->setAutoDefault(false);
        // Clicking a preset or Apply leaves the keyboard focus in the field being edited, and Tab
        // skips the buttons.
        button->setFocusPolicy(Qt::NoFocus);
    }
    QPalette prominent = m_apply->palette();
    // The Disabled group is left out, so Apply loses the highlight colours while it can't be
    // clicked.
    for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive }) {
        prominent.setColor(group, QPalette::Button, prominent.color(group, QPalette::Highlight));
        prominent.setColor(group, QPalette::ButtonText,
                           prominent.color(group, QPalette::HighlightedText));
    }
    m_apply->setPalette(prominent);
    buttons->addWidget(m_half);
    buttons->addWidget(m_threeQuarters);
    buttons->addStretch(1);
    buttons->addWidget(m_apply);
    layout->addLayout(buttons);

    // Every change of a field, typed or written, reaches the state; the state's answer comes
    // back only where it differs, so the cursor stays where the user types.
    connect(m_width, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_state.resizeForm().setResizeWidth(text); });
    connect(m_height, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_state.resizeForm().setResizeHeight(text); });
    // The presets pass a factor, 0.5 for 50%, and don't touch the fields themselves; new numbers
    // arrive through refresh().
    connect(m_half, &QPushButton::clicked, this, [this] { m_state.resizeForm().fillResize(0.5); });
    connect(m_threeQuarters, &QPushButton::clicked, this,
            [this] { m_state.resizeForm().fillResize(0.75); });
    connect(m_apply, &QPushButton::clicked, this, [this] { m_state.applyResize(); });
    connect(&state.resizeForm(), &ImageResizeForm::resizeFieldsChanged, this,
            &ResizePopover::refresh);
    refresh();
}

// Can run nested: setText() emits textChanged, which writes to the form, and a signal from there
// calls this again. The comparisons end the cycle once field and form hold the same text.
void ResizePopover::refresh()
{
    m_title->setText(
        L10n::text({ .en = u"Resize (keeps aspect ratio)", .zh = u"調整尺寸（等比）" }));
    m_width->setPlaceholderText(L10n::text({ .en = u"W", .zh = u"寬" }));
    m_height->setPlaceholderText(L10n::text({ .en = u"H", .zh = u"高" }));
    m_apply->setText(L10n::text({ .en = u"Apply", .zh = u"套用" }));
    if (m_width->text() != m_state.resizeForm().resizeWidth())
        m_width->setText(m_state.resizeForm().resizeWidth());
    // Read only after the width was written, since that write passes through the form and may
    // alter the height held there.
    if (m_height->text() != m_state.resizeForm().resizeHeight())
        m_height->setText(m_state.resizeForm().resizeHeight());
    // An empty target means there is no size to apply, so the button is disabled.
    m_apply->setEnabled(m_state.resizeForm().resizeTarget().has_value());
}

void ResizePopover::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        refresh();
}

} // namespace mopsel
