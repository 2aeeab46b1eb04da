// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QThreadPool>

#include "Core/Model/HotkeyCombo.h"

class QJsonObject;
class QSettings;

namespace mopsel {

class DebugFileLog;
class LoginItem;
class UpdaterHook;

// Strip along the bottom edge, or window in the bottom-right corner.
enum class PanelLayoutMode { classic, mopselWindow };
// Polaroid-like cards, or index cards.
enum class CardStyle { classic, index };
enum class AppearanceMode { system, light, dark };
// What "system" turns into: the palette actually applied.
enum class ColorScheme { light, dark };

QStringView toStorageString(PanelLayoutMode mode);
QStringView toStorageString(CardStyle style);
QStringView toStorageString(AppearanceMode mode);
// Exactly the raw values, case-sensitively.
std::optional<PanelLayoutMode> panelLayoutModeFromStorage(QStringView raw);
std::optional<AppearanceMode> appearanceModeFromStorage(QStringView raw);
// "System" / "跟隨系統", "Light" / "淺色", "Dark" / "深色".
QString label(AppearanceMode mode);

// Every user preference of the program, persisted at once in an INI file under its key. Loading
// never fails and never writes: missing, mistyped or out-of-range values fall back to their
// default or clamp. Every setter writes its key (also when the value is unchanged), runs its
// side effect once and emits its change signal only when the value changed. Setters clamp as
// loading does.
//
// A write is in the store (and so in every reader of the file in this process) at once; the file
// itself is written by a thread of the store's own as soon as the GUI thread is back in its event
// loop, because writing it ends in a flush to disk that takes up to a few hundred milliseconds on
// a busy disk. Writes of one turn of the event loop (an import, a hot key's two keys) reach the
// file together, writes while the file is being written follow in one more write, in order. The
// file is replaced whole, never left torn. Keys other parts set on store() reach the file the
// same way. A write the file refuses leaves the value in effect for this run, logs a warning and
// leaves store().status() at QSettings::AccessError. Destroying the settings waits for the file.
//
// Created once by the composition root on the GUI thread with the settings file
// (openDefaultStore()); tests give a temporary file. Side effects on objects of higher layers go
// through hooks the composition root installs; without a hook the effect is skipped.
class AppSettings final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppSettings)

    Q_PROPERTY(bool debugMode READ debugMode WRITE setDebugMode NOTIFY debugModeChanged)
    Q_PROPERTY(bool hasCompletedOnboarding READ hasCompletedOnboarding WRITE
                   setHasCompletedOnboarding NOTIFY hasCompletedOnboardingChanged)
    Q_PROPERTY(QString appLanguage READ appLanguage WRITE setAppLanguage NOTIFY appLanguageChanged)
    Q_PROPERTY(bool soundEffects READ soundEffects WRITE setSoundEffects NOTIFY soundEffectsChanged)
    Q_PROPERTY(bool hoverEffects READ hoverEffects WRITE setHoverEffects NOTIFY hoverEffectsChanged)
    Q_PROPERTY(bool compactCards READ compactCards WRITE setCompactCards NOTIFY compactCardsChanged)
    Q_PROPERTY(bool interfaceAnimations READ interfaceAnimations WRITE setInterfaceAnimations NOTIFY
                   interfaceAnimationsChanged)
    Q_PROPERTY(bool showPanelMascot READ showPanelMascot WRITE setShowPanelMascot NOTIFY
                   showPanelMascotChanged)
    Q_PROPERTY(bool emojiShown READ emojiShown WRITE setEmojiShown NOTIFY emojiShownChanged)
    Q_PROPERTY(bool pasteToClipboardOnly READ pasteToClipboardOnly WRITE setPasteToClipboardOnly
                   NOTIFY pasteToClipboardOnlyChanged)
    Q_PROPERTY(bool alwaysPlainText READ alwaysPlainText WRITE setAlwaysPlainText NOTIFY
                   alwaysPlainTextChanged)
    Q_PROPERTY(bool showDuringScreenSharing READ showDuringScreenSharing WRITE
                   setShowDuringScreenSharing NOTIFY showDuringScreenSharingChanged)
    Q_PROPERTY(bool generateLinkPreviews READ generateLinkPreviews WRITE setGenerateLinkPreviews
                   NOTIFY generateLinkPreviewsChanged)
    Q_PROPERTY(bool autoCheckForUpdates READ autoCheckForUpdates WRITE setAutoCheckForUpdates NOTIFY
                   autoCheckForUpdatesChanged)
    Q_PROPERTY(bool ignoreConfidential READ ignoreConfidential WRITE setIgnoreConfidential NOTIFY
                   ignoreConfidentialChanged)
    Q_PROPERTY(bool ignoreTransient READ ignoreTransient WRITE setIgnoreTransient NOTIFY
                   ignoreTransientChanged)
    Q_PROPERTY(bool cleanTrackingParams READ cleanTrackingParams WRITE setCleanTrackingParams NOTIFY
                   cleanTrackingParamsChanged)
    Q_PROPERTY(bool autoBackupEnabled READ autoBackupEnabled WRITE setAutoBackupEnabled NOTIFY
                   autoBackupEnabledChanged)
    Q_PROPERTY(QString autoBackupFolder READ autoBackupFolder WRITE setAutoBackupFolder NOTIFY
                   autoBackupFolderChanged)
    Q_PROPERTY(qint64 autoBackupKeep READ autoBackupKeep WRITE setAutoBackupKeep NOTIFY
                   autoBackupKeepChanged)
    Q_PROPERTY(QStringList excludedBundleIDs READ excludedBundleIDs WRITE setExcludedBundleIDs
                   NOTIFY excludedBundleIDsChanged)
    Q_PROPERTY(qint64 maxHistoryItems READ maxHistoryItems WRITE setMaxHistoryItems NOTIFY
                   maxHistoryItemsChanged)
    Q_PROPERTY(
        qint64 retentionDays READ retentionDays WRITE setRetentionDays NOTIFY retentionDaysChanged)
    Q_PROPERTY(
        bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)

