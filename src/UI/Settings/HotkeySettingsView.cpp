// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Settings/HotkeySettingsView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "Core/Localization/L10n.h"
#include "Core/Settings/AppSettings.h"
#include "UI/Settings/SettingsForm.h"
#include "UI/Shared/Fonts.h"

namespace mopsel {

namespace {

using L10n::text;

// Builds the settings page on which two global hot keys are recorded, compared with each other and
// stored, with a warning row, a restore button and a folded reference list. A recorder reports its
// combination to assign, which refuses it or writes it to the settings; the settings' change
// signals then bring the recorder's label up to date. Registration failures go through
// showFailures to setConflictMessage, which alone builds and removes the warning row. Starts and
// stops of recording travel separately, through recordingChanged to the relay, and a recorded key
// is reported before its stop.
struct InPanelShortcut
{
    QStringView keys;
    L10n::Literal description;
};

// The panel's own keys, for reference only: the panel's key map reads nothing from here.
const InPanelShortcut inPanelShortcuts[] = {
    { u"Return / Shift+Return", { .en = u"Paste / paste as plain text", .zh = u"貼上 / 純文字貼上" } },
    { u"Ctrl+1-9", { .en = u"Quick-paste card n", .zh = u"快貼第 n 張卡" } },
    { u"Space", { .en = u"Preview", .zh = u"預覽" } },
    { u"Ctrl+E / Ctrl+R",
      { .en = u"Edit (image card = image editor) / rename",
        .zh = u"編輯（圖片卡 = 圖片編輯）/ 重新命名" } },
    { u"Ctrl+S / Ctrl+O", { .en = u"Save image as / open", .zh = u"另存圖片 / 開啟" } },
    { u"Ctrl+F / Ctrl+A / Ctrl+Z",
      { .en = u"Search / select all / undo delete", .zh = u"搜尋 / 全選 / 復原刪除" } },
    { u"Ctrl+← → / Ctrl+Shift+N",
      { .en = u"Switch list / new category", .zh = u"切換目錄 / 新增分類" } },
    { u"Ctrl+T / Ctrl+,", { .en = u"Pause monitoring / settings", .zh = u"暫停監聽 / 設定" } },
};

constexpr int shortcutRowSize = 12;

} // namespace

HotkeySettingsView::HotkeySettingsView(AppSettings &settings,
                                       std::function<QStringList()> onChanged,
                                       std::function<QStringList(bool)> recordingRelay,
                                       QWidget *parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_onChanged(std::move(onChanged))
    , m_recordingRelay(std::move(recordingRelay))
{
    SettingsForm::Page *page = SettingsForm::pageFilling(*this);

    SettingsForm::SectionBox *global
        = page->addSection(text({ .en = u"Global Hotkeys", .zh = u"全域快捷鍵" }));
    // The other key is read when the recorder reports, so it is always the current one.
    m_panelRecorder = new KeyRecorderView(settings.panelHotkey(), [this](HotkeyCombo combo) {
        assign(combo, Target::panelHotkey, m_settings.stackHotkey());
    });
    m_stackRecorder = new KeyRecorderView(settings.stackHotkey(), [this](HotkeyCombo combo) {
        assign(combo, Target::stackHotkey, m_settings.panelHotkey());
    });
    // Both recorders share one handler, which is not told which of them started, so the relay has
    // to act for both hot keys alike.
    for (KeyRecorderView *recorder : { m_panelRecorder, m_stackRecorder })
        recorder->setOnRecordingChanged([this](bool recording) { recordingChanged(recording); });
    global->addRow(SettingsForm::controlRow(text({ .en = u"Show Panel", .zh = u"呼出面板" }), {},
                                            m_panelRecorder));
    // The same English name under every interface language.
    global->addRow(SettingsForm::controlRow(QStringLiteral("Paste Stack"), {}, m_stackRecorder));
    // The holder is a permanent row of the section while the warning inside it comes and goes, so
    // a message keeps its place between the recorders and the caption.
    auto *messageHolder = new QWidget;
    m_messageHolder = new QVBoxLayout(messageHolder);
    m_messageHolder->setContentsMargins(0, 0, 0, 0);
    global->addRow(messageHolder);
    // Matches the starting state of no message. From here on setConflictMessage alone changes this
    // visibility.
    global->setRowVisible(messageHolder, false);
    m_globalSection = global;
    global->addRow(SettingsForm::captionLabel(
        text({ .en = u"Click a button, then press a new combo (must include Ctrl, Alt or Super). "
                     u"Esc cancels. Changes apply immediately.",
               .zh = u"點擊按鈕後按下新組合鍵（需含 Ctrl、Alt 或 Super）；Esc "
                     u"取消。變更立即生效。" })));
    // The label follows the stored setting and not the key press, so Restore Defaults and changes
    // made elsewhere show here too.
    connect(&settings, &AppSettings::panelHotkeyChanged, this,
            [this] { m_panelRecorder->setCombo(m_settings.panelHotkey()); });
    connect(&settings, &AppSettings::stackHotkeyChanged, this,
            [this] { m_stackRecorder->setCombo(m_settings.stackHotkey()); });

    SettingsForm::SectionBox *defaults = page->addSection({});
    m_restore = new QPushButton(text({ .en = u"Restore Defaults", .zh = u"還原預設" }));
    // The tooltip spells the defaults out by hand: it must change together with
    // HotkeyCombo::defaultPanel and defaultPasteStack, which restoreDefaults stores.
    m_restore->setToolTip(text({ .en = u"Panel Ctrl+Alt+V, Paste Stack Ctrl+Alt+C",
                                 .zh = u"面板 Ctrl+Alt+V、Paste Stack Ctrl+Alt+C" }));
    connect(m_restore, &QPushButton::clicked, this, &HotkeySettingsView::restoreDefaults);
    auto *restoreRow = new QWidget;
    auto *restoreLayout = new QHBoxLayout(restoreRow);
    restoreLayout->setContentsMargins(0, 2, 0, 2);
    restoreLayout->addWidget(m_restore);
    restoreLayout->addStretch(1);
    defaults->addRow(restoreRow);

    SettingsForm::SectionBox *inPanel = page->addSection({});
    m_inPanelToggle = new QToolButton;
    m_inPanelToggle->setText(
        text({ .en = u"In-Panel Shortcuts (fixed)", .zh = u"面板內快捷鍵（固定）" }));
    m_inPanelToggle->setCheckable(true);
    m_inPanelToggle->setChecked(false);
    m_inPanelToggle->setAutoRaise(true);
    m_inPanelToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The arrow here and the hidden rows below are set by hand to fit the unchecked state, because
    // toggled fires only on a change and is connected last.
    m_inPanelToggle->setArrowType(Qt::RightArrow);
    m_inPanelToggle->setFocusPolicy(Qt::NoFocus);
    m_inPanelRows = new QWidget;
    auto *rows = new QVBoxLayout(m_inPanelRows);
    rows->setContentsMargins(14, 2, 0, 2);
    rows->setSpacing(4);
    for (const InPanelShortcut &shortcut : inPanelShortcuts)
        rows->addWidget(shortcutRow(shortcut.keys.toString(), text(shortcut.description)));
    m_inPanelRows->hide();
    connect(m_inPanelToggle, &QToolButton::toggled, this, [this](bool open) {
        m_inPanelToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        m_inPanelRows->setVisible(open);
    });
    // Toggle and list share one section row, so folding changes the height of that row and not the
    // number of rows.
    auto *group = new QWidget;
    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->setContentsMargins(0, 0, 0, 0);
    groupLayout->setSpacing(2);
    groupLayout->addWidget(m_inPanelToggle, 0, Qt::AlignLeft);
    groupLayout->addWidget(m_inPanelRows);
    inPanel->addRow(group);
}

// While the page still stands, so that a recording cut short by the page's end tells the relay.
HotkeySettingsView::~HotkeySettingsView()
{
    // Widgets inside the page are deleted by the QWidget base destructor, after m_recordingRelay
    // is gone, and a recorder still active then would call into a destroyed member. Once stopped
    // here, its own destructor finds nothing to end and reports nothing.
    m_panelRecorder->stopRecording();
    m_stackRecorder->stopRecording();
}

QString HotkeySettingsView::conflictText(const HotkeyCombo &combo)
{
    const QString shown = combo.displayString();
    // The combination stands inside the sentence, so the text is put together here. Each language
    // other than English gets the Chinese sentence.
    if (L10n::language() == L10n::Language::en)
        return u'"' + shown + u"\" is already used by another hotkey. Pick a different combo.";
    return u"「" + shown + u"」已被另一個熱鍵使用，請換一組。";
}

QWidget *HotkeySettingsView::shortcutRow(const QString &keys, const QString &description)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto *keysLabel = new QLabel(keys);
    keysLabel->setTextFormat(Qt::PlainText);
    keysLabel->setFont(Fonts::monospaced(shortcutRowSize));
    auto *descriptionLabel = new QLabel(description);
    descriptionLabel->setTextFormat(Qt::PlainText);
    descriptionLabel->setFont(Fonts::system(shortcutRowSize));
    descriptionLabel->setForegroundRole(QPalette::PlaceholderText);
    descriptionLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    descriptionLabel->setWordWrap(true);
    layout->addWidget(keysLabel);
    // The stretch gives the description all the width the keys leave, which it needs to wrap and
    // to align at the right edge.
    layout->addWidget(descriptionLabel, 1);
    return row;
}

void HotkeySettingsView::assign(HotkeyCombo combo, Target target, HotkeyCombo otherKey)
{
    // With the panel on Ctrl+Alt+V, recording the same keys for the stack is equal here: nothing
    // is stored or registered, and the recorder shows its old combination again once it stops.
    // Recording a hot key's own present combination is no conflict and goes on to register again.
    if (combo == otherKey) {
        setConflictMessage(conflictText(combo));
        return;
    }
    if (target == Target::panelHotkey)
        m_settings.setPanelHotkey(combo);
    else
        m_settings.setStackHotkey(combo);
    // The callback gets no combination, so the new one must already be in the settings. Without a
    // callback the empty list counts as success and clears an earlier warning.
    showFailures(m_onChanged ? m_onChanged() : QStringList {});
}

// Both settings are written before the single registration, so the callback meets the final pair
// and not one default beside an old key.
void HotkeySettingsView::restoreDefaults()
{
    m_settings.setPanelHotkey(HotkeyCombo::defaultPanel());
    m_settings.setStackHotkey(HotkeyCombo::defaultPasteStack());
    showFailures(m_onChanged ? m_onChanged() : QStringList {});
}

void HotkeySettingsView::setKeyReader(const KeyRecorderView::KeyReader &reader)
{
    m_panelRecorder->setKeyReader(reader);
    m_stackRecorder->setKeyReader(reader);
}

// Replaces the bell in both recorders. An empty function makes a refusal silent, because
// handleKeyPress tests it before calling.
void HotkeySettingsView::setAlertSound(const std::function<void()> &sound)
{
    m_panelRecorder->setAlertSound(sound);
    m_stackRecorder->setAlertSound(sound);
}

// An empty list means success and clears whatever message stands, an earlier refusal included.
// Several failures share one row: two of them give one text of two lines.
void HotkeySettingsView::showFailures(const QStringList &failures)
{
    if (failures.isEmpty())
        setConflictMessage(std::nullopt);
    else
        setConflictMessage(failures.join(u'\n'));
}

void HotkeySettingsView::recordingChanged(bool recording)
{
    if (!m_recordingRelay)
        return;
    // The relay must hear of the start as well as the end, but the lines it answers to a start are
    // dropped.
    const QStringList failures = m_recordingRelay(recording);
    // Registering again after a recording fails only when another program took a combination
    // meanwhile; that must not go unnoticed. A clean result leaves the outcome of the recording.
    if (!recording && !failures.isEmpty())
        setConflictMessage(failures.join(u'\n'));
}

void HotkeySettingsView::setConflictMessage(std::optional<QString> message)
{
    // Two absent messages compare equal, so clearing when nothing is shown, or repeating the same
    // refusal, leaves the row untouched.
    if (m_conflictMessage == message)
        return;
    m_conflictMessage = std::move(message);
    if (m_messageRow) {
        // The old row leaves the layout at once, so it never stands beside its successor, while
        // its deletion waits for the event loop. The pointer is cleared because messageRow()
        // promises null when there is no message.
        m_messageHolder->removeWidget(m_messageRow);
        m_messageRow->deleteLater();
        m_messageRow = nullptr;
    }
    if (m_conflictMessage) {
        m_messageRow = SettingsForm::warningRow(*m_conflictMessage);
        m_messageHolder->addWidget(m_messageRow);
    }
    m_globalSection->setRowVisible(m_messageHolder->parentWidget(), bool(m_conflictMessage));
}

} // namespace mopsel
