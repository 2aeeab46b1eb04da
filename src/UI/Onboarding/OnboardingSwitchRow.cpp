// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Onboarding/OnboardingSwitchRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "UI/Settings/SettingsForm.h"
#include "UI/Shared/Fonts.h"
#include "UI/Shared/SwitchButton.h"

namespace mopsel {

// Stacks a title and a caption in a fixed-width label and puts a switch beside it, all in the
// constructor. Nothing is connected here: the page reaches the switch through switchButton(), sets
// its state and binds it.
OnboardingSwitchRow::OnboardingSwitchRow(const QString &title, const QString &subtitle,
                                         QWidget *parent)
    : QWidget(parent)
    , m_title(new QLabel(title))
    , m_subtitle(SettingsForm::captionLabel(subtitle))
    , m_switch(new SwitchButton(this))
{
    auto *label = new QWidget(this);
    label->setFixedWidth(labelWidth);
    auto *texts = new QVBoxLayout(label);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(textSpacing);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(Fonts::system(13, QFont::Medium));
    m_title->setWordWrap(true);
    // Both labels were created without a parent; adding them to this layout makes the label widget
    // their owner.
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);

    // The visible texts are separate labels, so the switch carries them itself for screen readers.
    m_switch->setAccessibleName(title);
    m_switch->setAccessibleDescription(subtitle);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(switchSpacing);
    layout->addWidget(label, 0, Qt::AlignVCenter);
    layout->addWidget(m_switch, 0, Qt::AlignVCenter);
    layout->addStretch(1);
}

OnboardingSwitchRow::~OnboardingSwitchRow() = default;

} // namespace mopsel
