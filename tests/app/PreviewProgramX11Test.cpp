// SPDX-License-Identifier: GPL-3.0-or-later
// The built program on the X server with openbox: files copied as a URI list with xclip become
// file cards, and Space on the selected card opens the preview window with the file's real view,
// seen on the screen: the pages of a PDF, the picture of a photo.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "support/TestSupport.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

QString output(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(3000);
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

class PreviewProgramRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MOPSEL_REQUIRE_X11();
        for (const char *tool : { "xdotool", "xclip", "sqlite3", "import" }) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << "needs " << tool;
        }
        ASSERT_TRUE(m_home.isValid());
        for (const char *folder : { "data", "config", "runtime", "files" })
            ASSERT_TRUE(QDir(m_home.path()).mkdir(QString::fromLatin1(folder)));
        QFile::setPermissions(m_home.filePath(u"runtime"_s),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                  | QFileDevice::ExeOwner);
        QSettings settings(m_home.filePath(u"config/Mopsel/Mopsel.conf"_s), QSettings::IniFormat);
        settings.setValue(u"hasCompletedOnboarding"_s, true);
        settings.setValue(u"interfaceAnimations"_s, false);
        settings.setValue(u"soundEffects"_s, false);
        settings.sync();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_DATA_HOME"_s, m_home.filePath(u"data"_s));
        env.insert(u"XDG_CONFIG_HOME"_s, m_home.filePath(u"config"_s));
        env.insert(u"XDG_RUNTIME_DIR"_s, m_home.filePath(u"runtime"_s));
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        env.insert(u"MOPSEL_LOG"_s, u"stderr"_s);
        env.insert(u"MOPSEL_DEBUG"_s, u"1"_s);
        m_program.setProcessEnvironment(env);
        m_program.start(QString::fromUtf8(MOPSEL_PROGRAM), {});
        ASSERT_TRUE(m_program.waitForStarted(5000));
        ASSERT_TRUE(waitForLog("launch finished", 20000)) << m_log.constData();
    }

    void TearDown() override
    {
        if (m_program.state() == QProcess::NotRunning)
            return;
        output(u"xdotool"_s, { u"key"_s, u"Escape"_s });
        m_program.terminate();
        if (!m_program.waitForFinished(20000))
            m_program.kill();
        m_program.waitForFinished(3000);
    }

    bool waitForLog(const QByteArray &text, int timeoutMs)
    {
        return QTest::qWaitFor(
            [&] {
                m_log += m_program.readAllStandardError();
                return m_log.contains(text);
            },
            timeoutMs);
    }

    QString newestContent() const
    {
        return output(u"sqlite3"_s, { m_home.filePath(u"data/Mopsel/mopsel.sqlite3"_s),
                                      u"SELECT content FROM items WHERE in_history = 1 "
                                      "ORDER BY created_at DESC, id DESC LIMIT 1;"_s });
    }

    void copyFile(const QString &path)
    {
        QProcess xclip;
        xclip.start(u"xclip"_s,
                    { u"-selection"_s, u"clipboard"_s, u"-t"_s, u"text/uri-list"_s, u"-i"_s });
        ASSERT_TRUE(xclip.waitForStarted(5000));
        xclip.write(QUrl::fromLocalFile(path).toEncoded() + "\r\n");
        xclip.closeWriteChannel();
        ASSERT_TRUE(xclip.waitForFinished(5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return newestContent() == path; }, 10000))
            << newestContent().toStdString();
    }

    void openPanelAndPreview()
    {
        const qsizetype shown = m_log.count("panel shown");
        output(u"xdotool"_s, { u"keydown"_s, u"ctrl"_s, u"keydown"_s, u"alt"_s, u"keydown"_s,
                               u"v"_s, u"keyup"_s, u"v"_s, u"keyup"_s, u"alt"_s, u"keyup"_s,
                               u"ctrl"_s });
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                m_log += m_program.readAllStandardError();
                return m_log.count("panel shown") > shown;
            },
            10000))
            << m_log.constData();
        QTest::qWait(400);
        m_before = screen();
        output(u"xdotool"_s, { u"key"_s, u"space"_s });
    }

    QImage screen() const
    {
        const QString shot = m_home.filePath(u"screen.png"_s);
        output(u"import"_s, { u"-window"_s, u"root"_s, shot });
        return QImage(shot).convertToFormat(QImage::Format_RGB32);
    }

    static int countNear(const QImage &image, QRgb colour)
    {
        int count = 0;
        for (int y = 0; y < image.height(); y += 2) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); x += 2) {
                const QRgb p = line[x];
                if (std::abs(qRed(p) - qRed(colour)) < 12 && std::abs(qGreen(p) - qGreen(colour)) < 12
                    && std::abs(qBlue(p) - qBlue(colour)) < 12)
                    ++count;
            }
        }
        return count;
    }

    // Waits until the screen holds many more pixels of the colour than before Space.
    bool waitForColour(QRgb colour, int atLeast)
    {
        const int before = countNear(m_before, colour);
        return QTest::qWaitFor([&] { return countNear(screen(), colour) > before + atLeast; },
                               15000);
    }

    QTemporaryDir m_home;
    QProcess m_program;
    QByteArray m_log;
    QImage m_before;
};

TEST_F(PreviewProgramRun, SpaceOnAPdfCardShowsItsPages)
{
    const QString path = m_home.filePath(u"files/Report.pdf"_s);
    {
        QPdfWriter writer(path);
        writer.setResolution(72);
        QPainter painter(&writer);
        for (int page = 0; page < 3; ++page) {
            if (page > 0)
                writer.newPage();
            painter.fillRect(QRectF(40, 40, 480, 600), QColor(0, 0, 255));
        }
    }
    copyFile(path);
    openPanelAndPreview();
    // The card shows a small thumbnail of page 1; the preview shows the page at the window's width.
    EXPECT_TRUE(waitForColour(qRgb(0, 0, 255), 20000)) << m_log.constData();
}

TEST_F(PreviewProgramRun, SpaceOnAPhotoCardShowsItsPicture)
{
    QImage photo(3000, 2000, QImage::Format_RGB32);
    photo.fill(QColor(255, 0, 255));
    const QString path = m_home.filePath(u"files/photo.jpg"_s);
    ASSERT_TRUE(photo.save(path, "JPEG", 95));
    copyFile(path);
    openPanelAndPreview();
    EXPECT_TRUE(waitForColour(qRgb(255, 0, 255), 40000)) << m_log.constData();
}

} // namespace
} // namespace mopsel
