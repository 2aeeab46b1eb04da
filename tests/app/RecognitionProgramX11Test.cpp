// SPDX-License-Identifier: GPL-3.0-or-later
// The built program on the X server: the recognition and image libraries are not mapped at
// launch; a picture of text copied with xclip gets its text recognised, which brings in the
// recognition module, and OpenCV waits for a cut-out.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTest>

#include "support/ProgramRun.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

// The libraries the program maps only once a picture is handled, and the modules that link them.
const QStringList recognitionLibraries { u"libtesseract"_s, u"liblept"_s,
                                         u"libZXing"_s,     u"libcurl"_s,
                                         u"libarchive"_s,   u"mopsel-recognition.so"_s };
const QStringList cutoutLibraries { u"libopencv_"_s, u"libgfortran"_s, u"liblapack"_s,
                                    u"mopsel-cutout.so"_s };

class RecognitionRun : public test::ProgramRun
{
protected:
    RecognitionRun() { m_options.release = { u"keyup"_s, u"ctrl"_s, u"alt"_s, u"v"_s }; }

    QString languageSetting() const override { return u"en"_s; }

    // The mapped files of the running program whose names hold one of the texts.
    QStringList mapped(const QStringList &names) const
    {
        QFile maps(u"/proc/%1/maps"_s.arg(m_program.processId()));
        if (!maps.open(QIODevice::ReadOnly))
            return { u"(no maps)"_s };
        QStringList files;
        for (const QByteArray &line : maps.readAll().split('\n')) {
            const qsizetype slash = line.indexOf('/');
            if (slash < 0)
                continue;
            const QString file = QString::fromUtf8(line.mid(slash));
            for (const QString &name : names) {
                if (file.contains(name) && !files.contains(file))
                    files.append(file);
            }
        }
        return files;
    }

    static QByteArray textPicture(const QStringList &lines)
    {
        QImage image(900, 260, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            QFont font = painter.font();
            font.setPixelSize(34);
            painter.setFont(font);
            painter.setPen(Qt::black);
            for (qsizetype i = 0; i < lines.size(); ++i)
                painter.drawText(QPoint(30, 70 + int(i) * 70), lines.at(i));
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return png;
    }
};

TEST_F(RecognitionRun, TheLibrariesComeWithTheFirstPictureAndItsTextIsRecognised)
{
    launch();
    // Nothing at launch: no picture has been handled yet.
    const QStringList all = recognitionLibraries + cutoutLibraries;
    EXPECT_EQ(mapped(all), QStringList {});
    copy(u"a text first"_s);
    EXPECT_EQ(mapped(all), QStringList {});

    putOnClipboard(textPicture({ u"Mopsel keeps every copy"_s, u"Search your history"_s }),
                   u"image/png"_s);
    // The recognised text joins the picture's preview text, and the search text with it.
    const QString query = u"SELECT count(*) FROM items WHERE type = 'image' AND preview LIKE "
                          "'%Mopsel keeps every copy%' AND search_blob LIKE '%history%';"_s;
    ASSERT_TRUE(QTest::qWaitFor([&] { return sql(query).toInt() == 1; }, 120000))
        << sql(u"SELECT type, preview FROM items;"_s).toStdString() << m_log.constData();
    for (const QString &library : { u"mopsel-recognition.so"_s, u"libtesseract"_s })
        EXPECT_EQ(mapped({ library }).size(), 1) << library.toStdString();
    EXPECT_EQ(mapped(cutoutLibraries), QStringList {});
    EXPECT_FALSE(log().contains("did not load")) << m_log.constData();
}

} // namespace
} // namespace mopsel
