// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Settings/UpdateSettingsView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "Core/Localization/DateFormat.h"
#include "Core/Localization/L10n.h"
#include "Core/Settings/AppSettings.h"
#include "Services/Update/UpdateService.h"
#include "UI/Settings/SettingsForm.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/SwitchButton.h"
#include "UI/Shared/Symbols.h"

namespace mopsel {

namespace {

using L10n::text;

} // namespace

// Shows what the update service knows and lets the user start a check. The constructor builds the
// rows with placeholder values; readUpdaterState() then copies the service's state into the
// members and from there into the label and the button. It runs each time the page is shown and on
// each tick of the timer that checkNow() starts, so the display is as fresh as the last reading.
QString UpdateSettingsView::lastCheckDisplay(const std::optional<QDateTime> &lastCheck)
{
    if (!lastCheck)
        return text({ .en = u"Never", .zh = u"還沒檢查過" });
    // Dates stay in the Traditional form under Simplified Chinese too.
    return DateFormat::mediumDateShortTime(*lastCheck, DateFormat::icuLocale(L10n::language()));
}

UpdateSettingsView::UpdateSettingsView(const SettingsServices &services, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
{
    AppSettings &settings = m_services.settings;
    SettingsForm::Page *page = SettingsForm::pageFilling(*this);

    SettingsForm::SectionBox *automatic
        = page->addSection(text({ .en = u"Automatic Updates", .zh = u"自動更新" }));
    automatic->addRow(SettingsForm::toggleRow(
        text({ .en = u"Check for Updates Automatically", .zh = u"自動檢查更新" }),
        text({ .en = u"Periodically asks the website whether a new version exists. It only reads "
                     u"a version list and sends no usage data.",
               .zh = u"定期向官網詢問有沒有新版本；只讀一個版本清單，不送任何使用資料。" }),
        &m_automatic));
    SettingsForm::bindSwitch(
        m_automatic, &settings, &AppSettings::autoCheckForUpdatesChanged,
        [&settings] { return settings.autoCheckForUpdates(); },
        [&settings](bool on) { settings.setAutoCheckForUpdates(on); });
    // Availability is asked once, when the page is built. With an update feed m_warning stays
    // null, and so does warningRow().
    if (!m_services.updates.isAvailable()) {
        m_warning = SettingsForm::warningRow(text(
            { .en = u"This is a development build with no update feed, so the switch above has "
                    u"no effect. Release builds check on their own.",
              .zh = u"你手上這份是開發版本，沒有連上更新來源 —— "
                    u"上面那個開關不會有作用。正式版會自己檢查新"
                    u"版本。" }));
        automatic->addRow(m_warning);
    }

    SettingsForm::SectionBox *status
        = page->addSection(text({ .en = u"Status", .zh = u"目前狀態" }));
    // Starts as the dimmed "Never"; the real value arrives with the first showEvent().
    m_lastChecked = new QLabel(lastCheckDisplay(std::nullopt));
    m_lastChecked->setForegroundRole(QPalette::PlaceholderText);
    status->addRow(SettingsForm::controlRow(text({ .en = u"Last Checked", .zh = u"上次檢查" }), {},
                                            m_lastChecked));
    m_checkNow = new QPushButton(text({ .en = u"Check Now", .zh = u"立即檢查" }));
    // The pixmap is painted in one fixed colour, so it has to be made again whenever the button's
    // text colour may have changed.
    DynamicColors::whenPaletteChanges(*m_checkNow, [button = m_checkNow] {
        button->setIcon(QIcon(Symbols::pixmap(u"arrow.triangle.2.circlepath", 14,
                                              button->palette().color(QPalette::ButtonText),
                                              button->devicePixelRatioF())));
    });
    connect(m_checkNow, &QPushButton::clicked, this, &UpdateSettingsView::checkNow);
    auto *buttonRow = new QWidget;
    auto *buttonLayout = new QHBoxLayout(buttonRow);
    buttonLayout->setContentsMargins(0, 2, 0, 2);
    // The stretch before the button pushes it to the far end of the row.
    buttonLayout->addStretch(1);
    buttonLayout->addWidget(m_checkNow);
    status->addRow(buttonRow);
}

void UpdateSettingsView::showEvent(QShowEvent *event)
{
    // A check may have run while the page was hidden, so the state is read at each showing and not
    // just at the first.
    QWidget::showEvent(event);
    readUpdaterState();
}

void UpdateSettingsView::readUpdaterState()
{
    const UpdateService &updates = m_services.updates;
    if (updates.isAvailable()) {
        m_lastCheck = updates.lastCheckDate();
        m_canCheck = updates.canCheckNow();
    } else {
        // Without a feed there is no date to show, and the button stays enabled.
        m_lastCheck.reset();
        m_canCheck = true;
    }
    m_lastChecked->setText(lastCheckDisplay(m_lastCheck));
    // A real date gets the normal text colour; "Never" is dimmed like a placeholder.
    m_lastChecked->setForegroundRole(m_lastCheck ? QPalette::WindowText
                                                 : QPalette::PlaceholderText);
    // A button disabled while the service cannot check comes back only through a later reading.
    m_checkNow->setEnabled(m_canCheck);
}

void UpdateSettingsView::checkNow()
{
    // The service is asked first; the first reading follows one interval later, not at once.
    m_services.updates.checkForUpdates();
    // The page follows the check only through these readings; each press has its own run,
    // owned by the page, so it ends with the page.
    auto *readings = new QTimer(this);
    readings->setInterval(m_services.updateReadingInterval);
    // The lambda owns its copy of left, which is why it is mutable: each press counts down from 15
    // by itself. m_readings is shared, so two presses close together end at 30 once both runs are
    // through.
    connect(readings, &QTimer::timeout, this, [this, readings, left = readingsPerCheck]() mutable {
        ++m_readings;
        readUpdaterState();
        // Reaches zero on the 15th timeout, after that reading has been made.
        if (--left == 0) {
            // deleteLater() waits for the event loop, so the timer is stopped first; another
            // timeout would take left below zero.
            readings->stop();
            readings->deleteLater();
        }
    });
    readings->start();
}

} // namespace mopsel
