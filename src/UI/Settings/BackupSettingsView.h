// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "UI/Settings/SettingsServices.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace mopsel {

class SwitchButton;
namespace SettingsForm {
class SectionBox;
}

// The one view behind the Data and Backup tabs. The Data page caps the history by count and age
// (applied at once), asks before clearing the history and shows the data folder; the Backup page
// exports a full backup, sets up the daily automatic backup and restores a backup after asking.
// The settings window makes a new view for each selection of either tab, so the view state (the
// status line, `working`, the chosen restore file) starts empty each time; the backup service's
// in-flight flag outlives it, and so does a running restore: its reload, hot-key registration and
// pause state are carried out whatever happened to the view. GUI thread only.
class BackupSettingsView final : public QWidget
{
    Q_OBJECT

public:
    enum class Page { data, backup };

    // `onHotkeysChanged` registers both hot keys again (the settings window's relay).
    BackupSettingsView(const SettingsServices &services,
                       std::function<QStringList()> onHotkeysChanged, Page page,
                       QWidget *parent = nullptr);

    Page page() const { return m_page; }

    // The folder of the automatic backups as shown: the setting exactly as stored, else the
    // absolute path of the data folder's "backups".
    QString autoBackupFolderDisplay() const;

    // --- view state ------------------------------------------------------------------------

    const std::optional<QString> &statusMessage() const { return m_statusMessage; }
    bool statusIsError() const { return m_statusIsError; }
    bool isWorking() const { return m_working; }
    const std::optional<QString> &pendingRestoreURL() const { return m_pendingRestoreURL; }
    // Raising a flag presents its alert (from either page); it falls back when the alert closes.
    bool showClearConfirm() const { return m_showClearConfirm; }
    void setShowClearConfirm(bool show);
    void setShowRestoreConfirm(bool show);
    // A restore file chosen without the panel (tests); the alert is not raised.
    void setPendingRestoreURL(const std::optional<QString> &path) { m_pendingRestoreURL = path; }

    // --- the actions ------------------------------------------------------------------------

    // The restore of the pending file, with capture paused; nothing without one.
    void performRestore();

    // --- the controls (null on the other page) ---------------------------------------------

    QComboBox *maxItemsPicker() const { return m_maxItems; }
    QComboBox *keepForPicker() const { return m_keepFor; }
    QPushButton *clearHistoryButton() const { return m_clearHistory; }
    QLabel *dataFolderLabel() const { return m_dataFolder; }
    QPushButton *revealButton() const { return m_reveal; }
    QPushButton *exportButton() const { return m_export; }
    QWidget *statusLine() const { return m_statusLine; }
    QLabel *statusText() const { return m_statusText; }
    SwitchButton *autoBackupSwitch() const { return m_autoBackup; }
    QWidget *folderRow() const { return m_folderRow; }
    QLabel *folderLabel() const { return m_folderText; }
    QPushButton *chooseFolderButton() const { return m_chooseFolder; }
    QComboBox *keepPicker() const { return m_keep; }
    QWidget *lastAutoBackupRow() const { return m_lastAutoBackupRow; }
    QLabel *lastAutoBackupText() const { return m_lastAutoBackupText; }
    QWidget *failureWarning() const { return m_failureWarning; }
    QPushButton *restoreButton() const { return m_restore; }
    QList<QWidget *> plaintextWarnings() const { return m_plaintextWarnings; }

    // The failure warning's text for a count of failed automatic backups; empty below 1.
    static QString autoBackupFailureText(qint64 failures);
    // "Last Auto Backup"'s value; empty for 0 or less.
    static QString lastAutoBackupText(double secondsSince1970);

private:
    // The save panel, then the export in the background, then the status line.
    void exportBackup();
    // The folder panel; the chosen folder is stored as an absolute path.
    void pickAutoBackupFolder();
    // The open panel; a chosen file raises the restore alert.
    void pickRestoreFile();

    void buildDataPage();
    void buildBackupPage();
    // The controls follow the settings, the view state and the backup service's flag.
    void redraw();
    void setStatus(bool isError, const QString &message);
    void setWorking(bool working);
    BackupService *backupService() const;

    SettingsServices m_services;
    std::function<QStringList()> m_onHotkeysChanged;
    Page m_page;

    std::optional<QString> m_statusMessage;
    bool m_statusIsError = false;
    bool m_showRestoreConfirm = false;
    std::optional<QString> m_pendingRestoreURL;
    bool m_working = false;
    bool m_showClearConfirm = false;

    QComboBox *m_maxItems = nullptr;
    QComboBox *m_keepFor = nullptr;
    QPushButton *m_clearHistory = nullptr;
    QLabel *m_dataFolder = nullptr;
    QPushButton *m_reveal = nullptr;

    QPushButton *m_export = nullptr;
    QWidget *m_statusLine = nullptr;
    QLabel *m_statusSymbol = nullptr;
    QLabel *m_statusText = nullptr;
    SwitchButton *m_autoBackup = nullptr;
    QWidget *m_folderRow = nullptr;
    QLabel *m_folderText = nullptr;
    QPushButton *m_chooseFolder = nullptr;
    QComboBox *m_keep = nullptr;
    SettingsForm::SectionBox *m_autoBackupBox = nullptr;
    QWidget *m_lastAutoBackupRow = nullptr;
    QLabel *m_lastAutoBackupText = nullptr;
    QWidget *m_failureWarning = nullptr;
    QLabel *m_failureWarningText = nullptr;
    QPushButton *m_restore = nullptr;
    QList<QWidget *> m_plaintextWarnings;
    // The backup service the view follows, once reachable.
    QPointer<QObject> m_followedService;
};

} // namespace mopsel
