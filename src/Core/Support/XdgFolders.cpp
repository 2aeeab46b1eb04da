// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Support/XdgFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <QFile>

using namespace Qt::StringLiterals;

namespace mopsel::XdgFolders {

namespace {

// Checks the environment variables that name the base folders and corrects them in two steps.
// review() only reads, through the functions it is given, and collects the changes, log notes or a
// refusal; apply() then writes those changes to the process's environment. reviewProcess() runs
// the review on the real environment and password database. Single folders and colon-separated
// lists have separate tables, since a bad folder unsets its variable while a list keeps its good
// entries.
struct HomeVariable
{
    const char *name;
    // What takes its place, as the log says it.
    const char *fallback;
};

constexpr HomeVariable homeVariables[] = {
    { "XDG_CONFIG_HOME", "~/.config" },
    { "XDG_DATA_HOME", "~/.local/share" },
    { "XDG_CACHE_HOME", "~/.cache" },
    { "XDG_STATE_HOME", "~/.local/state" },
    { "XDG_RUNTIME_DIR", "a private folder of Qt's own" },
};

constexpr const char *listVariables[] = { "XDG_DATA_DIRS", "XDG_CONFIG_DIRS" };

// False for an empty path too, so a variable set to nothing is handled as unusable.
bool isAbsolute(const QByteArray &path)
{
    return path.startsWith('/');
}

} // namespace

Review review(const Reader &read, const std::function<QString()> &accountHome)
{
    Review result;
    const std::optional<QByteArray> home = read("HOME");
    if (!home || !isAbsolute(*home)) {
        const QString found = !home || home->isEmpty()
            ? u"HOME is not set"_s
            : u"HOME is the relative path \"%1\""_s.arg(QFile::decodeName(*home));
        // Asked only when HOME is unusable; an empty or relative answer leads to the refusal.
        const QString account = accountHome ? accountHome() : QString();
        if (!account.startsWith(u'/')) {
            result.refusal = u"Mopsel cannot tell where to keep its files: %1 and the account "
                             "has no home folder in the password database. Set HOME to your "
                             "home folder and start Mopsel again."_s.arg(found);
            // No change has been collected yet, so applying a refused review alters nothing.
            return result;
        }
        result.changes.append({ "HOME", QFile::encodeName(account) });
        result.notes.append(found + u"; the account's home folder "_s + account
                            + u" from the password database is used"_s);
    }
    for (const HomeVariable &variable : homeVariables) {
        const std::optional<QByteArray> value = read(variable.name);
        if (!value || isAbsolute(*value))
            continue;
        // Unset, not replaced: the fallback in the table is only wording for the note.
        result.changes.append({ variable.name, std::nullopt });
        // An empty value counts as not set, quietly.
        if (!value->isEmpty()) {
            result.notes.append(
                u"%1 is the relative path \"%2\", which is ignored; %3 is used"_s.arg(
                    QLatin1String(variable.name), QFile::decodeName(*value),
                    QLatin1String(variable.fallback)));
        }
    }
    for (const char *name : listVariables) {
        const std::optional<QByteArray> value = read(name);
        if (!value)
            continue;
        QByteArrayList kept;
        QStringList dropped;
        for (const QByteArray &entry : value->split(':')) {
            if (isAbsolute(entry))
                kept.append(entry);
            else if (!entry.isEmpty())
                dropped.append(QFile::decodeName(entry));
        }
        // Empty entries alone change nothing: "/a::/b" stays as it is, but "/a:b::/c" becomes
        // "/a:/c".
        if (dropped.isEmpty())
            continue;
        // With no absolute entry left, the variable is unset instead of being set to an empty
        // list.
        result.changes.append(
            { name, kept.isEmpty() ? std::nullopt : std::optional(kept.join(':')) });
        result.notes.append(u"%1 names the relative path(s) \"%2\", which are ignored"_s.arg(
            QLatin1String(name), dropped.join(u"\", \""_s)));
    }
    return result;
}

Review reviewProcess()
{
    return review(
        [](const char *name) -> std::optional<QByteArray> {
            // Asked separately because qgetenv() gives an empty array both for an unset variable
            // and for an empty one.
            if (!qEnvironmentVariableIsSet(name))
                return std::nullopt;
            return qgetenv(name);
        },
        []() -> QString {
            const struct passwd *entry = ::getpwuid(::getuid());
            // An empty result makes review() refuse if HOME is unusable as well.
            if (!entry || !entry->pw_dir)
                return {};
            return QFile::decodeName(entry->pw_dir);
        });
}

void apply(const Review &review)
{
    for (const Change &change : review.changes) {
        if (change.value)
            qputenv(change.name.constData(), *change.value);
        else
            qunsetenv(change.name.constData());
    }
}

} // namespace mopsel::XdgFolders
