// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QList>
#include <QPalette>
#include <QTemporaryDir>
#include <QUrl>

#include "Core/Localization/L10n.h"
#include "Core/Store/Workspace.h"
#include "UI/OverlayWindow/PreviewWorkers.h"

namespace mopsel::test {

// Records what the previews hand to the desktop.
class FakeWorkspace final : public Workspace
{
public:
    void openURL(const QUrl &url) override { opened.append(url); }
    void revealFiles(const QList<QUrl> &fileURLs) override { revealed.append(fileURLs); }

    QList<QUrl> opened;
    QList<QUrl> revealed;
};

// The light or dark palette the render sheets draw previews in.
inline QPalette previewPalette(bool dark)
{
    QPalette palette;
    const QColor window = dark ? QColor(0x2b, 0x2b, 0x2d) : QColor(0xef, 0xef, 0xef);
    const QColor text = dark ? QColor(Qt::white) : QColor(Qt::black);
    for (const auto role : { QPalette::Window, QPalette::Base })
        palette.setColor(role, window);
    for (const auto role : { QPalette::WindowText, QPalette::Text })
        palette.setColor(role, text);
    palette.setColor(QPalette::Link, dark ? QColor(0x6a, 0xa8, 0xff) : QColor(0x1a, 0x5f, 0xd0));
    return palette;
}

// The four columns of the render sheets.
struct SheetColumn
{
    bool dark;
    L10n::Language language;
};
inline constexpr SheetColumn sheetColumns[] = {
    { false, L10n::Language::en },
    { true, L10n::Language::en },
    { false, L10n::Language::hant },
    { true, L10n::Language::hant },
};

// A temporary folder for fixture files, the previews' workers and a fake workspace.
class PreviewFixture : public ::testing::Test
{
protected:
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(bytes), bytes.size());
        return path;
    }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    PreviewWorkers m_workers;
    FakeWorkspace m_workspace;
};

} // namespace mopsel::test
