// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/X11/DesktopEntryIndex.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QSet>

namespace mopsel {

namespace {

// Reads the .desktop files below a list of folders into memory and answers lookups by window class
// or by desktop-file id. scan() fills m_entries and hands the folders to watchFolders(); a change
// there only sets m_isStale, and the next public lookup scans again before it searches. resolve()
// searches with find() and keeps its answers in m_resolved, while the lookups by id use
// findById(). Both return pointers into m_entries, which must not be kept across a scan.
constexpr qint64 MaxEntryFileSize = 512 * 1024;

// What parseEntry() takes from one file. With these defaults a file without a Type line is no
// application, so scan() drops it.
struct ParsedEntry
{
    bool isApplication = false;
    bool hidden = false;
    QString name;
    QString localizedName;
    int localizedRank = 0; // 2: Name[lang_COUNTRY], 1: Name[lang]
    QHash<QString, QString> namesByLocale;
    QString startupWMClass;
    QString icon;
};

// Reads the keys Mopsel needs from the [Desktop Entry] group.
ParsedEntry parseEntry(const QByteArray &bytes, const QString &localeName)
{
    ParsedEntry entry;
    const QString language = localeName.section(u'_', 0, 0);
    bool inMainGroup = false;
    for (const QByteArray &rawLine : bytes.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        // Other groups, such as the desktop actions, carry Name and Icon keys of their own, which
        // would overwrite the application's.
        if (!inMainGroup)
            continue;
        // Splits at the first "=", so a value may contain further ones; a line without "=" or with
        // nothing before it is skipped.
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("Type"))
            entry.isApplication = value == QLatin1String("Application");
        else if (key == QLatin1String("Hidden"))
            entry.hidden = value == QLatin1String("true");
        else if (key == QLatin1String("Name"))
            entry.name = value;
        else if (key == QLatin1String("StartupWMClass"))
            entry.startupWMClass = value;
        else if (key == QLatin1String("Icon"))
            entry.icon = value;
        else if (key.startsWith(QLatin1String("Name["))) {
            // Cuts off "Name[" and the closing bracket: "Name[zh_TW]" has 11 characters, so mid(5,
            // 5) gives "zh_TW".
            const QString locale = key.mid(5, key.size() - 6);
            entry.namesByLocale.insert(locale, value);
            // The better match wins in whatever order the lines come. For de_AT, Name[de] ranks 1
            // and a later Name[de_AT] replaces it with 2; the other way round, Name[de] no longer
            // gets in. Other locales rank 0 and are kept only in namesByLocale.
            const int rank = locale == localeName ? 2 : (locale == language ? 1 : 0);
            if (rank > entry.localizedRank) {
                entry.localizedRank = rank;
                entry.localizedName = value;
            }
        }
    }
    return entry;
}

// An empty name matches nothing, not even another empty one; otherwise each entry without
// StartupWMClass would match a window that reports an empty class or instance.
bool sameName(const QString &a, const QString &b)
{
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

DesktopEntryIndex::DesktopEntryIndex(QStringList applicationDirs)
    : m_dirs(std::move(applicationDirs))
{
    // Only marks the index, so a burst of changes during an install costs one scan at the next
    // lookup, not one for each signal.
    QObject::connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_watcher,
                     [this] { m_isStale = true; });
}

QStringList DesktopEntryIndex::defaultApplicationDirs()
{
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty())
        home = QDir::homePath() + QLatin1String("/.local/share");
    QString system = qEnvironmentVariable("XDG_DATA_DIRS");
    if (system.isEmpty())
        system = QStringLiteral("/usr/local/share:/usr/share");
    // The user's own folder comes first because scan() lets the first folder that has an id win.
    QStringList dirs { home + QLatin1String("/applications") };
    for (const QString &dir : system.split(u':', Qt::SkipEmptyParts))
        dirs.append(dir + QLatin1String("/applications"));
    return dirs;
}

