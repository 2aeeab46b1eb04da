// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Core/Storage/PathContainment.h"

namespace mopsel {
namespace {

// Builds a real folder tree with symbolic links in a temporary directory, then asks for a list of
// paths whether each lies inside "files". The tree must be complete before the table runs, because
// the answers depend on where links and parent folders really lead.
TEST(PathContainmentIsInsideDirectory, Cases)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QDir root(temp.path());
    ASSERT_TRUE(root.mkpath(QStringLiteral("files/sub")));
    ASSERT_TRUE(root.mkpath(QStringLiteral("files-evil")));
    ASSERT_TRUE(root.mkpath(QStringLiteral("outside")));
    QFile secret(root.filePath(QStringLiteral("outside/secret.png")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.close();
    // QFile::link takes the target first and the new link second, so this puts a link inside
    // "files" that leads to a file outside it.
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("outside/secret.png")),
                            root.filePath(QStringLiteral("files/link.png"))));
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("outside")),
                            root.filePath(QStringLiteral("files/linkdir"))));
    // This link leads back into "files", so a rule that refused links altogether would fail the
    // "inner" row.
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("files/sub")),
                            root.filePath(QStringLiteral("files/inner"))));
    const QString files = root.filePath(QStringLiteral("files"));

    struct Case
    {
        const char *name;
        QString path;
        bool expected;
    };
    // A.png, B.png and C.png are never created: the last component may be missing, but its parent
    // folder must exist, which is why "missing/A.png" is refused. The "files-evil" row fails a
    // bare prefix comparison, since that path also begins with the text of "files".
    const Case cases[] = {
        { "a file directly inside", files + u"/A.png", true },
        { "a file in a sub-folder", files + u"/sub/B.png", true },
        { "a parent step that stays inside", files + u"/sub/../A.png", true },
        { "a link to a folder inside", files + u"/inner/C.png", true },
        { "climbing out through ..", files + u"/../outside/secret.png", false },
        { "a sibling whose name begins with the folder's",
          root.filePath(QStringLiteral("files-evil/A.png")), false },
        { "a link at the path pointing outside", files + u"/link.png", false },
        { "a folder link pointing outside", files + u"/linkdir/secret.png", false },
        { "a relative path", QStringLiteral("files/A.png"), false },
        { "the folder itself", files, false },
        { "a trailing slash", files + u"/", false },
        { "a dot component at the end", files + u"/.", false },
        { "a missing parent folder", files + u"/missing/A.png", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PathContainment::isInsideDirectory(c.path, files), c.expected);
    }
}

} // namespace
} // namespace mopsel
