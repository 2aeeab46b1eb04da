// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "Platform/X11/DesktopEntryIndex.h"

namespace mopsel {
namespace {

void writeEntry(const QString &dir, const QString &relative, const QByteArray &body)
{
    const QString path = dir + u'/' + relative;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(body);
}

class DesktopEntryIndexTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(user.isValid() && system.isValid());
        writeEntry(system.path(), QStringLiteral("org.kde.kate.desktop"),
                   "[Desktop Entry]\nType=Application\nName=Kate\nName[de]=Kate DE\n"
                   "Icon = kate\n");
        writeEntry(
            system.path(), QStringLiteral("firefox-esr.desktop"),
            "[Desktop Entry]\nType=Application\nName=Firefox ESR\nStartupWMClass=Firefox-esr\n"
            "[Desktop Action new]\nName=New Window\n");
        writeEntry(system.path(), QStringLiteral("gimp.desktop"),
                   "[Desktop Entry]\nType=Application\nName=System GIMP\nIcon=gimp\n");
        writeEntry(user.path(), QStringLiteral("gimp.desktop"), // the user's own entry wins
                   "[Desktop Entry]\nType=Application\nName=My GIMP\nIcon=/opt/gimp/mine.png\n"
                   "[Desktop Action new]\nIcon=not-this-one\n");
        writeEntry(system.path(), QStringLiteral("kde/konsole.desktop"),
                   "[Desktop Entry]\nType=Application\nName=Konsole\n");
        writeEntry(system.path(), QStringLiteral("hidden.desktop"),
                   "[Desktop Entry]\nType=Application\nName=Hidden\nHidden=true\n");
        writeEntry(system.path(), QStringLiteral("link.desktop"),
                   "[Desktop Entry]\nType=Link\nName=Link\n");
    }

    QTemporaryDir user;
    QTemporaryDir system;
};

TEST_F(DesktopEntryIndexTest, ResolvesWindowClassesToDesktopIds)
{
    DesktopEntryIndex index({ user.path(), system.path() });
    const struct
    {
        const char *name;
        QString instance;
        QString windowClass;
        AppIdentity expected;
    } cases[] = {
        { "StartupWMClass",
          QStringLiteral("Navigator"),
          QStringLiteral("Firefox-esr"),
          { QStringLiteral("firefox-esr"), QStringLiteral("Firefox ESR") } },
        { "id equal to the class, any case",
          QStringLiteral("gimp-2.10"),
          QStringLiteral("Gimp"),
          { QStringLiteral("gimp"), QStringLiteral("My GIMP") } },
        { "last part of a reverse-domain id",
          QStringLiteral("kate"),
          QStringLiteral("kate"),
          { QStringLiteral("org.kde.kate"), QStringLiteral("Kate") } },
        { "id of an entry in a sub-folder",
          QStringLiteral("kde-konsole"),
          QStringLiteral("Konsole2"),
          { QStringLiteral("kde-konsole"), QStringLiteral("Konsole") } },
        { "no entry: the class",
          QStringLiteral("xterm"),
          QStringLiteral("XTerm"),
          { QStringLiteral("XTerm"), QStringLiteral("XTerm") } },
        { "hidden entries do not count",
          QStringLiteral("hidden"),
          QStringLiteral("Hidden"),
          { QStringLiteral("Hidden"), QStringLiteral("Hidden") } },
        { "only applications count",
          QStringLiteral("link"),
          QStringLiteral("Link"),
          { QStringLiteral("Link"), QStringLiteral("Link") } },
        { "no class: the instance",
          QStringLiteral("tool"),
          QString(),
          { QStringLiteral("tool"), QStringLiteral("tool") } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(index.resolve(c.instance, c.windowClass), c.expected);
    }
}

TEST_F(DesktopEntryIndexTest, IconNamesByDesktopId)
{
    DesktopEntryIndex index({ user.path(), system.path() });
    const struct
    {
        QString id;
        std::optional<QString> icon;
    } cases[] = {
        { QStringLiteral("org.kde.kate"), QStringLiteral("kate") },
        { QStringLiteral("gimp"), QStringLiteral("/opt/gimp/mine.png") }, // the user's entry
        { QStringLiteral("firefox-esr"), QString() }, // an entry without Icon=
        { QStringLiteral("kde-konsole"), QString() },
        { QStringLiteral("Firefox-esr"), std::nullopt }, // ids are exact
        { QStringLiteral("hidden"), std::nullopt },
        { QStringLiteral("link"), std::nullopt },
        { QStringLiteral("xterm"), std::nullopt },
    };
    for (const auto &c : cases)
        EXPECT_EQ(index.iconName(c.id), c.icon) << qPrintable(c.id);
}

// A class without a desktop entry was looked up again on every capture, and once
// a minute that meant reading every applications folder again.
TEST_F(DesktopEntryIndexTest, MissesAreKeptUntilAnApplicationsFolderChanges)
{
    const QString later = user.filePath(QStringLiteral("later/applications"));
    DesktopEntryIndex index({ later, user.path(), system.path() });
    const AppIdentity unknown { QStringLiteral("Newapp"), QStringLiteral("Newapp") };
    const auto resolveNew = [&] {
        return index.resolve(QStringLiteral("newapp"), QStringLiteral("Newapp"));
    };
    EXPECT_EQ(resolveNew(), unknown);
    const int scans = index.scanCount();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(resolveNew(), unknown);
    EXPECT_EQ(index.resolve(QStringLiteral("kate"), QStringLiteral("kate")).name,
              QStringLiteral("Kate"));
    EXPECT_EQ(index.scanCount(), scans);

    // An install into a folder that did not exist yet.
    writeEntry(later, QStringLiteral("newapp.desktop"),
               "[Desktop Entry]\nType=Application\nName=New App\n");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return resolveNew() == AppIdentity { QStringLiteral("newapp"),
                                                   QStringLiteral("New App") }; },
        5000));
    EXPECT_GT(index.scanCount(), scans);
}

} // namespace
} // namespace mopsel
