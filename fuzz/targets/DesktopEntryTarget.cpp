// SPDX-License-Identifier: GPL-3.0-or-later
// Other programs' desktop entries, as the program reads them to name the application a copy came
// from: the input is one entry file among the applications, found by its id, its window class
// and its reverse-domain name, in a few interface languages.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "FuzzTargets.h"
#include "Platform/X11/DesktopEntryIndex.h"

namespace mopsel::fuzz {

void desktopEntry(const QByteArray &data)
{
    static const QTemporaryDir dir;
    const QString applications = dir.filePath(QStringLiteral("applications"));
    QDir(applications).removeRecursively();
    MOPSEL_FUZZ_CHECK(QDir().mkpath(applications + QLatin1String("/org.example")));
    {
        QFile file(applications + QLatin1String("/org.example/Editor.desktop"));
        MOPSEL_FUZZ_CHECK(file.open(QIODevice::WriteOnly));
        MOPSEL_FUZZ_CHECK(file.write(data) == data.size());
    }
    // The value of a key in the input, so that the lookups reach what the entry says.
    const auto valueOf = [&data](const QByteArray &key) {
        const qsizetype at = data.indexOf(QByteArray("\n" + key + "="));
        if (at < 0)
            return QString();
        const qsizetype start = at + key.size() + 2;
        const qsizetype end = data.indexOf('\n', start);
        return QString::fromUtf8(data.mid(start, end < 0 ? -1 : end - start)).trimmed();
    };
    const QString id = QStringLiteral("org.example-Editor");
    const QString windowClass = valueOf("StartupWMClass");

    DesktopEntryIndex index({ applications });
    const std::optional<QString> icon = index.iconName(id);
    const std::optional<QString> name
        = index.applicationName(id, { QStringLiteral("zh_TW"), QStringLiteral("de") });
    // An entry is indexed whole or not at all.
    MOPSEL_FUZZ_CHECK(icon.has_value() == name.has_value());
    for (const auto &[instance, cls] :
         { std::pair { windowClass, windowClass }, std::pair { QString(), id },
           std::pair { QStringLiteral("editor"), QStringLiteral("Editor") } }) {
        const AppIdentity identity = index.resolve(instance, cls);
        if (icon && identity.identifier == id) {
            MOPSEL_FUZZ_CHECK(!identity.name.isEmpty() || cls.isEmpty());
        }
        (void)index.nameFor(identity, { QStringLiteral("zh_CN"), QStringLiteral("en") });
    }
    MOPSEL_FUZZ_CHECK(index.scanCount() == 1);
}

} // namespace mopsel::fuzz