public:
    // The history's cap when none is set, or one below 1 is.
    static constexpr qint64 defaultMaxHistoryItems = 5000;

    // `store` is the settings file; `debugLog` is switched to the loaded debug mode at once and
    // on every set; `loginItem` backs launchAtLogin (none reads false and cannot be set).
    explicit AppSettings(std::unique_ptr<QSettings> store, DebugFileLog *debugLog = nullptr,
                         LoginItem *loginItem = nullptr, QObject *parent = nullptr);
    ~AppSettings() override;

    // $XDG_CONFIG_HOME/Mopsel/Mopsel.conf in INI form.
    static std::unique_ptr<QSettings> openDefaultStore();
    // The settings file at `path` in INI form, also behind a link to a regular file. A FIFO,
    // device, socket or folder there (or where its lock file goes) is never opened: reading a
    // FIFO blocks for good and saving over a device replaces it. It is named in the log, and
    // the run starts from the defaults, kept in a private temporary file until it ends.
    static std::unique_ptr<QSettings> openStore(const QString &path);

    // The settings file, for the few keys other parts keep for themselves.
    QSettings &store() { return *m_store; }

    // Hooks of higher layers, installed by the composition root.
    // The update service. When it is available, its automatic checks follow
    // autoCheckForUpdates from now on, starting with the current value.
    void setUpdater(UpdaterHook *updater);
    // Applies the palette of the resolved scheme to the application.
    void setAppearanceApplier(std::function<void(mopsel::ColorScheme)> applier);
    // Re-applies the screen-sharing visibility of every window.
    void setScreenSharingApplier(std::function<void()> applier);
    // Whether the desktop prefers a dark scheme (none when it does not say); defaults to
    // DesktopAppearance.
    void setDesktopSchemeReader(std::function<std::optional<bool>()> reader);

    bool debugMode() const { return m_debugMode; }
    void setDebugMode(bool value);
    bool hasCompletedOnboarding() const { return m_hasCompletedOnboarding; }
    void setHasCompletedOnboarding(bool value);
    // The raw stored string, unchecked; "en" when nothing was chosen (the interface language
    // then follows the system, see L10n).
    QString appLanguage() const { return m_appLanguage; }
    void setAppLanguage(const QString &value);
    bool soundEffects() const { return m_soundEffects; }
    void setSoundEffects(bool value);
    bool hoverEffects() const { return m_hoverEffects; }
    void setHoverEffects(bool value);
    PanelLayoutMode panelLayoutMode() const { return m_panelLayoutMode; }
    void setPanelLayoutMode(PanelLayoutMode value);
    CardStyle cardStyle() const { return m_cardStyle; }
    void setCardStyle(CardStyle value);
    AppearanceMode appearanceMode() const { return m_appearanceMode; }
    void setAppearanceMode(AppearanceMode value);
    bool compactCards() const { return m_compactCards; }
    void setCompactCards(bool value);
    bool interfaceAnimations() const { return m_interfaceAnimations; }
    void setInterfaceAnimations(bool value);
    bool showPanelMascot() const { return m_showPanelMascot; }
    void setShowPanelMascot(bool value);
    bool emojiShown() const { return m_emojiShown; }
    void setEmojiShown(bool value);
    bool pasteToClipboardOnly() const { return m_pasteToClipboardOnly; }
    void setPasteToClipboardOnly(bool value);
    bool alwaysPlainText() const { return m_alwaysPlainText; }
    void setAlwaysPlainText(bool value);
    bool showDuringScreenSharing() const { return m_showDuringScreenSharing; }
    void setShowDuringScreenSharing(bool value);
    bool generateLinkPreviews() const { return m_generateLinkPreviews; }
    void setGenerateLinkPreviews(bool value);
    bool autoCheckForUpdates() const { return m_autoCheckForUpdates; }
    void setAutoCheckForUpdates(bool value);
    bool ignoreConfidential() const { return m_ignoreConfidential; }
    void setIgnoreConfidential(bool value);
    bool ignoreTransient() const { return m_ignoreTransient; }
    void setIgnoreTransient(bool value);
    bool cleanTrackingParams() const { return m_cleanTrackingParams; }
    void setCleanTrackingParams(bool value);
    bool autoBackupEnabled() const { return m_autoBackupEnabled; }
    void setAutoBackupEnabled(bool value);
    // The empty string means the default folder.
    QString autoBackupFolder() const { return m_autoBackupFolder; }
    void setAutoBackupFolder(const QString &value);
    qint64 autoBackupKeep() const { return m_autoBackupKeep; }
    void setAutoBackupKeep(qint64 value);
    QStringList excludedBundleIDs() const { return m_excludedBundleIDs; }
    void setExcludedBundleIDs(const QStringList &value);
    qint64 maxHistoryItems() const { return m_maxHistoryItems; }
    void setMaxHistoryItems(qint64 value);
    // 0 keeps items forever.
    qint64 retentionDays() const { return m_retentionDays; }
    void setRetentionDays(qint64 value);
    HotkeyCombo panelHotkey() const { return m_panelHotkey; }
    void setPanelHotkey(const HotkeyCombo &value);
    HotkeyCombo stackHotkey() const { return m_stackHotkey; }
    void setStackHotkey(const HotkeyCombo &value);

    // Not stored here: the autostart entry is the state. A failed toggle is logged; the
    // property then reads the real state, and launchAtLoginChanged is emitted either way.
    bool launchAtLogin() const;
    void setLaunchAtLogin(bool value);

    // Hands the resolved scheme to the appearance hook; does nothing before the application
    // object exists. Called by the appearanceMode setter and once at launch.
    void applyAppearance();

    // The 26 exported settings as the settings document of backups; none when writing fails.
    std::optional<QByteArray> exportJSON() const;
    // Applies what it can use of a settings document through the setters; skips the rest
    // (logging what it refuses for safety). Never fails.
    void importJSON(const QByteArray &document);

