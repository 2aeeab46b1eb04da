// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

namespace mopsel::test {

// A "hicolor" icon theme of plain squares in a folder of the test's own, made the application's
// theme for the guard's lifetime (the machine may have no theme, or another one).
class TemporaryIconTheme
{
public:
    struct Icon
    {
        // "apps" or "mimetypes".
        QString context;
        QString name;
        QColor color;
    };

    TemporaryIconTheme(const QString &folder, const QList<Icon> &icons);
    ~TemporaryIconTheme();
    TemporaryIconTheme(const TemporaryIconTheme &) = delete;
    TemporaryIconTheme &operator=(const TemporaryIconTheme &) = delete;

    // The icons a file list needs: generic text, PNG and other pictures, folders.
    static QList<Icon> fileIcons();

private:
    QStringList m_oldSearchPaths;
    QString m_oldTheme;
};

} // namespace mopsel::test