void DesktopEntryIndex::scan()
{
    // The cached answers go together with the entries, since a new or removed entry can change
    // what a window class resolves to.
    m_entries.clear();
    m_resolved.clear();
    m_isStale = false;
    ++m_scanCount;
    const QString localeName = QLocale().name();
    QSet<QString> seen;
    QStringList folders;
    for (const QString &dirPath : std::as_const(m_dirs)) {
        const QDir dir(dirPath);
        folders.append(dirPath);
        // The subfolders are collected too because a watch on a folder does not report changes
        // inside the folders below it.
        QDirIterator sub(dirPath, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (sub.hasNext())
            folders.append(sub.next());
        QDirIterator it(dirPath, { QStringLiteral("*.desktop") }, QDir::Files | QDir::Readable,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The desktop-file id: the path below the folder with "/" as "-", without ".desktop".
            QString id = dir.relativeFilePath(path);
            // Takes off the 8 characters of ".desktop"; "kde/foo.desktop" becomes "kde-foo".
            id.chop(8);
            id.replace(u'/', u'-');
            if (seen.contains(id))
                continue; // an earlier folder overrides this one
            // The id is taken before the file is checked, so a hidden, oversized or unreadable
            // entry in an earlier folder still masks the same id in later ones. That is how a
            // user's Hidden=true removes a system entry.
            seen.insert(id);
            QFile file(path);
            if (file.size() > MaxEntryFileSize || !file.open(QIODevice::ReadOnly))
                continue;
            const ParsedEntry parsed = parseEntry(file.readAll(), localeName);
            if (!parsed.isApplication || parsed.hidden)
                continue;
            m_entries.append(
                { id, parsed.localizedName.isEmpty() ? parsed.name : parsed.localizedName,
                  parsed.startupWMClass, parsed.icon, parsed.name, parsed.namesByLocale });
        }
    }
    watchFolders(folders);
}

void DesktopEntryIndex::watchFolders(const QStringList &folders)
{
    QStringList watched;
    for (const QString &folder : folders) {
        QDir dir(folder);
        // A folder made later (the first user install) shows as a change of its parent.
        while (!dir.exists() && dir.cdUp()) { }
        if (dir.exists() && !watched.contains(dir.absolutePath()))
            watched.append(dir.absolutePath());
    }
    // Only the difference is applied, so folders that stay watched keep their watch without a gap.
    const QStringList current = m_watcher.directories();
    for (const QString &path : current) {
        if (!watched.contains(path))
            m_watcher.removePath(path);
    }
    for (const QString &path : std::as_const(watched)) {
        if (!current.contains(path))
            m_watcher.addPath(path);
    }
}

// Each pass goes through all entries before the next, weaker rule is tried. Within a pass the
// order of the entries decides: an earlier entry that matches the instance beats a later one that
// matches the class.
const DesktopEntryIndex::Entry *DesktopEntryIndex::find(const QString &instance,
                                                        const QString &windowClass) const
{
    // The entry's own statement wins, then an id equal to the class, then an id whose last
    // reverse-domain part equals it ("org.kde.kate" for "kate").
    for (const Entry &entry : m_entries) {
        if (sameName(entry.startupWMClass, windowClass) || sameName(entry.startupWMClass, instance))
            return &entry;
    }
    for (const Entry &entry : m_entries) {
        if (sameName(entry.id, windowClass) || sameName(entry.id, instance))
            return &entry;
    }
    for (const Entry &entry : m_entries) {
        const QString last = entry.id.section(u'.', -1);
        if (entry.id.contains(u'.') && (sameName(last, windowClass) || sameName(last, instance)))
            return &entry;
    }
    return nullptr;
}

// Compares exactly, case included, unlike find(): the ids asked for here are desktop-file ids, not
// names reported by windows.
const DesktopEntryIndex::Entry *DesktopEntryIndex::findById(const QString &desktopId) const
{
    for (const Entry &entry : m_entries) {
        if (entry.id == desktopId)
            return &entry;
    }
    return nullptr;
}

std::optional<QString> DesktopEntryIndex::iconName(const QString &desktopId)
{
    // The folders are read again only once they changed, as for resolve().
    if (m_isStale)
        scan();
    const Entry *entry = findById(desktopId);
    if (!entry)
        return std::nullopt;
    return entry->icon;
}

AppIdentity DesktopEntryIndex::resolve(const QString &instance, const QString &windowClass)
{
    // The line break keeps the two parts apart: without it, ("ab", "c") and ("a", "bc") would
    // share one key.
    const QString key = instance + u'\n' + windowClass;
    // Has to come before the cache is asked, as scan() is what empties it of outdated answers.
    if (m_isStale)
        scan();
    if (auto it = m_resolved.constFind(key); it != m_resolved.cend())
        return *it;
    AppIdentity identity;
    if (const Entry *entry = find(instance, windowClass)) {
        identity.identifier = entry->id;
        identity.name = entry->name.isEmpty() ? windowClass : entry->name;
    } else {
        // Without an entry the class serves as both identifier and name, or the instance when the
        // class is empty.
        identity.identifier = windowClass.isEmpty() ? instance : windowClass;
        identity.name = identity.identifier;
    }
    m_resolved.insert(key, identity);
    return identity;
}

} // namespace mopsel

namespace mopsel {

std::optional<QString> DesktopEntryIndex::applicationName(const QString &desktopId,
                                                          const QStringList &nameLocales)
{
    if (m_isStale)
        scan();
    const Entry *entry = findById(desktopId);
    if (!entry)
        return std::nullopt;
    return nameIn(*entry, nameLocales);
}

// An identity that resolve() built from a bare window class usually finds no entry here and keeps
// the name it came with.
QString DesktopEntryIndex::nameFor(const AppIdentity &identity, const QStringList &nameLocales)
{
    if (m_isStale)
        scan();
    if (const Entry *entry = findById(identity.identifier)) {
        const QString name = nameIn(*entry, nameLocales);
        if (!name.isEmpty())
            return name;
    }
    return identity.name;
}

// Locales must match exactly: "zh_TW" does not fall back to Name[zh], so a caller that wants this
// lists "zh" as well. After the list comes the plain Name, and the name scan() chose for the
// program's locale only when there is no plain one.
QString DesktopEntryIndex::nameIn(const Entry &entry, const QStringList &nameLocales)
{
    for (const QString &locale : nameLocales) {
        if (const QString name = entry.namesByLocale.value(locale); !name.isEmpty())
            return name;
    }
    return entry.plainName.isEmpty() ? entry.name : entry.plainName;
}

} // namespace mopsel
