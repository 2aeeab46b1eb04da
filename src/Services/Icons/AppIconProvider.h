// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QColor>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QString>

namespace mopsel {

// Icons of applications and files, and an application's theme colour (the dominant hue of its
// icon), each worked out once per identifier or path for the life of the process.
//
// An application is named by its AppIdentity identifier: a desktop-file id, or a window class
// when no desktop file matched. Its icon is the Icon= of that desktop file (a theme icon name or
// an absolute path), else the theme icon named like the lower-cased identifier. File icons are
// chosen by the file's name alone, so no file is touched. Icons are meant to be shown at
// `iconSize` logical pixels. One instance, made by the composition root; GUI thread only.
class AppIconProvider
{
public:
    static constexpr int iconSize = 64;

    // The Icon= value of the desktop file whose id is `desktopId` (empty when it names none);
    // nothing when no such application is installed. DesktopEntryIndex::iconName answers this.
    using DesktopIconLookup = std::function<std::optional<QString>(const QString &desktopId)>;

    explicit AppIconProvider(DesktopIconLookup desktopIconLookup);

    // The application's icon; nothing for no identifier or an application without one. A miss
    // is remembered with what the desktop lookup said of the identifier then, and the icon is
    // looked for again only once that answer changes: a card painted again costs no search of
    // the icon theme or the disk, and an application installed later is still found.
    std::optional<QIcon> icon(const std::optional<QString> &identifier);
    // The icon of a file's type by its name; never nothing (a generic document at worst).
    QIcon fileIcon(const QString &path);
    // For a path the caller has found to be a folder.
    QIcon folderIcon();
    // The dominant colour of the application's icon; nothing for no identifier, an unknown
    // application, or an icon without a dominant colour. Every answer is remembered, an absence
    // too, so an application installed later shows no colour until the next launch.
    std::optional<QColor> themeColor(const std::optional<QString> &identifier);

    // The colour analysis behind themeColor over a 24 × 24 drawing of the icon: the best of
    // twelve hue buckets of the clearly coloured, opaque, neither dark nor white pixels, when it
    // holds at least eight; its mean hue, the saturation raised by a tenth and the brightness
    // held between 0.55 and 0.85.
    static std::optional<QColor> dominantColor(const QIcon &icon);
    static std::optional<QColor> dominantColor(const QImage &bitmap);

private:
    DesktopIconLookup m_desktopIconLookup;
    QHash<QString, QIcon> m_cache;
    // The desktop lookup's answer at each miss.
    QHash<QString, std::optional<QString>> m_misses;
    QHash<QString, std::optional<QColor>> m_colorCache;
    QHash<QString, QIcon> m_fileIconCache;
};

} // namespace mopsel
