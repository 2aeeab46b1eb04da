// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Settings/PrivacySettingsView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "Core/Localization/L10n.h"
#include "Core/Settings/AppSettings.h"
#include "Services/Icons/AppIconProvider.h"
#include "UI/Settings/SettingsForm.h"
#include "UI/Shared/OutsideText.h"
#include "UI/Shared/SwitchButton.h"
#include "UI/Shared/Symbols.h"

namespace mopsel {

namespace {

using L10n::text;

// Builds the privacy page: switches for network use and for content to skip, a read-only update
// status, and an editable list of excluded applications. The settings object holds the state, and
// the controls read from it, write to it and follow its change signals. The running-apps menu and
// the text field both end in addExcluded, and a row's button ends in removeExcluded. Neither
// touches the rows: they write a new list to the settings, whose signal makes showExcludedList
// build the rows again. Names for rows and menu come from the window system, with a locale chosen
// by nameLocales.
constexpr int menuMaximumWidth = 200;
constexpr int rowIconSize = 16;

// Spaces and tabs, and the other space separators, but not line breaks.
bool isBlank(QChar c)
{
    // The tab is a control character by category and so is named separately. The category covers
    // the no-break space and the ideographic space U+3000 as well as the plain one.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

QString PrivacySettingsView::trimmedIdentifier(const QString &text)
{
    // Two indexes close in from both ends. For two blanks, "org.app" and one more blank, start
    // stops at 2 and end at 9, so 7 characters from index 2 remain.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text.at(start)))
        ++start;
    // The bound against start keeps the index valid when the text is all blanks; both indexes then
    // meet and the result is empty.
    while (end > start && isBlank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

PrivacySettingsView::PrivacySettingsView(const SettingsServices &services, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
{
    // The lambdas below capture the AppSettings object itself by reference, not this local name,
    // so the object has to outlive the connections made here.
    AppSettings &settings = m_services.settings;
    SettingsForm::Page *page = SettingsForm::pageFilling(*this);

    SettingsForm::SectionBox *network
        = page->addSection(text({ .en = u"Network and Visibility", .zh = u"對外連線與可見性" }));
    // X11 cannot keep a window out of a capture: the stored value is shown but cannot be
    // changed here, and the note says why.
    auto *sharing = new QWidget;
    auto *sharingLayout = new QVBoxLayout(sharing);
    sharingLayout->setContentsMargins(0, 0, 0, 0);
    sharingLayout->setSpacing(4);
    sharingLayout->addWidget(SettingsForm::toggleRow(
        text({ .en = u"Visible During Screen Sharing", .zh = u"螢幕分享時顯示" }),
        text({ .en = u"When off, the Mopsel panel is hidden from screen sharing and recording.",
               .zh = u"關閉後，分享或錄製螢幕時別人看不到 Mopsel 面板。" }),
        &m_screenSharing));
    m_screenSharing->setChecked(settings.showDuringScreenSharing());
    m_screenSharing->setEnabled(false);
    // The disabled switch still follows the stored value when it changes elsewhere. Unlike the
    // bindSwitch calls below, this connection has no function that writes the setting.
    connect(&settings, &AppSettings::showDuringScreenSharingChanged, m_screenSharing,
            [this, &settings] {
                SettingsForm::followSwitch(
                    m_screenSharing, [&settings] { return settings.showDuringScreenSharing(); });
            });
    m_screenSharingNote = SettingsForm::captionLabel(text(
        { .en = u"Linux (X11) can't hide windows from screen sharing or recording, so this has no "
                u"effect here.",
          .zh = u"Linux（X11）無法讓視窗在螢幕分享或錄製時隱藏，這個設定在這裡沒有作用。" }));
    sharingLayout->addWidget(m_screenSharingNote);
    network->addRow(sharing);

    network->addRow(SettingsForm::toggleRow(
        text({ .en = u"Generate Link Previews", .zh = u"產生連結預覽" }),
        text({ .en = u"Fetches page titles and preview images. May trigger one-time or tracking "
                     u"links.",
               .zh = u"下載網頁標題與預覽圖；可能觸發一次性或含追蹤的連結。" }),
        &m_linkPreviews));
    // Signal, reader and writer must name the same setting, here and in the three bindings below;
    // otherwise a switch would follow one value and change another.
    SettingsForm::bindSwitch(
        m_linkPreviews, &settings, &AppSettings::generateLinkPreviewsChanged,
        [&settings] { return settings.generateLinkPreviews(); },
        [&settings](bool on) { settings.setGenerateLinkPreviews(on); });

    m_updateStatus = new QLabel;
    m_updateStatus->setForegroundRole(QPalette::PlaceholderText);
    network->addRow(SettingsForm::controlRow(
        text({ .en = u"Update Checks", .zh = u"更新檢查" }),
        text({ .en = u"Periodically asks the website whether a new version exists. It only reads "
                     u"a version list and sends no usage data. The switch lives in Updates.",
               .zh
               = u"定期向官網詢問有沒有新版本；只讀一個版本清單，不送任何使用資料。開關在「更新」"
                 u"那一頁。" }),
        m_updateStatus));
    // Called once by hand for the first text, since the signal covers only later changes. The
    // label must exist by then.
    showUpdateStatus();
    connect(&settings, &AppSettings::autoCheckForUpdatesChanged, this,
            &PrivacySettingsView::showUpdateStatus);

    network->addRow(SettingsForm::toggleRow(
        text({ .en = u"Strip Tracking Parameters from Links", .zh = u"複製連結時去除追蹤參數" }),
        text({ .en = u"Removes utm_*, fbclid, gclid and similar parameters so pasted links stay "
                     u"clean.",
               .zh = u"自動移除 utm_*、fbclid、gclid 等追蹤參數，貼出去的連結乾淨無尾巴。" }),
        &m_tracking));
    SettingsForm::bindSwitch(
        m_tracking, &settings, &AppSettings::cleanTrackingParamsChanged,
        [&settings] { return settings.cleanTrackingParams(); },
        [&settings](bool on) { settings.setCleanTrackingParams(on); });

    SettingsForm::SectionBox *skip
        = page->addSection(text({ .en = u"Skip Recording These", .zh = u"不記錄這些內容" }));
    skip->addRow(SettingsForm::toggleRow(
        text({ .en = u"Ignore Confidential Content", .zh = u"忽略機密內容" }),
        text({ .en = u"Skips content marked confidential, e.g. from password managers.",
               .zh = u"不記錄密碼管理器等標記為機密的內容。" }),
        &m_confidential));
    SettingsForm::bindSwitch(
        m_confidential, &settings, &AppSettings::ignoreConfidentialChanged,
        [&settings] { return settings.ignoreConfidential(); },
        [&settings](bool on) { settings.setIgnoreConfidential(on); });
    skip->addRow(
        SettingsForm::toggleRow(text({ .en = u"Ignore Transient Content", .zh = u"忽略暫時內容" }),
                                text({ .en = u"Skips temporary data generated by other apps.",
                                       .zh = u"不記錄其他 App 產生的臨時資料。" }),
                                &m_transient));
    SettingsForm::bindSwitch(
        m_transient, &settings, &AppSettings::ignoreTransientChanged,
        [&settings] { return settings.ignoreTransient(); },
        [&settings](bool on) { settings.setIgnoreTransient(on); });

    SettingsForm::SectionBox *excluded = page->addSection(text(
        { .en = u"Excluded Apps (never record copies)", .zh = u"排除 App（不記錄其複製內容）" }));
    // The container stays for the life of the page and only its contents are replaced. It and its
    // layout must exist before the first showExcludedList call below.
    m_excludedList = new QWidget;
    m_excludedRows = new QVBoxLayout(m_excludedList);
    m_excludedRows->setContentsMargins(0, 0, 0, 0);
    m_excludedRows->setSpacing(6);
    excluded->addRow(m_excludedList);
    showExcludedList();
    connect(&settings, &AppSettings::excludedBundleIDsChanged, this,
            &PrivacySettingsView::showExcludedList);

    auto *adding = new QWidget;
    auto *addingLayout = new QHBoxLayout(adding);
    addingLayout->setContentsMargins(0, 0, 0, 0);
    m_runningAppsButton
        = new QPushButton(text({ .en = u"Pick from Running Apps", .zh = u"從執行中的 App 挑選" }));
    m_runningAppsButton->setMaximumWidth(menuMaximumWidth);
    m_runningAppsMenu = new QMenu(m_runningAppsButton);
    m_runningAppsButton->setMenu(m_runningAppsMenu);
    // Filled each time it opens, so it lists what runs at that moment.
    connect(m_runningAppsMenu, &QMenu::aboutToShow, this,
            &PrivacySettingsView::fillRunningAppsMenu);
    addingLayout->addWidget(m_runningAppsButton);
    m_identifierField = new QLineEdit;
    m_identifierField->setPlaceholderText(
        text({ .en = u"Or enter an app ID", .zh = u"或輸入 App ID" }));
    m_identifierField->setClearButtonEnabled(false);
    // Return is the only way the typed text is taken; leaving the field adds nothing.
    connect(m_identifierField, &QLineEdit::returnPressed, this, &PrivacySettingsView::submitField);
    addingLayout->addWidget(m_identifierField, 1);
    excluded->addRow(adding);
}

// English gives an empty list, so no locale is asked for. The switch has no default label, which
// lets a compiler warn when a language is added to the enumeration but not handled here.
QStringList PrivacySettingsView::nameLocales() const
{
    switch (L10n::language()) {
    case L10n::Language::hant:
        return { QStringLiteral("zh_TW") };
    case L10n::Language::hans:
        return { QStringLiteral("zh_CN") };
    case L10n::Language::en:
        break;
    }
    return {};
}

QList<AppIdentity> PrivacySettingsView::runningApps() const
{
    return m_services.windowSystem.runningApplications(nameLocales());
}

std::optional<QString> PrivacySettingsView::appName(const QString &identifier) const
{
    // May answer none, in which case showExcludedList shows the identifier in place of a name.
    return m_services.windowSystem.applicationName(identifier, nameLocales());
}

void PrivacySettingsView::addExcluded(const QString &identifier)
{
    // A field holding only blanks is trimmed to nothing and ends here.
    if (identifier.isEmpty())
        return;
    QStringList list = m_services.settings.excludedBundleIDs();
    // Exact comparison: "Editor" and "editor" are two entries. An identifier already listed leaves
    // the settings unwritten, so picking an application twice does no harm.
    if (list.contains(identifier, Qt::CaseSensitive))
        return;
    list.append(identifier);
    m_services.settings.setExcludedBundleIDs(list);
}

void PrivacySettingsView::removeExcluded(const QString &identifier)
{
    QStringList list = m_services.settings.excludedBundleIDs();
    // Takes out each occurrence, because a repeated identifier has only one row and one button. If
    // it is not in the list, the same list is written back.
    list.removeAll(identifier);
    m_services.settings.setExcludedBundleIDs(list);
}

void PrivacySettingsView::submitField()
{
    // The text is read before the field is cleared. Clearing does not depend on the result, so a
    // blank or already listed entry vanishes from the field as well.
    const QString identifier = trimmedIdentifier(m_identifierField->text());
    m_identifierField->clear();
    addExcluded(identifier);
}

void PrivacySettingsView::showUpdateStatus()
{
    m_updateStatus->setText(m_services.settings.autoCheckForUpdates()
                                ? text({ .en = u"Automatic", .zh = u"自動" })
                                : text({ .en = u"Off", .zh = u"已關閉" }));
}

void PrivacySettingsView::showExcludedList()
{
    // Taking index 0 until the layout answers null empties it whatever it holds, the rows or the
    // "No apps excluded yet" caption.
    while (QLayoutItem *item = m_excludedRows->takeAt(0)) {
        // A click on a row's remove button can lead here through the settings' change signal,
        // while that button is still emitting clicked. Deleting the row at once would destroy the
        // sender under its own signal, so deletion waits for the event loop.
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        // takeAt hands the layout item to the caller. The item does not own its widget, hence the
        // two separate deletions.
        delete item;
    }
    const QStringList identifiers = m_services.settings.excludedBundleIDs();
    if (identifiers.isEmpty()) {
        m_excludedRows->addWidget(SettingsForm::captionLabel(
            text({ .en = u"No apps excluded yet", .zh = u"尚未排除任何 App" })));
        return;
    }
    // An identifier that occurs more than once (a list restored from elsewhere) gets one row,
    // whose button removes every occurrence.
    QStringList shown;
    for (const QString &identifier : identifiers) {
        // A list of a, b, a gives the rows a and b, in the order of first occurrence.
        if (shown.contains(identifier))
            continue;
        shown.append(identifier);
        auto *row = new QWidget;
        // The identifier is part of the object name, so findChild can reach the row of one
        // application: "excluded:org.app" for org.app.
        row->setObjectName(QLatin1String("excluded:") + identifier);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        // Both the provider and the icon it answers may be missing. The row then simply starts
        // with the name.
        if (m_services.icons) {
            if (const std::optional<QIcon> icon = m_services.icons->icon(identifier)) {
                auto *iconLabel = new QLabel;
                iconLabel->setObjectName(QStringLiteral("icon"));
                // The size is in logical pixels: at a device pixel ratio of 2, the 16 by 16 icon
                // is asked for with 32 by 32 device pixels. The ratio is read when the row is
                // built.
                iconLabel->setPixmap(
                    icon->pixmap(QSize(rowIconSize, rowIconSize), devicePixelRatioF()));
                layout->addWidget(iconLabel);
            }
        }
        auto *name = new QLabel(OutsideText::singleLine(appName(identifier).value_or(identifier)));
        name->setObjectName(QStringLiteral("name"));
        // Application names come from outside, and a label left to guess would render one that
        // looks like markup; as plain text its tags show as typed characters.
        name->setTextFormat(Qt::PlainText);
        layout->addWidget(name, 1);
        auto *remove = new QToolButton;
        remove->setObjectName(QStringLiteral("remove"));
        remove->setAutoRaise(true);
        remove->setIcon(QIcon(Symbols::pixmap(u"minus.circle.fill", 14, QColor(0xE0, 0x3E, 0x3E),
                                              devicePixelRatioF())));
        remove->setCursor(Qt::PointingHandCursor);
        // The identifier is captured by value: the loop variable refers into a local list that is
        // gone by the time of a click.
        connect(remove, &QToolButton::clicked, this,
                [this, identifier] { removeExcluded(identifier); });
        layout->addWidget(remove);
        m_excludedRows->addWidget(row);
    }
}

void PrivacySettingsView::fillRunningAppsMenu()
{
    // Clearing deletes the actions the menu owns, and their connections go with them, so opening
    // it again does not pile up entries or handlers.
    m_runningAppsMenu->clear();
    // Applications already excluded are listed too; choosing one changes nothing, because
    // addExcluded skips duplicates.
    for (const AppIdentity &app : runningApps()) {
        QAction *action = m_runningAppsMenu->addAction(OutsideText::menuText(app.name));
        action->setData(app.identifier);
        // Copies the identifier, since the list being walked is a temporary that ends with the
        // loop, while the action can be triggered later.
        connect(action, &QAction::triggered, this,
                [this, identifier = app.identifier] { addExcluded(identifier); });
    }
}

} // namespace mopsel
