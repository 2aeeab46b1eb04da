// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Onboarding/OnboardingCardStylePicker.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Core/Localization/L10n.h"
#include "Core/Settings/AppSettings.h"
#include "UI/Onboarding/OnboardingCardStyleTile.h"
#include "UI/Settings/SettingsForm.h"
#include "UI/Shared/Fonts.h"

namespace mopsel {

// The child widgets and the layout belong to this widget, which deletes them with itself. The
// settings are held by reference.
OnboardingCardStylePicker::OnboardingCardStylePicker(AppSettings &settings, QWidget *parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_title(new QLabel(L10n::text({ .en = u"Card style", .zh = u"卡片長相" }), this))
    , m_classic(new OnboardingCardStyleTile(CardStyle::classic, this))
    , m_index(new OnboardingCardStyleTile(CardStyle::index, this))
    , m_hint(SettingsForm::captionLabel(
          L10n::text({ .en = u"Change it later in Settings → Appearance, applies right away",
                       .zh = u"之後在設定 → 外觀可以換，換了立刻生效" }),
          this))
{
    setObjectName(QStringLiteral("onboardingCardStylePicker"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(Fonts::system(13, QFont::Medium));
    layout->addWidget(m_title);
    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(tileSpacing);
    // Equal stretch shares the width evenly: at the full 340 each tile gets (340 − 10) / 2 = 165.
    tiles->addWidget(m_classic, 1);
    tiles->addWidget(m_index, 1);
    layout->addLayout(tiles);
    layout->addWidget(m_hint);

    for (OnboardingCardStyleTile *tile : { m_classic, m_index }) {
        // A press on the marked tile stores the style again and changes nothing else.
        connect(tile, &QAbstractButton::clicked, this,
                [this, tile] { m_settings.setCardStyle(tile->style()); });
    }
    connect(&m_settings, &AppSettings::cardStyleChanged, this,
            &OnboardingCardStylePicker::markCurrentStyle);
    // The signal reports later changes only, so the style already stored has to be marked here.
    markCurrentStyle();
}

OnboardingCardStylePicker::~OnboardingCardStylePicker() = default;

// Both marks come from one reading of the setting, so at most one tile is marked. setChecked does
// not emit clicked, so marking a tile cannot write back to the settings.
void OnboardingCardStylePicker::markCurrentStyle()
{
    const CardStyle current = m_settings.cardStyle();
    m_classic->setChecked(current == CardStyle::classic);
    m_index->setChecked(current == CardStyle::index);
}

void OnboardingCardStylePicker::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Wider than the block: the room left over stays after it.
    const QMargins margins(0, 0, std::max(0, width() - maximumBlockWidth), 0);
    // Setting margins asks for another layout pass, so it is done only when they differ.
    if (layout()->contentsMargins() != margins)
        layout()->setContentsMargins(margins);
}

} // namespace mopsel
