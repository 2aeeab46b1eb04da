// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Settings/AppSettings.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "Core/Localization/L10n.h"
#include "Core/Settings/DesktopAppearance.h"
#include "Core/Settings/LoginItem.h"
#include "Core/Settings/SettingsJson.h"
#include "Core/Settings/UpdaterHook.h"
#include "Core/Support/DebugFileLog.h"
#include "Core/Support/FileKind.h"
#include "Core/Support/Logging.h"

using namespace Qt::StringLiterals;

namespace mopsel {

namespace {

namespace key {
// Keeps the program's settings as typed values in memory, backed by an INI file and exchangeable
// as JSON. load() fills the members once, at construction; after that a setter for a stored value
// changes the member, puts the value in the QSettings store, runs its side effect and signals a
// change. The store takes a value at once, while the file follows later on a single worker thread,
// and a few flags merge requests that come close together. importJSON() checks a document's values
// and passes them through the same setters, so clamping, side effects and signals apply there too.
// The reading helpers differ in how strictly they treat a value of the wrong form, which decides
// when a default takes over.
const QString debugMode = u"debugMode"_s;
const QString hasCompletedOnboarding = u"hasCompletedOnboarding"_s;
const QString appLanguage = u"appLanguage"_s;
const QString soundEffects = u"soundEffects"_s;
const QString hoverEffects = u"hoverEffects"_s;
const QString panelLayoutMode = u"panelLayoutMode"_s;
const QString cardStyle = u"cardStyle"_s;
const QString appearanceMode = u"appearanceMode"_s;
const QString compactCards = u"compactCards"_s;
const QString interfaceAnimations = u"interfaceAnimations"_s;
const QString showPanelMascot = u"showPanelMascot"_s;
const QString emojiShown = u"emojiShown"_s;
// An older name for emojiShown. It is read when emojiShown holds no usable value, and is never
// written here.
const QString showEmojiPane = u"showEmojiPane"_s;
const QString pasteToClipboardOnly = u"pasteToClipboardOnly"_s;
const QString alwaysPlainText = u"alwaysPlainText"_s;
const QString showDuringScreenSharing = u"showDuringScreenSharing"_s;
const QString generateLinkPreviews = u"generateLinkPreviews"_s;
const QString autoCheckForUpdates = u"autoCheckForUpdates"_s;
const QString ignoreConfidential = u"ignoreConfidential"_s;
const QString ignoreTransient = u"ignoreTransient"_s;
const QString excludedBundleIDs = u"excludedBundleIDs"_s;
const QString cleanTrackingParams = u"cleanTrackingParams"_s;
const QString maxHistoryItems = u"maxHistoryItems"_s;
const QString retentionDays = u"retentionDays"_s;
const QString panelHotkey = u"panelHotkey"_s;
const QString stackHotkey = u"stackHotkey"_s;
const QString autoBackupEnabled = u"autoBackupEnabled"_s;
const QString autoBackupFolder = u"autoBackupFolder"_s;
const QString autoBackupKeep = u"autoBackupKeep"_s;
} // namespace key

// INI has no types: a value read back from the file is a string, while a value set during this
// run keeps its type in QSettings' cache. Each reader accepts both forms of its own type only.

bool isNumberType(const QVariant &value)
{
    // Bool and QString are left out on purpose, as the callers handle those two forms separately.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// A Boolean: true or false, or the number 0 or 1.
std::optional<bool> strictBool(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (isNumberType(value)) {
        // 0 and 1 can be represented exactly as doubles, so comparing with == is sound for the
        // integer types too.
        const double number = value.toDouble();
        if (number == 0.0 || number == 1.0)
            return number == 1.0;
        // A number such as 2 is no Boolean here; looseBool reads it as true.
        return std::nullopt;
    }
    if (value.typeId() == QMetaType::QString) {
        // The match is exact: "True", "yes" or " 1" are not accepted.
        const QString text = value.toString();
        if (text == u"true" || text == u"1")
            return true;
        if (text == u"false" || text == u"0")
            return false;
    }
    // A missing key arrives as an invalid QVariant and ends here, which is how the caller's
    // default comes into play.
    return std::nullopt;
}

// Read as Boolean with a default: the stored Boolean, else the default.
bool boolWithDefault(const QSettings &store, const QString &name, bool fallback)
{
    // A stored but unusable value, such as 2 or "maybe", counts as missing and gives the default
    // as well.
    return strictBool(store.value(name)).value_or(fallback);
}

// The store's own Boolean reading: Booleans and numbers (non-zero is true); false otherwise.
bool looseBool(const QSettings &store, const QString &name)
{
    const QVariant value = store.value(name);
    // Tried first because it knows the words "true" and "false", which the numeric reading below
    // would turn into false.
    if (const std::optional<bool> strict = strictBool(value))
        return *strict;
    if (isNumberType(value))
        return value.toDouble() != 0.0;
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        // "2" gives true, while "0.0" and text that is not a number give false.
        const double number = value.toString().trimmed().toDouble(&ok);
        return ok && number != 0.0;
    }
    return false;
}

// Converting a double outside the integer's range is undefined in C++, so the limits are tested
// before the cast. Infinity and NaN give 0.
qint64 toInteger(double number)
{
    if (!std::isfinite(number))
        return 0;
    // The largest qint64 has no exact double: this literal rounds up to 2^63, one past the limit.
    // The test therefore needs >=, not >.
    if (number >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (number <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    // The cast drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<qint64>(number);
}

// The store's integer reading: a number (truncated) or a numeric string; 0 otherwise.
qint64 integerReading(const QSettings &store, const QString &name)
{
    const QVariant value = store.value(name);
    // Taken without a detour over double, which would lose digits above 2^53.
    if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int)
        return value.toLongLong();
    if (isNumberType(value))
        return toInteger(value.toDouble());
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        bool ok = false;
        // Whole numbers are tried first to keep all their digits. "2.9" and "1e3" fail here and
        // come out as 2 and 1000 by way of the double.
        const qint64 integer = text.toLongLong(&ok);
        if (ok)
            return integer;
        const double number = text.toDouble(&ok);
        if (ok)
            return toInteger(number);
    }
    // A missing key also gives 0. The clamping functions used in load() decide what 0 means for
    // each setting.
    return 0;
}

// Tells a missing key (nothing) from a stored empty text (an empty string), a difference load()
// relies on for the language.
std::optional<QString> storedString(const QSettings &store, const QString &name)
{
    const QVariant value = store.value(name);
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return std::nullopt;
}

// A list is written as comma-separated values; one element reads back as a plain string.
QStringList storedStringList(const QSettings &store, const QString &name)
{
    const QVariant value = store.value(name);
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList();
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        // An empty text means an empty list, not a list with one empty entry.
        return text.isEmpty() ? QStringList() : QStringList { text };
    }
    if (value.typeId() == QMetaType::QVariantList) {
        QStringList list;
        for (const QVariant &element : value.toList()) {
            // One element of another type discards the whole list instead of being skipped.
            if (element.typeId() != QMetaType::QString)
                return {};
            list.append(element.toString());
        }
        return list;
    }
    return {};
}

// The JSON forms accepted on import.
std::optional<bool> jsonBool(const QJsonValue &value)
{
    // Stricter than strictBool: the strings "true" and "1" are refused, since JSON has Booleans of
    // its own.
    if (value.isBool())
        return value.toBool();
    if (value.isDouble() && (value.toDouble() == 0.0 || value.toDouble() == 1.0))
        return value.toDouble() == 1.0;
    return std::nullopt;
}

std::optional<double> jsonInteger(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // 30 and 30.0 pass, 1.5 does not. The result stays a double so that each caller can bring it
    // into its own range.
    if (!std::isfinite(number) || std::trunc(number) != number)
        return std::nullopt;
    return number;
}

// Expects a finite number, which jsonInteger has made sure of. It returns a value for any such
// input, so callers may dereference the result: -5 gives 0 and 5000000000 gives 4294967295.
std::optional<quint32> clampedUInt32(double number)
{
    if (number < 0)
        return 0u;
    if (number > 4294967295.0)
        return 4294967295u;
    return static_cast<quint32>(number);
}

std::optional<HotkeyCombo> jsonHotkey(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    if (!object.contains(u"keyCode"_s) || !object.contains(u"modifiers"_s))
        return std::nullopt;
    // Each member of the object must be a whole number, extra ones included: a further "name": "x"
    // refuses the whole combination.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!jsonInteger(it.value()))
            return std::nullopt;
    }
    // The dereferences hold because both keys are known to be present and the loop has found each
    // value to be a whole number.
    return HotkeyCombo { *clampedUInt32(*jsonInteger(object.value(u"keyCode"_s))),
                         *clampedUInt32(*jsonInteger(object.value(u"modifiers"_s))) };
}

