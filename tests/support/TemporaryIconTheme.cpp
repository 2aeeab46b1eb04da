// SPDX-License-Identifier: GPL-3.0-or-later
#include "TemporaryIconTheme.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>

namespace mopsel::test {

// Writes a small icon theme to disk and points QIcon's process-wide search paths and theme name at
// it until destruction. The old values are read in the initializer list, before the body replaces
// them. Guards that overlap must therefore end in reverse order of creation. The written files
// stay in the folder.
TemporaryIconTheme::TemporaryIconTheme(const QString &folder, const QList<Icon> &icons)
    : m_oldSearchPaths(QIcon::themeSearchPaths())
    , m_oldTheme(QIcon::themeName())
{
    const QString theme = QDir(folder).filePath(QStringLiteral("icons/hicolor"));
    QDir().mkpath(theme);
    QFile index(theme + QStringLiteral("/index.theme"));
    if (index.open(QIODevice::WriteOnly)) {
        index.write("[Icon Theme]\nName=Hicolor\nDirectories=64x64/apps,64x64/mimetypes\n\n"
                    "[64x64/apps]\nSize=64\nType=Fixed\n\n"
                    "[64x64/mimetypes]\nSize=64\nType=Fixed\n");
    }
    for (const Icon &icon : icons) {
        // For example, context "mimetypes" and name "folder" give
        // icons/hicolor/64x64/mimetypes/folder.png; a context without a section in the index above
        // isn't searched.
        const QString dir = theme + QStringLiteral("/64x64/") + icon.context;
        QDir().mkpath(dir);
        QImage square(64, 64, QImage::Format_ARGB32);
        square.fill(icon.color);
        square.save(dir + u'/' + icon.name + QStringLiteral(".png"));
    }
    // The switch comes after the files exist, as Qt caches what it reads of a theme.
    QIcon::setThemeSearchPaths({ QDir(folder).filePath(QStringLiteral("icons")) });
    QIcon::setThemeName(QStringLiteral("hicolor"));
}

TemporaryIconTheme::~TemporaryIconTheme()
{
    QIcon::setThemeSearchPaths(m_oldSearchPaths);
    QIcon::setThemeName(m_oldTheme);
}

QList<TemporaryIconTheme::Icon> TemporaryIconTheme::fileIcons()
{
    const QString mimetypes = QStringLiteral("mimetypes");
    return {
        { mimetypes, QStringLiteral("image-png"), Qt::white },
        { mimetypes, QStringLiteral("text-x-generic"), Qt::white },
        { mimetypes, QStringLiteral("image-x-generic"), Qt::white },
        { mimetypes, QStringLiteral("folder"), Qt::white },
    };
}

} // namespace mopsel::test