Q_SIGNALS:
    // The panel's layout must be redone ("mopsel.layoutChanged"): emitted by every set of
    // panelLayoutMode, compactCards and showPanelMascot.
    void layoutChanged();

    void debugModeChanged();
    void hasCompletedOnboardingChanged();
    void appLanguageChanged();
    void soundEffectsChanged();
    void hoverEffectsChanged();
    void panelLayoutModeChanged();
    void cardStyleChanged();
    void appearanceModeChanged();
    void compactCardsChanged();
    void interfaceAnimationsChanged();
    void showPanelMascotChanged();
    void emojiShownChanged();
    void pasteToClipboardOnlyChanged();
    void alwaysPlainTextChanged();
    void showDuringScreenSharingChanged();
    void generateLinkPreviewsChanged();
    void autoCheckForUpdatesChanged();
    void ignoreConfidentialChanged();
    void ignoreTransientChanged();
    void cleanTrackingParamsChanged();
    void autoBackupEnabledChanged();
    void autoBackupFolderChanged();
    void autoBackupKeepChanged();
    void excludedBundleIDsChanged();
    void maxHistoryItemsChanged();
    void retentionDaysChanged();
    void panelHotkeyChanged();
    void stackHotkeyChanged();
    void launchAtLoginChanged();

protected:
    // Turns the store's own write-back requests into writes on the file thread.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The clamps of loading, setting and importing.
    static qint64 clampedMaxHistoryItems(qint64 value); // <= 0 gives the default, at most 100000
    static qint64 clampedRetentionDays(qint64 value); // 0...100000
    static qint64 clampedAutoBackupKeep(qint64 value); // <= 0 gives 7, at most 1000
    // The scheme appearanceMode resolves to: "system" follows the desktop where readable,
    // else light.
    ColorScheme effectiveColorScheme() const;
    // Waits until the file holds every write made so far (the end of the run does it too).
    void waitForFile();

    void load();
    void write(const QString &key, const QVariant &value);
    // Asks for the file to be written once the GUI thread is back in its event loop.
    void requestFileWrite();
    void startFileWrite();
    void fileWriteFinished(int status);
    void pushAutomaticChecks();
    void importHotkeys(const QJsonObject &object);

    std::unique_ptr<QSettings> m_store;
    bool m_deferSync = false;
    // One thread, so that the writes of the file keep their order.
    QThreadPool m_fileWriter;
    bool m_fileWriteQueued = false;
    bool m_fileWriteRunning = false;
    bool m_fileWriteAgain = false;
    DebugFileLog *m_debugLog = nullptr;
    LoginItem *m_loginItem = nullptr;
    UpdaterHook *m_updater = nullptr;
    std::function<void(ColorScheme)> m_appearanceApplier;
    std::function<void()> m_screenSharingApplier;
    std::function<std::optional<bool>()> m_desktopSchemeReader;

    bool m_debugMode = false;
    bool m_hasCompletedOnboarding = false;
    QString m_appLanguage;
    bool m_soundEffects = true;
    bool m_hoverEffects = true;
    PanelLayoutMode m_panelLayoutMode = PanelLayoutMode::mopselWindow;
    CardStyle m_cardStyle = CardStyle::classic;
    AppearanceMode m_appearanceMode = AppearanceMode::system;
    bool m_compactCards = true;
    bool m_interfaceAnimations = true;
    bool m_showPanelMascot = true;
    bool m_emojiShown = false;
    bool m_pasteToClipboardOnly = false;
    bool m_alwaysPlainText = false;
    bool m_showDuringScreenSharing = true;
    bool m_generateLinkPreviews = true;
    bool m_autoCheckForUpdates = true;
    bool m_ignoreConfidential = true;
    bool m_ignoreTransient = true;
    bool m_cleanTrackingParams = true;
    bool m_autoBackupEnabled = false;
    QString m_autoBackupFolder;
    qint64 m_autoBackupKeep = 7;
    QStringList m_excludedBundleIDs;
    qint64 m_maxHistoryItems = defaultMaxHistoryItems;
    qint64 m_retentionDays = 0;
    HotkeyCombo m_panelHotkey;
    HotkeyCombo m_stackHotkey;
};

} // namespace mopsel