// A global hot key needs Ctrl, Alt or Super (stored as Command, Option or Control): a bare key
// would be grabbed from every application of the session.
bool isGloballySafe(const HotkeyCombo &combo)
{
    // One of the three bits is enough, and other bits neither help nor harm.
    return (combo.modifiers & (HotkeyCombo::command | HotkeyCombo::option | HotkeyCombo::control))
        != 0;
}

// A backup folder taken from a document must already exist and be the user's own.
bool isAcceptableBackupFolder(const QString &path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    const QFileInfo info(path);
    // Ownership is checked against the effective user, so another user's folder is refused even if
    // it can be written to.
    return info.exists() && info.isDir() && info.ownerId() == ::geteuid();
}

// The folder a settings document names for the automatic backups, as the setting stores it, or
// nothing when it is refused. "~/…" (the form a user writes, and the program's own expansion of
// it) is taken inside the home folder only.
std::optional<QString> importedBackupFolder(const QString &path)
{
    // An empty string is an accepted value and must not be confused with nothing, which means
    // refused.
    if (path.isEmpty())
        return QString();
    // Other paths are taken as they stand. "~bob/x" is not expanded and then fails the test for an
    // absolute path.
    if (path != u"~"_s && !path.startsWith(u"~/"_s))
        return isAcceptableBackupFolder(path) ? std::optional<QString>(path) : std::nullopt;
    // Links in the home path itself are resolved, so that it can be compared with the resolved
    // target below.
    const QString home = QDir(QDir::homePath()).canonicalPath();
    if (home.isEmpty())
        return std::nullopt;
    // mid(1) drops the "~": with the home folder /home/ann, "~/backup" becomes /home/ann/backup,
    // and "~/../x" folds to /home/x, which the test below refuses.
    const QString expanded = QDir::cleanPath(home + path.mid(1));
    // Links followed: "~/x" that leads elsewhere is elsewhere.
    const QString real = QFileInfo(expanded).canonicalFilePath();
    // The added slash keeps /home/annex from counting as inside /home/ann. A path that does not
    // exist resolves to an empty string and fails here.
    const bool inHome = real == home || real.startsWith(home + u'/');
    if (!inHome || !isAcceptableBackupFolder(expanded))
        return std::nullopt;
    // The expanded path is stored, not the resolved one, so a link within the home folder stays a
    // link in the setting.
    return expanded;
}

