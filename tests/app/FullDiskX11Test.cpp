// SPDX-License-Identifier: GPL-3.0-or-later
// The program with its data folder on a file system that fills up, copies made by another
// program on the real X server: a copy that cannot be stored waits and raises the database flag,
// which the panel shows as its banner naming the full disk, with one log line for the whole run;
// once space is back the copies that waited are stored in the order they were made, and the flag
// clears.
#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

#include <sys/mount.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "App/AppDelegate.h"
#include "Core/Monitor/ClipboardMonitor.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Store/ClipboardStore.h"
#include "UI/Panel/Window/PanelRootView.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

class FullDataDisk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MOPSEL_REQUIRE_X11();
        ASSERT_TRUE(m_dir.isValid());
        m_data = m_dir.filePath(u"data"_s);
        ASSERT_TRUE(QDir().mkpath(m_data));
        // A small file system of its own, so filling it touches nothing else.
        if (::mount("tmpfs", QFile::encodeName(m_data).constData(), "tmpfs", 0, "size=4m,mode=0700")
            != 0)
            GTEST_SKIP() << "mounting a tmpfs is not permitted here (needs root): "
                         << std::strerror(errno);
        m_mounted = true;
        QSettings settings(m_dir.filePath(u"Mopsel.conf"_s), QSettings::IniFormat);
        settings.setValue(u"hasCompletedOnboarding"_s, true);
        settings.setValue(u"soundEffects"_s, false);
        settings.sync();
        AppDelegate::Options options;
        options.dataFolder = m_data;
        options.settingsFile = m_dir.filePath(u"Mopsel.conf"_s);
        options.instanceLockPath = m_dir.filePath(u"mopsel.lock"_s);
        options.installLogging = false;
        options.handleSignals = false;
        m_delegate = std::make_unique<AppDelegate>(options);
        ASSERT_TRUE(m_delegate->start());
    }

    void TearDown() override
    {
        for (const std::unique_ptr<QProcess> &owner : m_owners) {
            owner->kill();
            owner->waitForFinished(5000);
        }
        if (m_delegate)
            m_delegate->applicationWillTerminate();
        m_delegate.reset();
        if (m_mounted)
            ::umount2(QFile::encodeName(m_data).constData(), MNT_DETACH);
    }

    HistoryModel &history() const { return m_delegate->store()->history(); }

    // Another program copies a file's bytes under a type; true once the program has handled
    // the copy (read it and tried to store it).
    bool copy(const QString &type, const QByteArray &bytes)
    {
        const QString file = m_dir.filePath(u"offer-%1"_s.arg(m_owners.size()));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            return false;
        out.close();
        ClipboardMonitor &monitor = *m_delegate->monitor();
        const qint64 before = monitor.lastChangeCount();
        auto owner = std::make_unique<QProcess>();
        owner->start(QString::fromUtf8(CLIPBOARD_OWNER), { type + u'=' + file });
        QProcess &started = *owner;
        m_owners.push_back(std::move(owner));
        if (!QTest::qWaitFor([&] { return started.canReadLine(); }, 20000))
            return false;
        return QTest::qWaitFor(
            [&] {
                return monitor.lastChangeCount() != before && !monitor.isReading()
                    && history().pendingCaptureCount() == 0;
            },
            20000);
    }

    // Once nothing waits or is being stored.
    bool waitUntilAllStored()
    {
        return QTest::qWaitFor(
            [&] {
                return history().waitingCaptureCount() == 0
                    && history().pendingCaptureCount() == 0;
            },
            30000);
    }

    QStringList newestTexts(qsizetype count) const
    {
        QStringList texts;
        for (const ClipboardItem &item : history().items()) {
            if (texts.size() == count)
                break;
            texts.append(item.type == ItemType::text
                             ? m_delegate->store()->fullItem(item)->content.toString()
                             : toStorageString(item.type).toString());
        }
        return texts;
    }

    // The banner's words (its other label is the icon).
    static QString bannerLabel(const QWidget *banner)
    {
        QStringList texts;
        for (const QLabel *child : banner->findChildren<QLabel *>())
            texts.append(child->text());
        return texts.join(QString());
    }

    // The banner of the panel on screen; none while no panel shows.
    static const QWidget *shownBanner()
    {
        for (QWidget *widget : QApplication::allWidgets()) {
            if (const auto *root = qobject_cast<PanelRootView *>(widget); root && root->isVisible())
                return root->banner();
        }
        return nullptr;
    }

    // Writes a file until the file system refuses more.
    void fillDisk()
    {
        QFile filler(m_data + u"/filler"_s);
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(64 * 1024, 'x');
        while (filler.write(block) == block.size() && filler.flush()) { }
        while (filler.write("x", 1) == 1 && filler.flush()) { }
    }

    QTemporaryDir m_dir;
    QString m_data;
    bool m_mounted = false;
    std::unique_ptr<AppDelegate> m_delegate;
    std::vector<std::unique_ptr<QProcess>> m_owners;
};

QByteArray noisePng(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < side; ++x)
            line[x] = QRandomGenerator::global()->generate() | 0xff000000u;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

