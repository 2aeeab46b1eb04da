// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Settings/LoginItem.h"

#include <utility>

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include "Core/Support/AppId.h"
#include "Core/Support/FileKind.h"

using namespace Qt::StringLiterals;

namespace mopsel {

namespace {

// Keeps launch at login as one desktop entry file, which setEnabled() writes or removes and
// isEnabled() parses afresh on each call, so edits by other programs count. Trouble while reading
// it means "not enabled", while a failed write or removal comes back as a message in the Result.
// The command in the entry passes through execValue(), as a raw path could be split or altered
// when the entry is launched.
constexpr auto fileName = u"mopsel.desktop";

// The value of `key` in the [Desktop Entry] group, or a null string.
QString entryValue(const QString &text, QStringView key)
{
    bool inEntry = false;
    const QStringList lines = text.split(u'\n');
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        // Any other header ends the group, so an Exec key of a following action group is not taken
        // for the entry's own.
        if (line.startsWith(u'[')) {
            inEntry = line == u"[Desktop Entry]";
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype equals = line.indexOf(u'=');
        // Comment lines need no check of their own: "#Exec=x" yields the key "#Exec", which
        // matches none of the keys asked for.
        if (equals > 0 && QStringView(line).left(equals).trimmed() == key)
            return line.mid(equals + 1).trimmed();
    }
    return {};
}

} // namespace

LoginItem::LoginItem(QString autostartFolder, QString executablePath)
    : m_folder(std::move(autostartFolder))
    , m_executablePath(std::move(executablePath))
{
}

QString LoginItem::defaultAutostartFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + u"/autostart"_s;
}

QString LoginItem::filePath() const
{
    return m_folder + u'/' + fileName;
}

bool LoginItem::isEnabled() const
{
    // Only a regular file is read: opening a FIFO in its place would block.
    if (FileKind::at(filePath()).kind != FileKind::Kind::regular)
        return false;
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromUtf8(file.readAll());
    if (entryValue(text, u"Type") != u"Application" || entryValue(text, u"Exec").isEmpty())
        return false;
    if (entryValue(text, u"Hidden") == u"true")
        return false;
    // An absent key counts as on; only an explicit "false" switches the entry off.
    return entryValue(text, u"X-GNOME-Autostart-enabled") != u"false";
}

Result<void, QString> LoginItem::setEnabled(bool enabled)
{
    const QString path = filePath();
    if (!enabled) {
        // The check comes first because QFile::remove() fails on an absent file, which is a
        // success here.
        if (QFile::exists(path) && !QFile::remove(path))
            return Unexpected<QString>(u"cannot remove "_s + path);
        return {};
    }
    if (!QDir().mkpath(m_folder))
        return Unexpected<QString>(u"cannot create "_s + m_folder);
    // The whole file is replaced, so a Hidden=true left in an old entry goes away and isEnabled()
    // turns true.
    const QString contents = u"[Desktop Entry]\n"
                             u"Type=Application\n"
                             u"Name=Mopsel\n"
                             u"Comment=Clipboard manager\n"
                             u"Exec="_s
        + execValue(m_executablePath)
        + u"\n"
          u"Icon="_s
        + appId
        + u"\n"
          u"Terminal=false\n"
          u"X-GNOME-Autostart-enabled=true\n"_s;
    // The data goes to a temporary file that commit() renames over the entry, so a failure leaves
    // the old one intact. A failed write() makes commit() fail too, so its result needs no check.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Unexpected<QString>(u"cannot write "_s + path + u": "_s + file.errorString());
    file.write(contents.toUtf8());
    if (!file.commit())
        return Unexpected<QString>(u"cannot write "_s + path + u": "_s + file.errorString());
    return {};
}

QString LoginItem::execValue(const QString &executablePath)
{
    // The Exec key's own quoting: reserved characters need a double-quoted argument with ",
    // `, $ and \ escaped; "%" starts a field code, so it is doubled. The string value then
    // escapes every backslash once more.
    static const QString reserved = u" \t\n\"'\\><~|&;$*?#()`="_s;
    bool needsQuotes = false;
    for (const QChar c : executablePath) {
        if (reserved.contains(c)) {
            needsQuotes = true;
            break;
        }
    }
    QString argument;
    for (const QChar c : executablePath) {
        // Doubled with or without quotes, as field codes are expanded either way: a%b becomes
        // a%%b.
        if (c == u'%')
            argument += u"%%"_s;
        else if (needsQuotes && (c == u'"' || c == u'`' || c == u'$' || c == u'\\'))
            argument += u'\\' + QString(c);
        else
            argument += c;
    }
    if (needsQuotes)
        argument = u'"' + argument + u'"';
    // Backslashes go first, or the one in the "\n" made below would be doubled as well. The path
    // /opt/my $app is "/opt/my \$app" before this step and "/opt/my \\$app" after it.
    argument.replace(u'\\', u"\\\\"_s);
    argument.replace(u'\n', u"\\n"_s);
    return argument;
}

} // namespace mopsel