// False both without an application object and with a plain QCoreApplication, as neither has a
// palette or windows to change.
bool applicationExists()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

} // namespace

// These names stand in the settings file and in exported documents, so renaming one makes stored
// values unreadable. The views point at string literals and stay valid after the return.
QStringView toStorageString(PanelLayoutMode mode)
{
    return mode == PanelLayoutMode::classic ? u"classic" : u"mopselWindow";
}

QStringView toStorageString(CardStyle style)
{
    return style == CardStyle::index ? u"index" : u"classic";
}

QStringView toStorageString(AppearanceMode mode)
{
    // There is no default label, so a compiler can warn when a new enumerator is not handled.
    switch (mode) {
    case AppearanceMode::light:
        return u"light";
    case AppearanceMode::dark:
        return u"dark";
    case AppearanceMode::system:
        break;
    }
    return u"system";
}

// An unknown name gives nothing, so importJSON can leave the setting as it is. load() makes its
// own comparison and falls back to mopselWindow.
std::optional<PanelLayoutMode> panelLayoutModeFromStorage(QStringView raw)
{
    if (raw == u"classic")
        return PanelLayoutMode::classic;
    if (raw == u"mopselWindow")
        return PanelLayoutMode::mopselWindow;
    return std::nullopt;
}

std::optional<AppearanceMode> appearanceModeFromStorage(QStringView raw)
{
    if (raw == u"system")
        return AppearanceMode::system;
    if (raw == u"light")
        return AppearanceMode::light;
    if (raw == u"dark")
        return AppearanceMode::dark;
    return std::nullopt;
}

// Text for display in the current language; toStorageString gives the form that is stored.
QString label(AppearanceMode mode)
{
    switch (mode) {
    case AppearanceMode::light:
        return L10n::text({ .en = u"Light", .zh = u"淺色" });
    case AppearanceMode::dark:
        return L10n::text({ .en = u"Dark", .zh = u"深色" });
    case AppearanceMode::system:
        break;
    }
    return L10n::text({ .en = u"System", .zh = u"跟隨系統" });
}

