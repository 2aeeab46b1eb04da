// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Settings/AppearanceSettingsView.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Core/Localization/L10n.h"
#include "Core/Settings/AppSettings.h"
#include "UI/Settings/SegmentedControl.h"
#include "UI/Settings/SettingsForm.h"
#include "UI/Shared/Fonts.h"
#include "UI/Shared/SwitchButton.h"

namespace mopsel {

namespace {

using L10n::text;

// A Chinese text that names the product by its Chinese name: "%1" stands for it.
QString withProductName(QStringView en, QStringView zhPattern)
{
    // QString::replace fills in every occurrence, so a pattern may hold "%1" more than once: in
    // the layout tooltip both "%1窗" and "%1狗" get the name. The English text is passed through as
    // it is.
    const QString zh
        = zhPattern.toString().replace(QStringLiteral("%1"), L10n::chineseProductName.toString());
    return text({ .en = en, .zh = zh });
}

} // namespace

// Builds the sections from top to bottom, then fills in the stored values. The theme, layout and
// card style controls share one path: a user's choice goes to the setter in AppSettings, and the
// setting's change signal brings showValues() back to update the controls. The four switches take
// no part in that, since bindSwitch() ties each one to its own setting. The lambdas hold
// references to the settings, which must therefore outlive this view.
AppearanceSettingsView::AppearanceSettingsView(AppSettings &settings, QWidget *parent)
    : QWidget(parent)
    , m_settings(settings)
{
    SettingsForm::Page *page = SettingsForm::pageFilling(*this);

    SettingsForm::SectionBox *appearance
        = page->addSection(text({ .en = u"Appearance", .zh = u"外觀" }));
    m_theme = new QButtonGroup(this);
    QStringList themeTitles;
    for (const AppearanceMode mode :
         { AppearanceMode::system, AppearanceMode::light, AppearanceMode::dark })
        themeTitles.append(label(mode));
    auto *themeControl = new SegmentedControl(m_theme, themeTitles);
    // This has to come after the SegmentedControl is built: until then the group has no buttons,
    // and button() would return null. The lookup relies on the button ids being the AppearanceMode
    // values, as do the click handler and showValues().
    for (const AppearanceMode mode :
         { AppearanceMode::system, AppearanceMode::light, AppearanceMode::dark })
        m_theme->button(int(mode))->setObjectName(QStringLiteral("theme.") + toStorageString(mode));
    m_themeRow
        = SettingsForm::controlRow(text({ .en = u"Theme", .zh = u"明暗" }), {}, themeControl);
    m_themeRow->setToolTip(
        text({ .en = u"Mopsel's own light/dark theme. Picking Light or Dark overrides your system "
                     u"setting, and only affects Mopsel.",
               .zh = u"Mopsel 自己的明暗外觀。選淺色或深色會覆寫系統設定，只影響 Mopsel" }));
    // idClicked comes only from a click, not from setChecked(), so showing a stored value cannot
    // write it back. The id is cast straight to the mode.
    connect(m_theme, &QButtonGroup::idClicked, this,
            [this](int id) { m_settings.setAppearanceMode(AppearanceMode(id)); });
    appearance->addRow(m_themeRow);

    SettingsForm::SectionBox *panel = page->addSection(text({ .en = u"Panel", .zh = u"面板" }));
    m_layout = new QComboBox;
    // The enum value travels as item data, and both the handler and showValues() go through that
    // data. Items can therefore be reordered without changing what is stored.
    m_layout->addItem(withProductName(u"Mopsel Window (corner)", u"%1窗（右下角）"),
                      int(PanelLayoutMode::mopselWindow));
    m_layout->addItem(text({ .en = u"Classic (bottom bar)", .zh = u"經典（底部橫條）" }),
                      int(PanelLayoutMode::classic));
    m_layoutRow = SettingsForm::controlRow(text({ .en = u"Panel Layout", .zh = u"面板佈局" }), {},
                                           m_layout);
    m_layoutRow->setToolTip(
        withProductName(u"Mopsel Window: corner 3×2 panel with the pup; Classic: full-width bar "
                        u"along the bottom",
                        u"%1窗：右下角 3×2 小窗 + %1狗；經典：螢幕底部全寬橫條"));
    // activated is emitted for a choice by the user, even of the entry already shown, and not for
    // setCurrentIndex(). That keeps the refresh in showValues() from writing to the settings.
    connect(m_layout, &QComboBox::activated, this, [this](int index) {
        m_settings.setPanelLayoutMode(PanelLayoutMode(m_layout->itemData(index).toInt()));
    });
    panel->addRow(m_layoutRow);
    m_mascotRow
        = SettingsForm::toggleRow(withProductName(u"Show the Pup", u"顯示%1狗"), {}, &m_mascot);
    m_mascotRow->setToolTip(withProductName(
        u"The pup peeking over the panel's top edge; the panel tightens up when off",
        u"%1窗頂邊探頭的%1狗；關閉後面板頂部會收合"));
    // toggleRow() above has filled in m_mascot by now, so the row must be made before its switch
    // is bound. The same order holds for the other three switches.
    SettingsForm::bindSwitch(
        m_mascot, &settings, &AppSettings::showPanelMascotChanged,
        [&settings] { return settings.showPanelMascot(); },
        [&settings](bool on) { settings.setShowPanelMascot(on); });
    m_compactRow = SettingsForm::toggleRow(text({ .en = u"Compact Cards", .zh = u"緊湊卡片" }), {},
                                           &m_compact);
    m_compactRow->setToolTip(
        text({ .en = u"Shrinks cards and the bar so you fit about one more card",
               .zh = u"卡片與橫條縮小，同螢幕多顯示約一張卡" }));
    SettingsForm::bindSwitch(
        m_compact, &settings, &AppSettings::compactCardsChanged,
        [&settings] { return settings.compactCards(); },
        [&settings](bool on) { settings.setCompactCards(on); });
    // Both rows live in one row of the box; the layout decides which one shows.
    auto *swapped = new QWidget;
    auto *swappedLayout = new QVBoxLayout(swapped);
    // No margins of its own, so that the nested layout does not indent the two rows against the
    // other rows of the box.
    swappedLayout->setContentsMargins(0, 0, 0, 0);
    // Both rows stay in the layout for good. A box layout gives no space to a hidden widget, so
    // the container is only as tall as the row that showValues() leaves visible.
    swappedLayout->addWidget(m_mascotRow);
    swappedLayout->addWidget(m_compactRow);
    panel->addRow(swapped);

    SettingsForm::SectionBox *cards = page->addSection(text({ .en = u"Cards", .zh = u"卡片" }));
    m_cardStyle = new QComboBox;
    m_cardStyle->addItem(text({ .en = u"Polaroid", .zh = u"拍立得" }), int(CardStyle::classic));
    m_cardStyle->addItem(text({ .en = u"Index Card", .zh = u"索引卡" }), int(CardStyle::index));
    m_cardStyleRow = SettingsForm::controlRow(text({ .en = u"Card Style", .zh = u"卡片風格" }), {},
                                              m_cardStyle);
    m_cardStyleRow->setToolTip(
        text({ .en = u"Polaroid: content looks like a developed photo with a caption underneath. "
                     u"Index card: a category tab on top, content written on ruled paper",
               .zh = u"拍立得：內容像洗出來的照片，下緣一行說明；索引卡：上緣有一片分類凸耳，內容寫"
                     u"在橫線紙上" }));
    // Works like the layout picker: the style is read from the item's data, not from its position
    // in the list.
    connect(m_cardStyle, &QComboBox::activated, this, [this](int index) {
        m_settings.setCardStyle(CardStyle(m_cardStyle->itemData(index).toInt()));
    });
    cards->addRow(m_cardStyleRow);
    m_hoverRow = SettingsForm::toggleRow(
        text({ .en = u"Card Hover Effects", .zh = u"卡片滑鼠懸停特效" }), {}, &m_hover);
    m_hoverRow->setToolTip(text({ .en = u"Cards lift slightly when you point at them. Turning it "
                                        u"off saves a bit of GPU",
                                  .zh = u"滑鼠移到卡片上時輕微浮起。關閉可省一點 GPU" }));
    SettingsForm::bindSwitch(
        m_hover, &settings, &AppSettings::hoverEffectsChanged,
        [&settings] { return settings.hoverEffects(); },
        [&settings](bool on) { settings.setHoverEffects(on); });
    cards->addRow(m_hoverRow);

    SettingsForm::SectionBox *motion
        = page->addSection(text({ .en = u"Motion", .zh = u"動態效果" }));
    motion->addRow(SettingsForm::toggleRow(
        text({ .en = u"Interface Animations", .zh = u"介面動畫" }), {}, &m_animations));
    SettingsForm::bindSwitch(
        m_animations, &settings, &AppSettings::interfaceAnimationsChanged,
        [&settings] { return settings.interfaceAnimations(); },
        [&settings](bool on) { settings.setInterfaceAnimations(on); });
    m_motionNote = SettingsForm::captionLabel(text(
        { .en = u"Scroll, delete and switch transitions. They add GPU load, so turn them off "
                u"if you have lots of cards or scrolling feels sluggish.",
          .zh = u"捲動、刪除、切換等過渡動畫。會增加 GPU 負擔，卡片多或滾動不順時建議關閉。" }));
    motion->addRow(m_motionNote);

    // The first fill. It touches the theme buttons, both pickers and both swapped rows, so it has
    // to wait until all of them exist.
    showValues();
    // Any of these three changes updates all the values that showValues() handles, wherever the
    // change was made. With this view as the receiver, Qt drops the connections when the view is
    // destroyed.
    connect(&settings, &AppSettings::appearanceModeChanged, this,
            &AppearanceSettingsView::showValues);
    connect(&settings, &AppSettings::panelLayoutModeChanged, this,
            &AppearanceSettingsView::showValues);
    connect(&settings, &AppSettings::cardStyleChanged, this, &AppearanceSettingsView::showValues);
}

void AppearanceSettingsView::showValues()
{
    {
        // The group stays silent while the button is checked from code. The button itself is not
        // blocked and can still tell its own listeners that its state changed.
        const QSignalBlocker blocker(m_theme);
        m_theme->button(int(m_settings.appearanceMode()))->setChecked(true);
    }
    const PanelLayoutMode layout = m_settings.panelLayoutMode();
    {
        const QSignalBlocker blocker(m_layout);
        // findData() gives -1 for a value that no item carries, and setCurrentIndex(-1) then
        // leaves the picker without a selection rather than showing a wrong entry.
        m_layout->setCurrentIndex(m_layout->findData(int(layout)));
    }
    // The compact row belongs to the classic layout and the mascot row to the window layout, so
    // switching the layout swaps one for the other. The setting behind the hidden row is left
    // alone.
    m_mascotRow->setVisible(layout == PanelLayoutMode::mopselWindow);
    m_compactRow->setVisible(layout == PanelLayoutMode::classic);
    const QSignalBlocker blocker(m_cardStyle);
    m_cardStyle->setCurrentIndex(m_cardStyle->findData(int(m_settings.cardStyle())));
}

} // namespace mopsel
