// SPDX-License-Identifier: GPL-3.0-or-later
// The built program on the X server with openbox: files copied as a URI list with xclip become
// file cards, and Space on the selected card opens the preview window with the file's real view,
// seen on the screen: the pages of a PDF, the picture of a photo.
#include <cstdlib>

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTest>
#include <QUrl>

#include "support/DesktopTools.h"
#include "support/ProgramRun.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

class PreviewProgramRun : public test::ProgramRun
{
protected:
    PreviewProgramRun()
    {
        m_options.tools = { u"xdotool"_s, u"xclip"_s, u"sqlite3"_s, u"import"_s };
        m_options.folders = { u"files"_s };
        m_options.receiver = false;
        // The preview still open is closed before the program is asked to end.
        m_options.release = { u"key"_s, u"Escape"_s };
    }

    void SetUp() override
    {
        ProgramRun::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        launch();
    }

    void copyFile(const QString &path)
    {
        putOnClipboard(QUrl::fromLocalFile(path).toEncoded() + "\r\n", u"text/uri-list"_s);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(QTest::qWaitFor([&] { return history().value(0) == path; }, 10000))
            << history().value(0).toStdString();
    }

    void openPanelAndPreview()
    {
        openPanel();
        if (HasFatalFailure())
            return;
        m_before = screen();
        keys({ u"space"_s });
    }

    QImage screen() const
    {
        const QString shot = path(u"screen.png"_s);
        test::runTool(u"import"_s, { u"-window"_s, u"root"_s, shot });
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

    QImage m_before;
};

TEST_F(PreviewProgramRun, SpaceOnAPdfCardShowsItsPages)
{
    const QString file = path(u"files/Report.pdf"_s);
    {
        QPdfWriter writer(file);
        writer.setResolution(72);
        QPainter painter(&writer);
        for (int page = 0; page < 3; ++page) {
            if (page > 0)
                writer.newPage();
            painter.fillRect(QRectF(40, 40, 480, 600), QColor(0, 0, 255));
        }
    }
    copyFile(file);
    openPanelAndPreview();
    // The card shows a small thumbnail of page 1; the preview shows the page at the window's width.
    EXPECT_TRUE(waitForColour(qRgb(0, 0, 255), 20000)) << log().constData();
}

TEST_F(PreviewProgramRun, SpaceOnAPhotoCardShowsItsPicture)
{
    QImage photo(3000, 2000, QImage::Format_RGB32);
    photo.fill(QColor(255, 0, 255));
    const QString file = path(u"files/photo.jpg"_s);
    ASSERT_TRUE(photo.save(file, "JPEG", 95));
    copyFile(file);
    openPanelAndPreview();
    EXPECT_TRUE(waitForColour(qRgb(255, 0, 255), 40000)) << log().constData();
}

} // namespace
} // namespace mopsel