// Takes over the store, which must not be null. The debug log and the login item are not owned,
// may be null, and are tested before use; if given, they must outlive this object.
AppSettings::AppSettings(std::unique_ptr<QSettings> store, DebugFileLog *debugLog,
                         LoginItem *loginItem, QObject *parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_debugLog(debugLog)
    , m_loginItem(loginItem)
    , m_panelHotkey(HotkeyCombo::defaultPanel())
    , m_stackHotkey(HotkeyCombo::defaultPasteStack())
{
    Q_ASSERT(m_store);
    // With one thread the file writes cannot overlap or overtake each other.
    m_fileWriter.setMaxThreadCount(1);
    m_fileWriter.setObjectName(u"mopsel-settings"_s);
    // Catches the store's own write requests, which eventFilter turns into writes on the file
    // thread.
    m_store->installEventFilter(this);
    load();
    // Last, so that a forced or stored debug mode logs from the start.
    if (m_debugLog)
        m_debugLog->setEnabled(m_debugMode);
}

AppSettings::~AppSettings()
{
    // The filter goes first, so that nothing new is started while the destructor waits. The wait
    // is needed because the worker holds a pointer to this object; a status still in the event
    // queue is dropped by Qt with the object.
    m_store->removeEventFilter(this);
    waitForFile();
}

// Blocks the calling thread until the worker is idle. It also covers values whose queued write has
// not started yet, since the store then writes them itself.
void AppSettings::waitForFile()
{
    m_fileWriter.waitForDone();
    // What the last write on the file thread did not see (nothing, mostly: then only a look at
    // the file's size and time).
    m_store->sync();
}

bool AppSettings::eventFilter(QObject *watched, QEvent *event)
{
    // QSettings writes its file from the event loop after a setValue() of its own: here that
    // becomes a write on the file thread.
    if (watched == m_store.get() && event->type() == QEvent::UpdateRequest) {
        requestFileWrite();
        // Returning true keeps the event from QSettings, which would otherwise write the file on
        // this thread.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// Merges requests: three setters called in one turn of the event loop lead to one write. A request
// during a write is remembered as a single further round, however many come in.
void AppSettings::requestFileWrite()
{
    // During an import the request is dropped, because the import asks again when it ends.
    if (m_deferSync || m_fileWriteQueued)
        return;
    if (m_fileWriteRunning) {
        m_fileWriteAgain = true;
        return;
    }
    // After the turn of the event loop that made the write, so that all of its keys go together.
    m_fileWriteQueued = true;
    // Queued, so it needs a running event loop. Without one the values stay in the store until
    // waitForFile().
    QMetaObject::invokeMethod(this, &AppSettings::startFileWrite, Qt::QueuedConnection);
}

void AppSettings::startFileWrite()
{
    // Cleared before the work starts, so that a change made from here on can ask for a write
    // again.
    m_fileWriteQueued = false;
    // Keeps to one write at a time; the running one starts the next round when it reports back.
    if (m_fileWriteRunning) {
        m_fileWriteAgain = true;
        return;
    }
    m_fileWriteRunning = true;
    // The worker reaches nothing of these settings: it posts its status to the callback made
    // here, through this object's event queue, and the destructor waits for it.
    auto finished = [this](int status) { fileWriteFinished(status); };
    // File name and format are read on this thread and copied into the task, so the worker never
    // touches m_store.
    m_fileWriter.start([context = static_cast<QObject *>(this), finished = std::move(finished),
                        path = m_store->fileName(), format = m_store->format()] {
        // Settings objects of one file share what is set on any of them, under a lock: this one
        // writes everything the store holds that the file does not, replacing the file whole.
        QSettings writer(path, format);
        writer.sync();
        // The status is taken after sync(), as that is the call that reaches the disk and sets it.
        const int status = writer.status();
        QMetaObject::invokeMethod(context, [finished, status] { finished(status); });
    });
}

void AppSettings::fileWriteFinished(int status)
{
    // Must come before startFileWrite() below, which would otherwise take the finished write for a
    // running one and just set the flag again.
    m_fileWriteRunning = false;
    // A failure changes no value in memory; it is logged, and a later change leads to a new
    // attempt.
    if (status != QSettings::NoError) {
        qCWarning(lcApp).noquote() << u"settings could not be written to "_s + m_store->fileName()
                + u"; they stay in effect until the program ends"_s;
    }
    // Something changed while the file was being written. The store's own sync waits for the last
    // round, so that it finds the file up to date.
    if (m_fileWriteAgain) {
        m_fileWriteAgain = false;
        startFileWrite();
        return;
    }
    // The store asks for a write only once until it has synced itself: after the file thread's
    // write that is only a look at the file. After a refused write the store tries again here
    // (failing as quickly) and so reports the failure in its status as it always did.
    m_store->sync();
}

namespace {

// The private folder of a stand-in settings file; it goes with the settings object.
class StandInFolder final : public QObject
{
public:
    StandInFolder(std::unique_ptr<QTemporaryDir> folder, QObject *parent)
        : QObject(parent)
        , m_folder(std::move(folder))
    {
    }

private:
    // Deletes the folder and its contents when destroyed. As a child of the QSettings object it
    // goes after that object has flushed its last values.
    std::unique_ptr<QTemporaryDir> m_folder;
};

} // namespace

// Opens the settings file after a look at what lies at its path. Anything that must not be opened
// is left untouched, and the run gets a temporary file in its place; the caller gets a usable
// store either way.
std::unique_ptr<QSettings> AppSettings::openStore(const QString &path)
{
    const FileKind::Found file = FileKind::at(path);
    const QString lockPath = path + u".lock"_s;
    // QSettings locks an INI file through a second file with this suffix and opens that too, so
    // both paths are checked beforehand.
    const FileKind::Found lock = FileKind::at(lockPath);
    if (FileKind::mayBeOpened(file) && FileKind::mayBeOpened(lock))
        return std::make_unique<QSettings>(path, QSettings::IniFormat);
    // If both are odd, the message names the settings file.
    const bool fileIsOdd = !FileKind::mayBeOpened(file);
    const QString found
        = (fileIsOdd ? u"the settings file "_s + path : u"the settings file's lock "_s + lockPath)
        + u" is "_s + FileKind::describe(fileIsOdd ? file : lock) + u", not a regular file"_s;
    auto folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + u"/mopsel-settings-XXXXXX"_s);
    if (!folder->isValid()) {
        // Nowhere to keep them: they live in memory, and every save fails.
        qCWarning(lcApp).noquote() << found
                + u": it is left alone, and this run starts from the default settings, which "
                  u"cannot be saved"_s;
        // A path that ends in a slash names a folder, so no file can be written there.
        return std::make_unique<QSettings>(QDir::tempPath() + u"/"_s, QSettings::IniFormat);
    }
    const QString standIn = folder->filePath(u"Mopsel.conf"_s);
    qCWarning(lcApp).noquote() << found
            + u": it is left alone, and this run starts from the default settings, kept in "_s
            + standIn + u" until it ends"_s;
    auto settings = std::make_unique<QSettings>(standIn, QSettings::IniFormat);
    // The plain new leaks nothing: the settings object becomes the parent and deletes it.
    new StandInFolder(std::move(folder), settings.get());
    return settings;
}

std::unique_ptr<QSettings> AppSettings::openDefaultStore()
{
    return openStore(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                     + u"/Mopsel/Mopsel.conf"_s);
}

// Writes straight to the members, so no key is stored and no change is signalled. Values out of
// range are corrected in memory, while the file keeps what it had until a setter runs.
void AppSettings::load()
{
    const QSettings &s = *m_store;
    m_soundEffects = boolWithDefault(s, key::soundEffects, true);
    m_hoverEffects = boolWithDefault(s, key::hoverEffects, true);
    // Any text other than "classic", and a missing key too, gives mopselWindow.
    m_panelLayoutMode = storedString(s, key::panelLayoutMode) == u"classic"
        ? PanelLayoutMode::classic
        : PanelLayoutMode::mopselWindow;
    m_cardStyle
        = storedString(s, key::cardStyle) == u"index" ? CardStyle::index : CardStyle::classic;
    // A missing key becomes an empty text, which is no known mode, so it ends at system just as an
    // unknown name does.
    m_appearanceMode
        = appearanceModeFromStorage(storedString(s, key::appearanceMode).value_or(QString()))
              .value_or(AppearanceMode::system);
    m_compactCards = boolWithDefault(s, key::compactCards, true);
    m_interfaceAnimations = boolWithDefault(s, key::interfaceAnimations, true);
    m_showPanelMascot = boolWithDefault(s, key::showPanelMascot, true);
    // The new key decides, then the older one, then false. A stored false under the new key is a
    // value and stops the chain.
    m_emojiShown = strictBool(s.value(key::emojiShown))
                       .value_or(strictBool(s.value(key::showEmojiPane)).value_or(false));
    const std::optional<QString> language = storedString(s, key::appLanguage);
    m_appLanguage = language.value_or(u"en"_s);
    // Without a stored language the member says "en", but L10n is told that nothing was chosen.
    L10n::setStoredLanguage(language ? L10n::languageFromStorage(*language) : std::nullopt);
    // Settings read with looseBool are false when missing; those with another default need
    // boolWithDefault.
    m_pasteToClipboardOnly = looseBool(s, key::pasteToClipboardOnly);
    m_alwaysPlainText = looseBool(s, key::alwaysPlainText);
    m_showDuringScreenSharing = boolWithDefault(s, key::showDuringScreenSharing, true);
    m_generateLinkPreviews = boolWithDefault(s, key::generateLinkPreviews, true);
    m_autoCheckForUpdates = boolWithDefault(s, key::autoCheckForUpdates, true);
    m_ignoreConfidential = boolWithDefault(s, key::ignoreConfidential, true);
    m_ignoreTransient = boolWithDefault(s, key::ignoreTransient, true);
    m_excludedBundleIDs = storedStringList(s, key::excludedBundleIDs);
    m_cleanTrackingParams = boolWithDefault(s, key::cleanTrackingParams, true);
    // A missing or unreadable number arrives as 0, which here becomes the default count.
    m_maxHistoryItems = clampedMaxHistoryItems(integerReading(s, key::maxHistoryItems));
    // Here 0 is a valid value and stays 0.
    m_retentionDays = clampedRetentionDays(integerReading(s, key::retentionDays));
    m_panelHotkey = HotkeyCombo::load(s, key::panelHotkey).value_or(HotkeyCombo::defaultPanel());
    m_stackHotkey
        = HotkeyCombo::load(s, key::stackHotkey).value_or(HotkeyCombo::defaultPasteStack());
    m_autoBackupEnabled = looseBool(s, key::autoBackupEnabled);
    m_autoBackupFolder = storedString(s, key::autoBackupFolder).value_or(QString());
    m_autoBackupKeep = clampedAutoBackupKeep(integerReading(s, key::autoBackupKeep));
    m_hasCompletedOnboarding = looseBool(s, key::hasCompletedOnboarding);
    // The environment forces debug mode without touching the stored key.
    m_debugMode = qgetenv("MOPSEL_DEBUG") == "1" ? true : looseBool(s, key::debugMode);
}

// The value can be read back from the store as soon as this returns; only the file lags behind.
// The store's own request for the same change ends up in the same queued write.
void AppSettings::write(const QString &name, const QVariant &value)
{
    m_store->setValue(name, value);
    requestFileWrite();
}

// 0 and negative values mean the default, not an empty history; 250000 is cut to 100000.
qint64 AppSettings::clampedMaxHistoryItems(qint64 value)
{
    return value <= 0 ? defaultMaxHistoryItems : std::min<qint64>(value, 100000);
}

// Unlike the other two limits this one keeps 0 as a setting of its own; -5 becomes 0.
qint64 AppSettings::clampedRetentionDays(qint64 value)
{
    return std::clamp<qint64>(value, 0, 100000);
}

// 0 and negative values give 7, so at least one backup is kept whatever is passed in.
qint64 AppSettings::clampedAutoBackupKeep(qint64 value)
{
    return value <= 0 ? 7 : std::min<qint64>(value, 1000);
}

// Every setter: store, write the key, run the side effect, then tell observers when the value
// changed. An unchanged value is still written and its side effect still runs.
#define MOPSEL_BOOL_SETTER(name, setter, effect)                                                   \
    void AppSettings::setter(bool value)                                                           \
    {                                                                                              \
        const bool changed = std::exchange(m_##name, value) != value;                              \
        write(key::name, value);                                                                   \
        effect;                                                                                    \
        if (changed)                                                                               \
            Q_EMIT name##Changed();                                                                \
    }

// The first argument builds the member, the key and the signal, so those three must share one
// name. The third is the side effect, with (void)0 for none; it may use value and runs before the
// signal. Switching compactCards from true to false stores it, emits layoutChanged and then
// compactCardsChanged.
MOPSEL_BOOL_SETTER(hasCompletedOnboarding, setHasCompletedOnboarding, (void)0)
MOPSEL_BOOL_SETTER(soundEffects, setSoundEffects, (void)0)
MOPSEL_BOOL_SETTER(hoverEffects, setHoverEffects, (void)0)
MOPSEL_BOOL_SETTER(compactCards, setCompactCards, Q_EMIT layoutChanged())
MOPSEL_BOOL_SETTER(interfaceAnimations, setInterfaceAnimations, (void)0)
MOPSEL_BOOL_SETTER(showPanelMascot, setShowPanelMascot, Q_EMIT layoutChanged())
MOPSEL_BOOL_SETTER(emojiShown, setEmojiShown, (void)0)
MOPSEL_BOOL_SETTER(pasteToClipboardOnly, setPasteToClipboardOnly, (void)0)
MOPSEL_BOOL_SETTER(alwaysPlainText, setAlwaysPlainText, (void)0)
MOPSEL_BOOL_SETTER(showDuringScreenSharing, setShowDuringScreenSharing,
                   if (m_screenSharingApplier) m_screenSharingApplier())
MOPSEL_BOOL_SETTER(generateLinkPreviews, setGenerateLinkPreviews, (void)0)
MOPSEL_BOOL_SETTER(autoCheckForUpdates, setAutoCheckForUpdates, pushAutomaticChecks())
MOPSEL_BOOL_SETTER(ignoreConfidential, setIgnoreConfidential, (void)0)
MOPSEL_BOOL_SETTER(ignoreTransient, setIgnoreTransient, (void)0)
MOPSEL_BOOL_SETTER(cleanTrackingParams, setCleanTrackingParams, (void)0)
MOPSEL_BOOL_SETTER(autoBackupEnabled, setAutoBackupEnabled, (void)0)
MOPSEL_BOOL_SETTER(debugMode, setDebugMode, if (m_debugLog) m_debugLog->setEnabled(value))

#undef MOPSEL_BOOL_SETTER

void AppSettings::setAppLanguage(const QString &value)
{
    // std::exchange stores the new value and returns the old one, so the comparison sees both. The
    // text is not checked here; importJSON does that before it calls.
    const bool changed = std::exchange(m_appLanguage, value) != value;
    write(key::appLanguage, value);
    // Comes before the signal, so that observers who fetch their texts again get them in the new
    // language.
    L10n::setStoredLanguage(L10n::languageFromStorage(value));
    if (changed)
        Q_EMIT appLanguageChanged();
}

void AppSettings::setPanelLayoutMode(PanelLayoutMode value)
{
    const bool changed = std::exchange(m_panelLayoutMode, value) != value;
    write(key::panelLayoutMode, toStorageString(value).toString());
    // Sent even when the mode is the same, and ahead of the signal for the mode itself.
    Q_EMIT layoutChanged();
    if (changed)
        Q_EMIT panelLayoutModeChanged();
}

void AppSettings::setCardStyle(CardStyle value)
{
    const bool changed = std::exchange(m_cardStyle, value) != value;
    write(key::cardStyle, toStorageString(value).toString());
    if (changed)
        Q_EMIT cardStyleChanged();
}

void AppSettings::setAppearanceMode(AppearanceMode value)
{
    const bool changed = std::exchange(m_appearanceMode, value) != value;
    write(key::appearanceMode, toStorageString(value).toString());
    // The colours are applied before the signal, so observers find the new scheme in place.
    applyAppearance();
    if (changed)
        Q_EMIT appearanceModeChanged();
}

// Takes the path as given; the checks on owner and place are made for imported documents alone.
void AppSettings::setAutoBackupFolder(const QString &value)
{
    const bool changed = std::exchange(m_autoBackupFolder, value) != value;
    write(key::autoBackupFolder, value);
    if (changed)
        Q_EMIT autoBackupFolderChanged();
}

void AppSettings::setAutoBackupKeep(qint64 value)
{
    // Clamped before the comparison, so that member, store and signal agree: passing 0 while the
    // value is 7 signals nothing.
    value = clampedAutoBackupKeep(value);
    const bool changed = std::exchange(m_autoBackupKeep, value) != value;
    write(key::autoBackupKeep, value);
    if (changed)
        Q_EMIT autoBackupKeepChanged();
}

void AppSettings::setExcludedBundleIDs(const QStringList &value)
{
    // The order counts: the same entries in another order are a change.
    const bool changed = std::exchange(m_excludedBundleIDs, value) != value;
    write(key::excludedBundleIDs, value);
    if (changed)
        Q_EMIT excludedBundleIDsChanged();
}

void AppSettings::setMaxHistoryItems(qint64 value)
{
    value = clampedMaxHistoryItems(value);
    const bool changed = std::exchange(m_maxHistoryItems, value) != value;
    write(key::maxHistoryItems, value);
    if (changed)
        Q_EMIT maxHistoryItemsChanged();
}

void AppSettings::setRetentionDays(qint64 value)
{
    // A negative number is stored as 0, never as passed in.
    value = clampedRetentionDays(value);
    const bool changed = std::exchange(m_retentionDays, value) != value;
    write(key::retentionDays, value);
    if (changed)
        Q_EMIT retentionDaysChanged();
}

void AppSettings::setPanelHotkey(const HotkeyCombo &value)
{
    const bool changed = std::exchange(m_panelHotkey, value) != value;
    // The combination writes its own keys to the store and bypasses write(), so the file write has
    // to be requested separately.
    value.save(*m_store, key::panelHotkey);
    requestFileWrite();
    if (changed)
        Q_EMIT panelHotkeyChanged();
}

// Does not compare with the panel's hot key; importHotkeys makes that check for imported values.
void AppSettings::setStackHotkey(const HotkeyCombo &value)
{
    const bool changed = std::exchange(m_stackHotkey, value) != value;
    value.save(*m_store, key::stackHotkey);
    requestFileWrite();
    if (changed)
        Q_EMIT stackHotkeyChanged();
}

// Not kept as a setting: the login item is asked on each call, and without one the answer is
// false.
bool AppSettings::launchAtLogin() const
{
    return m_loginItem && m_loginItem->isEnabled();
}

// On failure the error is logged and the signal is still sent, so a switch in the interface
// returns to the state that really holds.
void AppSettings::setLaunchAtLogin(bool value)
{
    if (!m_loginItem) {
        qCCritical(lcUi).noquote()
            << u"launch at login toggle failed: no autostart entry available"_s;
    } else if (const Result<void, QString> result = m_loginItem->setEnabled(value); !result) {
        qCCritical(lcUi).noquote() << u"launch at login toggle failed: "_s + result.error();
    }
    // Either way, observers read the real state again.
    Q_EMIT launchAtLoginChanged();
}

void AppSettings::setUpdater(UpdaterHook *updater)
{
    m_updater = updater;
    // load() has already run by now, so the new updater has to be told the stored choice at once.
    pushAutomaticChecks();
}

void AppSettings::pushAutomaticChecks()
{
    // When the updater is missing or unavailable the choice is still stored; it is passed on at
    // the next call of setUpdater or setAutoCheckForUpdates.
    if (m_updater && m_updater->isAvailable())
        m_updater->setAutomaticallyChecksForUpdates(m_autoCheckForUpdates);
}

// Only stores the function. Call applyAppearance() afterwards for the current mode to take effect.
void AppSettings::setAppearanceApplier(std::function<void(ColorScheme)> applier)
{
    m_appearanceApplier = std::move(applier);
}

// Called by setShowDuringScreenSharing after the member has changed. It gets no argument and must
// read the setting itself.
void AppSettings::setScreenSharingApplier(std::function<void()> applier)
{
    m_screenSharingApplier = std::move(applier);
}

// Replaces the reading of the desktop's preference in effectiveColorScheme. The reader returns
// true for dark and nothing when there is no preference.
void AppSettings::setDesktopSchemeReader(std::function<std::optional<bool>()> reader)
{
    m_desktopSchemeReader = std::move(reader);
}

ColorScheme AppSettings::effectiveColorScheme() const
{
    switch (m_appearanceMode) {
    case AppearanceMode::light:
        return ColorScheme::light;
    case AppearanceMode::dark:
        return ColorScheme::dark;
    case AppearanceMode::system:
        break;
    }
    // Asked afresh on each call and not kept, so a change on the desktop shows at the next call.
    const std::optional<bool> dark = m_desktopSchemeReader
        ? m_desktopSchemeReader()
        : DesktopAppearance::prefersDark(DesktopAppearance::read());
    // An unknown preference counts as light.
    return dark.value_or(false) ? ColorScheme::dark : ColorScheme::light;
}

// Does nothing before an applier is set or outside a graphical program, so setAppearanceMode can
// be used in both cases.
void AppSettings::applyAppearance()
{
    if (!applicationExists() || !m_appearanceApplier)
        return;
    m_appearanceApplier(effectiveColorScheme());
}

// Exports the values in memory, which are already clamped. Debug mode, the finished onboarding and
// launch at login are left out, and importJSON does not read them either.
std::optional<QByteArray> AppSettings::exportJSON() const
{
    // A double holds any 32-bit number exactly, so the codes survive the trip through JSON.
    const auto hotkey = [](const HotkeyCombo &combo) {
        return QJsonObject { { u"keyCode"_s, static_cast<double>(combo.keyCode) },
                             { u"modifiers"_s, static_cast<double>(combo.modifiers) } };
    };
    const QJsonObject document {
        { key::alwaysPlainText, m_alwaysPlainText },
        { key::appLanguage, m_appLanguage },
        { key::appearanceMode, toStorageString(m_appearanceMode).toString() },
        { key::autoBackupEnabled, m_autoBackupEnabled },
        { key::autoBackupFolder, m_autoBackupFolder },
        { key::autoBackupKeep, static_cast<double>(m_autoBackupKeep) },
        { key::autoCheckForUpdates, m_autoCheckForUpdates },
        { key::cardStyle, toStorageString(m_cardStyle).toString() },
        { key::cleanTrackingParams, m_cleanTrackingParams },
        { key::compactCards, m_compactCards },
        { key::emojiShown, m_emojiShown },
        { key::excludedBundleIDs, QJsonArray::fromStringList(m_excludedBundleIDs) },
        { key::generateLinkPreviews, m_generateLinkPreviews },
        { key::hoverEffects, m_hoverEffects },
        { key::ignoreConfidential, m_ignoreConfidential },
        { key::ignoreTransient, m_ignoreTransient },
        { key::interfaceAnimations, m_interfaceAnimations },
        { key::maxHistoryItems, static_cast<double>(m_maxHistoryItems) },
        { key::panelHotkey, hotkey(m_panelHotkey) },
        { key::panelLayoutMode, toStorageString(m_panelLayoutMode).toString() },
        { key::pasteToClipboardOnly, m_pasteToClipboardOnly },
        { key::retentionDays, static_cast<double>(m_retentionDays) },
        { key::showDuringScreenSharing, m_showDuringScreenSharing },
        { key::showPanelMascot, m_showPanelMascot },
        { key::soundEffects, m_soundEffects },
        { key::stackHotkey, hotkey(m_stackHotkey) },
    };
    QByteArray bytes = SettingsJson::write(document);
    // No bytes means that writing failed; a document always has at least its braces.
    if (bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

// Applies what it recognises and leaves the rest alone: a missing key or a value of the wrong type
// keeps the present setting. Input that is not a JSON object is dropped before anything changes,
// but there is no way back from values already applied.
void AppSettings::importJSON(const QByteArray &bytes)
{
    QJsonParseError error {};
    const QJsonDocument parsed = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !parsed.isObject())
        return;
    const QJsonObject document = parsed.object();
    // One write to disk for the whole document; every value is in the store at once all the same.
    m_deferSync = true;
    // Runs on any way out of the function, so the deferral cannot stay switched on and block later
    // writes.
    const auto syncAtEnd = qScopeGuard([this] {
        m_deferSync = false;
        requestFileWrite();
    });

    const auto applyBool = [&](const QString &name, void (AppSettings::*setter)(bool)) {
        // A missing name gives an undefined value, which jsonBool refuses, so the setter is not
        // called at all.
        if (const std::optional<bool> value = jsonBool(document.value(name)))
            (this->*setter)(*value);
    };
    const auto applyInteger = [&](const QString &name, void (AppSettings::*setter)(qint64)) {
        // 1.5 is ignored, while 1e300 is a whole number: toInteger brings it to the largest
        // qint64, and the setter then cuts it to its own limit.
        if (const std::optional<double> value = jsonInteger(document.value(name)))
            (this->*setter)(toInteger(*value)); // the setter clamps
    };

    // Checked first because setAppLanguage stores any text it is given.
    if (const QJsonValue language = document.value(key::appLanguage);
        language.isString() && L10n::languageFromStorage(language.toString())) {
        setAppLanguage(language.toString());
    }
    applyBool(key::soundEffects, &AppSettings::setSoundEffects);
    applyBool(key::hoverEffects, &AppSettings::setHoverEffects);
    // An unknown name leaves the layout as it is.
    if (const QJsonValue layout = document.value(key::panelLayoutMode); layout.isString()) {
        if (const std::optional<PanelLayoutMode> mode
            = panelLayoutModeFromStorage(layout.toString()))
            setPanelLayoutMode(*mode);
    }
    // Other than for the layout, any string that is not "index" selects classic.
    if (const QJsonValue style = document.value(key::cardStyle); style.isString())
        setCardStyle(style.toString() == u"index" ? CardStyle::index : CardStyle::classic);
    if (const QJsonValue appearance = document.value(key::appearanceMode); appearance.isString()) {
        if (const std::optional<AppearanceMode> mode
            = appearanceModeFromStorage(appearance.toString()))
            setAppearanceMode(*mode);
    }
    applyBool(key::compactCards, &AppSettings::setCompactCards);
    applyBool(key::interfaceAnimations, &AppSettings::setInterfaceAnimations);
    applyBool(key::showPanelMascot, &AppSettings::setShowPanelMascot);
    // The older name counts only when the new one is missing or no Boolean, the same precedence as
    // in load().
    if (const std::optional<bool> shown = jsonBool(document.value(key::emojiShown)))
        setEmojiShown(*shown);
    else if (const std::optional<bool> older = jsonBool(document.value(key::showEmojiPane)))
        setEmojiShown(*older);
    applyBool(key::pasteToClipboardOnly, &AppSettings::setPasteToClipboardOnly);
    applyBool(key::alwaysPlainText, &AppSettings::setAlwaysPlainText);
    applyBool(key::showDuringScreenSharing, &AppSettings::setShowDuringScreenSharing);
    applyBool(key::generateLinkPreviews, &AppSettings::setGenerateLinkPreviews);
    applyBool(key::autoCheckForUpdates, &AppSettings::setAutoCheckForUpdates);
    applyBool(key::ignoreConfidential, &AppSettings::setIgnoreConfidential);
    applyBool(key::ignoreTransient, &AppSettings::setIgnoreTransient);
    applyBool(key::cleanTrackingParams, &AppSettings::setCleanTrackingParams);
    if (const QJsonValue excluded = document.value(key::excludedBundleIDs); excluded.isArray()) {
        const QJsonArray array = excluded.toArray();
        // One entry that is not a string refuses the whole list. An empty array passes the test
        // and clears the exclusions.
        const bool allStrings = std::all_of(array.begin(), array.end(),
                                            [](const QJsonValue &v) { return v.isString(); });
        if (allStrings) {
            QStringList list;
            for (const QJsonValue &element : array)
                list.append(element.toString());
            setExcludedBundleIDs(list);
        }
    }
    applyInteger(key::maxHistoryItems, &AppSettings::setMaxHistoryItems);
    applyInteger(key::retentionDays, &AppSettings::setRetentionDays);
    applyBool(key::autoBackupEnabled, &AppSettings::setAutoBackupEnabled);
    if (const QJsonValue folder = document.value(key::autoBackupFolder); folder.isString()) {
        // Empty is the default folder inside the data folder, as in a fresh settings file.
        if (const std::optional<QString> wanted = importedBackupFolder(folder.toString()))
            setAutoBackupFolder(*wanted);
        else
            qCWarning(lcBackup).noquote()
                << u"settings import: autoBackupFolder kept; the document's folder is not an "
                   u"existing folder of this user (a \"~/\" path must stay in the home folder)"_s;
    }
    applyInteger(key::autoBackupKeep, &AppSettings::setAutoBackupKeep);
    // The two hot keys are handled together, because whether one is acceptable depends on the
    // other.
    importHotkeys(document);
}

// Refuses each combination on its own for lack of a modifier, then both together if they would
// collide. A setter is called only after the checks are done, so a refused pair leaves both
// present keys in place.
void AppSettings::importHotkeys(const QJsonObject &document)
{
    std::optional<HotkeyCombo> panel = jsonHotkey(document.value(key::panelHotkey));
    std::optional<HotkeyCombo> stack = jsonHotkey(document.value(key::stackHotkey));
    if (!panel && !stack)
        return;
    if (panel && !isGloballySafe(*panel)) {
        qCWarning(lcHotkey).noquote() << u"settings import: panelHotkey refused, it holds none of "
                                         u"Ctrl, Alt or Super ("_s
                + panel->displayString() + u")"_s;
        // Only this one is dropped; a valid stack hot key in the same document can still be
        // applied.
        panel.reset();
    }
    if (stack && !isGloballySafe(*stack)) {
        qCWarning(lcHotkey).noquote() << u"settings import: stackHotkey refused, it holds none of "
                                         u"Ctrl, Alt or Super ("_s
                + stack->displayString() + u")"_s;
        stack.reset();
    }
    if (panel || stack) {
        // Compares the pair as it would be after the import, with the present key standing in for
        // one not given. A document that swaps the two keys passes, while one that gives the panel
        // the stack's present key and names no new one for the stack is refused.
        if (panel.value_or(m_panelHotkey) == stack.value_or(m_stackHotkey)) {
            qCWarning(lcHotkey).noquote()
                << u"settings import: hot keys refused, the panel and the paste stack would share "_s
                    + panel.value_or(m_panelHotkey).displayString();
            return;
        }
    }
    if (panel)
        setPanelHotkey(*panel);
    if (stack)
        setStackHotkey(*stack);
}

} // namespace mopsel