TEST_F(FullDataDisk, CopiesWaitWhileTheDiskIsFullAndAreStoredInOrderOnceSpaceIsBack)
{
    ASSERT_TRUE(copy(u"text/plain"_s, "stored before the disk filled"));
    ASSERT_FALSE(history().items().isEmpty());
    ASSERT_EQ(newestTexts(1), QStringList { u"stored before the disk filled"_s });
    const qsizetype storedBefore = history().items().size();
    QSignalSpy flag(&history(), &HistoryModel::databaseUnavailableChanged);
    fillDisk();

    QStringList problems;
    {
        // The program's own lines ("mopsel.*") of warning level or above.
        test::LogCapture log;
        // Texts that need new pages of the database, and a picture that needs a file of its own.
        for (char letter : { 'a', 'b', 'c' })
            ASSERT_TRUE(copy(u"text/plain"_s, QByteArray(256 * 1024, letter)));
        ASSERT_TRUE(copy(u"image/png"_s, noisePng(360)));
        problems = log.categorized(QtWarningMsg, u"mopsel."_s);
    }
    EXPECT_TRUE(history().databaseUnavailable());
    EXPECT_EQ(history().captureWait(), CaptureWait::diskFull);
    // All four wait (one may be out for a try when asked).
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return history().waitingCaptureCount() == 4 && history().pendingCaptureCount() == 0;
        },
        10000));
    EXPECT_EQ(flag.count(), 1);
    EXPECT_EQ(problems.size(), 1) << problems.join(u'\n').toStdString();
    std::cout << "[ report   ] " << problems.join(u'\n').toStdString() << std::endl;
    EXPECT_EQ(history().items().size(), storedBefore);
    EXPECT_EQ(newestTexts(1), QStringList { u"stored before the disk filled"_s });
    // The panel opened meanwhile shows the banner, which names the cause.
    m_delegate->panelController()->show();
    const QWidget *banner = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (banner = shownBanner()) != nullptr; }, 10000));
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(bannerLabel(banner), PanelRootView::bannerText(CaptureWait::diskFull));

    ASSERT_TRUE(QFile::remove(m_data + u"/filler"_s));
    ASSERT_TRUE(copy(u"text/plain"_s, "stored once space is back"));
    ASSERT_TRUE(waitUntilAllStored());
    ASSERT_EQ(history().items().size(), storedBefore + 5);
    EXPECT_EQ(newestTexts(6),
              (QStringList { u"stored once space is back"_s, u"image"_s,
                             QString(256 * 1024, u'c'), QString(256 * 1024, u'b'),
                             QString(256 * 1024, u'a'), u"stored before the disk filled"_s }));
    EXPECT_FALSE(history().databaseUnavailable());
    EXPECT_EQ(history().captureWait(), CaptureWait::none);
    EXPECT_EQ(flag.count(), 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !banner->isVisible(); }, 10000));
    // The picture that waited has its attachment, and nothing else was left there.
    EXPECT_EQ(QDir(m_data + u"/files"_s).entryList(QDir::Files).size(), 1);
}

// Texts alone: the panel already on screen shows the banner from the first text that waits,
// keeps it through the next, and hides it once space is back and they are stored.
TEST_F(FullDataDisk, TextsThatWaitShowTheBannerInTheShownPanelUntilTheyAreStored)
{
    ASSERT_TRUE(copy(u"text/plain"_s, "stored before the disk filled"));
    m_delegate->panelController()->show();
    const QWidget *banner = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (banner = shownBanner()) != nullptr; }, 10000));
    EXPECT_FALSE(banner->isVisible());
    fillDisk();

    QStringList problems;
    {
        // The program's own lines ("mopsel.*") of warning level or above.
        test::LogCapture log;
        ASSERT_TRUE(copy(u"text/plain"_s, QByteArray(256 * 1024, 'a')));
        EXPECT_TRUE(history().databaseUnavailable());
        EXPECT_TRUE(QTest::qWaitFor([&] { return banner->isVisible(); }, 10000));
        ASSERT_TRUE(copy(u"text/plain"_s, QByteArray(256 * 1024, 'b')));
        EXPECT_TRUE(banner->isVisible());
        problems = log.categorized(QtWarningMsg, u"mopsel."_s);
    }
    // The user is told once, in the banner and one log line, not once per lost copy.
    EXPECT_EQ(problems.size(), 1) << problems.join(u'\n').toStdString();
    EXPECT_EQ(newestTexts(1), QStringList { u"stored before the disk filled"_s });

    ASSERT_TRUE(QFile::remove(m_data + u"/filler"_s));
    ASSERT_TRUE(copy(u"text/plain"_s, "stored once space is back"));
    ASSERT_TRUE(waitUntilAllStored());
    EXPECT_EQ(newestTexts(4),
              (QStringList { u"stored once space is back"_s, QString(256 * 1024, u'b'),
                             QString(256 * 1024, u'a'), u"stored before the disk filled"_s }));
    EXPECT_FALSE(history().databaseUnavailable());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !banner->isVisible(); }, 10000));
    EXPECT_EQ(shownBanner(), banner);
}

} // namespace
} // namespace mopsel
