// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Settings/GeneralSettingsView.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Core/Settings/AppSettings.h"
#include "Core/Store/ClipboardStore.h"
#include "UI/Settings/SettingsForm.h"
#include "UI/Shared/SwitchButton.h"

namespace mopsel {

namespace {

using L10n::text;

// The languages in the picker's order, each under its own name, which is never translated.
constexpr std::array<std::pair<L10n::Language, QStringView>, 3> languages { {
    { L10n::Language::en, u"English" },
    { L10n::Language::hant, u"繁體中文" },
    { L10n::Language::hans, u"简体中文" },
} };

} // namespace

// Builds the tab once, section by section from top to bottom. Each control is created, shows the
// stored value and is then tied to its setting in both directions. The lambdas hold the settings
// by reference, so the settings object has to outlive this view.
GeneralSettingsView::GeneralSettingsView(const SettingsServices &services, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
{
    // Capturing this local reference in the lambdas below binds them to the settings object
    // itself, not to the local name, so they stay usable after the constructor returns.
    AppSettings &settings = m_services.settings;
    SettingsForm::Page *page = SettingsForm::pageFilling(*this);

    SettingsForm::SectionBox *system = page->addSection(text({ .en = u"System", .zh = u"系統" }));
    m_language = new QComboBox;
    // Each entry carries its enum value as item data. Choosing and showing a language both go
    // through that data, so the table can be reordered without touching either.
    for (const auto &[language, name] : languages)
        m_language->addItem(name.toString(), int(language));
    showLanguageInEffect();
    // The activated signal comes from the user's choice only, not from setCurrentIndex, so showing
    // a language cannot choose it. It also comes when the current entry is picked again, which
    // chooseLanguage handles.
    connect(m_language, &QComboBox::activated, this, [this](int index) {
        chooseLanguage(L10n::Language(m_language->itemData(index).toInt()));
    });
    connect(&settings, &AppSettings::appLanguageChanged, this,
            &GeneralSettingsView::showLanguageInEffect);
    system->addRow(
        SettingsForm::controlRow(text({ .en = u"Language", .zh = u"語言" }), {}, m_language));
    system->addRow(SettingsForm::toggleRow(
        text({ .en = u"Launch Mopsel at Login", .zh = u"登入時啟動 Mopsel" }), {},
        &m_launchAtLogin));
    // The toggleRow call above fills in the switch pointer, which is null until then, so the
    // binding has to follow it. The same order holds for the other switches on the page.
    SettingsForm::bindSwitch(
        m_launchAtLogin, &settings, &AppSettings::launchAtLoginChanged,
        [&settings] { return settings.launchAtLogin(); },
        [&settings](bool on) { settings.setLaunchAtLogin(on); });

    SettingsForm::SectionBox *feedback
        = page->addSection(text({ .en = u"Feedback", .zh = u"回饋" }));
    feedback->addRow(SettingsForm::toggleRow(text({ .en = u"Sound Effects", .zh = u"音效" }), {},
                                             &m_soundEffects));
    SettingsForm::bindSwitch(
        m_soundEffects, &settings, &AppSettings::soundEffectsChanged,
        [&settings] { return settings.soundEffects(); },
        [&settings](bool on) { settings.setSoundEffects(on); });

    SettingsForm::SectionBox *paste
        = page->addSection(text({ .en = u"Paste Behavior", .zh = u"貼上方式" }));
    auto *choices = new QWidget;
    auto *choiceLayout = new QVBoxLayout(choices);
    choiceLayout->setContentsMargins(0, 0, 0, 0);
    choiceLayout->setSpacing(4);
    m_pasteChoice = new QButtonGroup(this);
    auto *direct = new QRadioButton(
        text({ .en = u"Paste directly into the active app", .zh = u"直接貼到目前使用的 App" }));
    auto *copyOnly = new QRadioButton(text(
        { .en = u"Copy to clipboard only, paste manually", .zh = u"只複製到剪貼簿，自己手動貼" }));
    // The button ids stand for the stored flag: 0 is false (paste directly), 1 is true (copy
    // only). Showing and storing the choice below both rely on this pairing.
    m_pasteChoice->addButton(direct, 0);
    m_pasteChoice->addButton(copyOnly, 1);
    // Has to come after both addButton calls, since it walks the group's buttons.
    edgeTheChoiceCircles();
    choiceLayout->addWidget(direct);
    choiceLayout->addWidget(copyOnly);
    // The group is exclusive, so checking one button unchecks the other. A stored true, for
    // example, checks button 1 and clears button 0.
    const auto showPasteChoice = [this, &settings] {
        const QSignalBlocker blocker(m_pasteChoice);
        m_pasteChoice->button(settings.pasteToClipboardOnly() ? 1 : 0)->setChecked(true);
    };
    showPasteChoice();
    // idClicked follows a click, not setChecked, so a value shown from the settings is not written
    // back.
    connect(m_pasteChoice, &QButtonGroup::idClicked, this,
            [&settings](int id) { settings.setPasteToClipboardOnly(id == 1); });
    connect(&settings, &AppSettings::pasteToClipboardOnlyChanged, this, showPasteChoice);
    auto *pasteRow = new QWidget;
    auto *pasteRowLayout = new QHBoxLayout(pasteRow);
    pasteRowLayout->setContentsMargins(0, 0, 0, 0);
    auto *pasteTitle = new QLabel(text({ .en = u"Pasting an Item", .zh = u"貼上項目" }));
    pasteRowLayout->addWidget(pasteTitle, 0, Qt::AlignTop);
    pasteRowLayout->addStretch(1);
    pasteRowLayout->addWidget(choices);
    paste->addRow(pasteRow);
    paste->addRow(SettingsForm::toggleRow(
        text({ .en = u"Always Paste as Plain Text", .zh = u"一律以純文字貼上" }), {},
        &m_plainText));
    SettingsForm::bindSwitch(
        m_plainText, &settings, &AppSettings::alwaysPlainTextChanged,
        [&settings] { return settings.alwaysPlainText(); },
        [&settings](bool on) { settings.setAlwaysPlainText(on); });

    SettingsForm::SectionBox *trouble
        = page->addSection(text({ .en = u"Troubleshooting", .zh = u"疑難排解" }));
    trouble->addRow(SettingsForm::toggleRow(
        text({ .en = u"Debug Mode", .zh = u"Debug 模式" }),
        text({ .en = u"Keeps detailed logs for 24 hours to help troubleshoot issues. Clipboard "
                     u"content is never logged.",
               .zh = u"詳細記錄執行日誌（保留 24 小時），協助排查問題。不記錄剪貼簿內容。" }),
        &m_debugMode));
    SettingsForm::bindSwitch(
        m_debugMode, &settings, &AppSettings::debugModeChanged,
        [&settings] { return settings.debugMode(); },
        [&settings](bool on) { settings.setDebugMode(on); });
    m_exportDiagnostics
        = new QPushButton(text({ .en = u"Export Diagnostics…", .zh = u"導出診斷…" }));
    // The export callback is optional; without one the click does nothing.
    connect(m_exportDiagnostics, &QPushButton::clicked, this, [this] {
        if (m_services.exportDiagnostics)
            m_services.exportDiagnostics();
    });
    auto *exportRow = new QWidget;
    auto *exportLayout = new QHBoxLayout(exportRow);
    exportLayout->setContentsMargins(0, 0, 0, 0);
    // The stretch of 1 gives the caption the spare width, which keeps the button at the row's far
    // edge.
    exportLayout->addWidget(
        SettingsForm::captionLabel(text(
            { .en = u"Attach diagnostics when reporting issues", .zh = u"回報問題時附上診斷包" })),
        1, Qt::AlignVCenter);
    exportLayout->addWidget(m_exportDiagnostics);
    trouble->addRow(exportRow);
    trouble->addRow(SettingsForm::warningRow(text(
        { .en = u"The diagnostics file lands on your Desktop. It has the last 24 hours of logs, "
                u"crash reports, and your settings — but none of what you've copied. Feel free "
                u"to unzip it and look first.",
          .zh = u"診斷包會存到桌面，內含最近 24 小時的執行日誌、當機報告與你的設定值（不含複製過的"
                u"內容）。傳給別人前可以先解開看看。" })));
}

void GeneralSettingsView::changeEvent(QEvent *event)
{
    // The edge colour set on the buttons is fixed and does not follow a switch between light and
    // dark, so it is worked out again on each palette change.
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        edgeTheChoiceCircles();
}

void GeneralSettingsView::edgeTheChoiceCircles()
{
    // The style draws a choice's circle edge in the window colour made darker, which leaves the
    // unchosen circle all but edgeless on the rows of either appearance. The buttons paint no
    // background of their own, so their window colour serves the edge alone: light on a dark
    // page and mid grey on a light one give it a contrast of 3:1 or more.
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    // Darkness is read from the view's palette, not the buttons', whose window colour is
    // overridden here. A window colour of lightness 32 counts as dark and takes the light edge;
    // 128 already counts as light and takes the grey one.
    const QColor edgeSource = dark ? QColor(0xe4, 0xe4, 0xe8) : QColor(0xa4, 0xa4, 0xa8);
    for (QAbstractButton *choice : m_pasteChoice->buttons()) {
        QPalette palette = choice->palette();
        // A button that already has the right edge is left alone, which spares it a needless
        // palette change. After a switch of appearance the two sources differ, so both buttons are
        // updated.
        if (palette.color(QPalette::Window) == edgeSource)
            continue;
        palette.setColor(QPalette::Window, edgeSource);
        choice->setPalette(palette);
    }
}

void GeneralSettingsView::showLanguageInEffect()
{
    // The language actually shown, whatever the raw stored value says (nothing stored on a
    // Chinese desktop shows Chinese, so the picker must not say English).
    const QSignalBlocker blocker(m_language);
    // findData gives -1 for a language that is not in the table, and the picker then shows no
    // selection.
    m_language->setCurrentIndex(m_language->findData(int(L10n::language())));
}

void GeneralSettingsView::chooseLanguage(L10n::Language language)
{
    // Picking the language in effect stores nothing and asks nothing; the picker is only set back
    // to match it.
    if (language == L10n::language()) {
        showLanguageInEffect();
        return;
    }
    // Copies: switching the language rebuilds the settings page, this one included.
    const SettingsServices services = m_services;
    // Switching comes before storing, so that showLanguageInEffect, run by the setting's change
    // signal, already reads the new language. From here on the view may be gone: use only the
    // local copy and the by-value parameter, no members.
    L10n::setLanguage(language);
    services.settings.setAppLanguage(L10n::toStorageString(language).toString());
    // The checks run left to right: the question is asked only if its callback is set, and the
    // relaunch needs both a yes and its own callback. After a no, the new language stays switched
    // and stored.
    if (services.confirmLanguageChange && services.confirmLanguageChange() && services.relaunch)
        services.relaunch();
}

} // namespace mopsel
