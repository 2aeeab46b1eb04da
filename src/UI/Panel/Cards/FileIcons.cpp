// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Cards/FileIcons.h"

#include <QApplication>
#include <QStyle>

#include "Services/Icons/AppIconProvider.h"

namespace mopsel::FileIcons {

namespace {

QIcon orStandard(const QIcon &icon, QStyle::StandardPixmap standard)
{
    if (!drawsNothing(icon))
        return icon;
    return QApplication::style()->standardIcon(standard);
}

} // namespace

QIcon file(AppIconProvider &icons, const QString &path)
{
    return orStandard(icons.fileIcon(path), QStyle::SP_FileIcon);
}

QIcon folder(AppIconProvider &icons)
{
    return orStandard(icons.folderIcon(), QStyle::SP_DirIcon);
}

bool drawsNothing(const QIcon &icon)
{
    // A theme icon the theme lacks is not null in every Qt release, but it has no pixmap.
    return icon.isNull() || icon.pixmap(QSize(16, 16)).isNull();
}

} // namespace mopsel::FileIcons
