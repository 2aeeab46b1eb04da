// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Settings/DesktopAppearance.h"

#include <algorithm>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include "Core/Support/FileKind.h"

using namespace Qt::StringLiterals;

namespace mopsel::DesktopAppearance {

namespace {

// Gathers what the environment, the settings files and the GNOME keys say into a Snapshot, then
// decides from such a snapshot alone whether the desktop is dark and whether motion is reduced.
// Only read() starts programs and opens files; prefersDark() and reduceMotion() parse the strings
// they are handed, so they also work on made-up input. Both try their sources in order of
// precedence and stop at the first that answers. The KDE settings come before the GNOME and GTK
// ones in a KDE session, and after them elsewhere. Nothing is remembered between calls.
QString configHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString readText(const QString &path)
{
    // Only a regular file: opening a FIFO in its place would block the start.
    if (FileKind::at(path).kind != FileKind::Kind::regular)
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // At most 1 MiB is taken, which bounds the memory used; a key beyond that point is not found.
    return QString::fromUtf8(file.read(1024 * 1024));
}

// What `program` prints, trimmed; nothing when it fails or takes more than a second.
QString answer(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // This is also false when the program could not be started. After a hang, the second wait
    // gives the killed process up to 100 ms to end before the QProcess is destroyed.
    if (!process.waitForFinished(1000)) {
        process.kill();
        process.waitForFinished(100);
        return {};
    }
    // Output of a program that crashed or reported an error may be partial, so it is dropped.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// "'prefer-dark'" gives prefer-dark.
QString unquoted(const QString &value)
{
    QString text = value.trimmed();
    // The size check leaves a lone quote as it is, since that one character is both the start and
    // the end.
    if (text.size() >= 2 && text.startsWith(u'\'') && text.endsWith(u'\''))
        text = text.mid(1, text.size() - 2);
    return text;
}

bool isKde(const Snapshot &snapshot)
{
    // Whole entries of the colon-separated list are compared, so "KDE" matches, in either case,
    // but a longer name that contains it does not.
    return snapshot.currentDesktop.split(u':').contains(u"KDE"_s, Qt::CaseInsensitive);
}

// GNOME's own session, or one built on it that follows its interface keys ("ubuntu:GNOME",
// "GNOME-Flashback:GNOME", "Unity"): there a key the user never set still rules the desktop.
bool isGnomeSession(const Snapshot &snapshot)
{
    const QStringList names = snapshot.currentDesktop.split(u':', Qt::SkipEmptyParts);
    return std::any_of(names.cbegin(), names.cend(), [](const QString &name) {
        return name.compare(u"GNOME"_s, Qt::CaseInsensitive) == 0
            || name.startsWith(u"GNOME-"_s, Qt::CaseInsensitive)
            || name.compare(u"Unity"_s, Qt::CaseInsensitive) == 0;
    });
}

// Goes by the ending or a middle part of the name: "Adwaita:dark", "Yaru-dark" and
// "Arc-Dark-solid" are dark. Every other name counts as light, so this never answers "unknown";
// callers check for an empty name first.
bool themeNameIsDark(const QString &theme)
{
    const QString name = theme.toLower();
    return name.endsWith(u"-dark") || name.endsWith(u":dark") || name.endsWith(u"_dark")
        || name.contains(u"-dark-");
}

std::optional<bool> parseBool(const QString &value)
{
    const QString text = unquoted(value).toLower();
    if (text == u"true" || text == u"1" || text == u"yes")
        return true;
    if (text == u"false" || text == u"0" || text == u"no")
        return false;
    return std::nullopt;
}

std::optional<bool> kdePrefersDark(const QString &globals)
{
    // The window background decides before the scheme's name, because a colour tells more than a
    // name does.
    if (globals.isEmpty())
        return std::nullopt;
    const QString background = iniValue(globals, u"Colors:Window", u"BackgroundNormal");
    const QStringList rgb = background.split(u',');
    if (rgb.size() >= 3) {
        bool okR = false, okG = false, okB = false;
        const int r = rgb.at(0).trimmed().toInt(&okR);
        const int g = rgb.at(1).trimmed().toInt(&okG);
        const int b = rgb.at(2).trimmed().toInt(&okB);
        if (okR && okG && okB)
            return (299 * r + 587 * g + 114 * b) / 1000 < 128;
    }
    // Reached when the colour is missing, has fewer than three parts or holds a part that is not a
    // number.
    const QString scheme = iniValue(globals, u"General", u"ColorScheme");
    if (!scheme.isEmpty())
        return scheme.contains(u"dark", Qt::CaseInsensitive);
    return std::nullopt;
}

std::optional<bool> gtkPrefersDark(const QString &settings)
{
    if (settings.isEmpty())
        return std::nullopt;
    // Only a true value settles it. A false one still lets the theme name speak, since a theme
    // such as "Adwaita-dark" is dark without this flag.
    if (const std::optional<bool> prefer
        = parseBool(iniValue(settings, u"Settings", u"gtk-application-prefer-dark-theme"));
        prefer && *prefer) {
        return true;
    }
    const QString theme = iniValue(settings, u"Settings", u"gtk-theme-name");
    if (!theme.isEmpty())
        return themeNameIsDark(theme);
    return std::nullopt;
}

} // namespace

Snapshot read()
{
    Snapshot snapshot;
    snapshot.currentDesktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    snapshot.gtkThemeEnvironment = qEnvironmentVariable("GTK_THEME");
    const QString config = configHome();
    snapshot.kdeGlobals = readText(config + u"/kdeglobals"_s);
    snapshot.gtkSettings = readText(config + u"/gtk-3.0/settings.ini"_s);
    // In a KDE session the three GNOME fields stay empty and no program is started.
    if (isKde(snapshot))
        return snapshot;
    // gsettings answers a key nobody set with its schema's default ('Adwaita', 'default'), which
    // outside a GNOME session says nothing about the user's choice and must not hide the GTK
    // file's. dconf prints only what was set, and nothing for the rest.
    const QString gsettings
        = isGnomeSession(snapshot) ? QStandardPaths::findExecutable(u"gsettings"_s) : QString();
    // Looked up outside GNOME sessions, and also inside one when gsettings is not installed. With
    // neither program the keys stay empty.
    const QString dconf
        = gsettings.isEmpty() ? QStandardPaths::findExecutable(u"dconf"_s) : QString();
    const auto gnomeKey = [&](const QString &key) {
        if (!gsettings.isEmpty())
            return answer(gsettings, { u"get"_s, u"org.gnome.desktop.interface"_s, key });
        if (!dconf.isEmpty())
            return answer(dconf, { u"read"_s, u"/org/gnome/desktop/interface/"_s + key });
        return QString();
    };
    snapshot.gnomeColorScheme = gnomeKey(u"color-scheme"_s);
    snapshot.gnomeGtkTheme = gnomeKey(u"gtk-theme"_s);
    snapshot.gnomeEnableAnimations = gnomeKey(u"enable-animations"_s);
    return snapshot;
}

std::optional<bool> prefersDark(const Snapshot &snapshot)
{
    // A set GTK_THEME always gives a definite answer, so no other source is asked.
    if (!snapshot.gtkThemeEnvironment.isEmpty())
        return themeNameIsDark(snapshot.gtkThemeEnvironment);
    if (isKde(snapshot)) {
        if (const std::optional<bool> kde = kdePrefersDark(snapshot.kdeGlobals))
            return kde;
    }
    // Any other value, such as 'default', states no preference and falls through to the theme
    // name.
    const QString scheme = unquoted(snapshot.gnomeColorScheme);
    if (scheme == u"prefer-dark")
        return true;
    if (scheme == u"prefer-light")
        return false;
    if (!snapshot.gnomeGtkTheme.isEmpty())
        return themeNameIsDark(unquoted(snapshot.gnomeGtkTheme));
    if (const std::optional<bool> gtk = gtkPrefersDark(snapshot.gtkSettings))
        return gtk;
    // The last resort in any session; outside KDE it is the first look at kdeglobals.
    return kdePrefersDark(snapshot.kdeGlobals);
}

std::optional<bool> reduceMotion(const Snapshot &snapshot)
{
    const auto kde = [&]() -> std::optional<bool> {
        const QString factor = iniValue(snapshot.kdeGlobals, u"KDE", u"AnimationDurationFactor");
        bool ok = false;
        const double value = factor.toDouble(&ok);
        // An absent key gives an empty string, which is not a number, so it counts as no answer
        // rather than as factor 0.
        if (!ok)
            return std::nullopt;
        return value <= 0.0;
    };
    if (isKde(snapshot)) {
        if (const std::optional<bool> answer = kde())
            return answer;
    }
    // The key says that animations are on, the opposite of what is returned, hence the negation
    // here and for the GTK file below.
    if (const std::optional<bool> animations = parseBool(snapshot.gnomeEnableAnimations))
        return !*animations;
    if (const std::optional<bool> animations
        = parseBool(iniValue(snapshot.gtkSettings, u"Settings", u"gtk-enable-animations"))) {
        return !*animations;
    }
    return kde();
}

QStringList valueFiles()
{
    const QString config = configHome();
    // dconf keeps the GNOME keys in one binary file.
    return { config + u"/kdeglobals"_s, config + u"/gtk-3.0/settings.ini"_s,
             config + u"/dconf/user"_s };
}

QString iniValue(const QString &text, QStringView group, QStringView key)
{
    bool inGroup = false;
    const QStringList lines = text.split(u'\n');
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            // The whole header must match, case included. Groups may appear more than once; the
            // first matching key in any of them wins.
            inGroup = QStringView(line).mid(1, line.size() - 2) == group;
            continue;
        }
        if (!inGroup)
            continue;
        const qsizetype equals = line.indexOf(u'=');
        // A line that begins with "=" has no key and is skipped. The split is at the first "=", so
        // "a=b=c" gives "b=c".
        if (equals > 0 && QStringView(line).left(equals).trimmed() == key)
            return line.mid(equals + 1).trimmed();
    }
    return {};
}

} // namespace mopsel::DesktopAppearance
