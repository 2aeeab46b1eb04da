// SPDX-License-Identifier: GPL-3.0-or-later
// The services when their modules cannot be found (a test executable of its own: a module's
// answer holds for the rest of the process). Recognition and the cut-out take the path they take
// when their library fails, and the log says once per module which files were tried; image
// information, archives, feed signatures, link pages and PDF thumbnails come from libraries the
// program links, and work.
#include <gtest/gtest.h>

#include <algorithm>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "Core/Localization/L10n.h"
#include "Core/Support/RuntimeModule.h"
#include "Services/Backup/BackupArchiveReader.h"
#include "Services/Backup/ZipArchiveWriter.h"
#include "Services/Barcodes/QRCodeService.h"
#include "Services/ImageEditing/ImageEditService.h"
#include "Services/LinkPreview/PageHeadParser.h"
#include "Services/Metadata/ImageInfo.h"
#include "Services/Recognition/OCRService.h"
#include "Services/Thumbnails/FileThumbnailService.h"
#include "Services/Update/UpdateFeed.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

QByteArray textPng()
{
    QImage image(600, 120, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        QFont font = painter.font();
        font.setPixelSize(32);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QPoint(20, 70), u"Mopsel keeps every copy"_s);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

TEST(WithoutModules, EveryFeatureFindsNothingAndTheLogSaysWhyOncePerModule)
{
    const QString exiv2 = QStandardPaths::findExecutable(u"exiv2"_s);
    if (exiv2.isEmpty())
        GTEST_SKIP() << "needs the exiv2 tool";
    L10n::setLanguage(L10n::Language::en);
    QTemporaryDir emptyProgramFolder;
    ASSERT_TRUE(emptyProgramFolder.isValid());
    RuntimeModule::setProgramFolder(emptyProgramFolder.path());
    test::LogCapture log;

    // Text recognition, as without its language data.
    OCRService ocr;
    EXPECT_EQ(ocr.recognizeText(textPng()).result(), std::nullopt);
    // Barcodes, as an image without codes.
    EXPECT_EQ(QRCodeService::scan(test::testDataPath(u"services/qr-text.png"_s)), QStringList {});
    // The cut-out, as when no subject is found.
    QImage photo(200, 150, QImage::Format_ARGB32_Premultiplied);
    photo.fill(Qt::white);
    QPainter(&photo).fillRect(QRect(60, 40, 80, 70), Qt::red);
    EXPECT_EQ(ImageEditService::backgroundRemoved(photo), std::nullopt);
    // Image information with its EXIF rows.
    QTemporaryDir dir;
    const QString jpeg = dir.filePath(u"photo.jpg"_s);
    ASSERT_TRUE(photo.save(jpeg));
    QProcess tool;
    tool.start(exiv2,
               { u"-Mset Exif.Image.Make Acme"_s, u"-Mset Exif.Image.Model Acme One"_s, jpeg });
    ASSERT_TRUE(tool.waitForFinished(10000));
    ASSERT_EQ(tool.exitCode(), 0);
    const std::optional<ImageInfo> info = ImageInfo::readFromDisk(jpeg);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->pixelWidth, 200);
    EXPECT_EQ(info->format, u"JPEG"_s);
    const auto camera
        = std::find_if(info->exif.cbegin(), info->exif.cend(),
                       [](const ImageInfo::Row &row) { return row.label == u"Camera"_s; });
    ASSERT_NE(camera, info->exif.cend());
    EXPECT_EQ(camera->value, u"Acme One"_s);

    log.stop();
    const QStringList recognition = log.messagesWith(u"the recognition module did not load"_s);
    ASSERT_EQ(recognition.size(), 1) << log.text().toStdString();
    // Every file tried, and why.
    EXPECT_TRUE(recognition.first().contains(emptyProgramFolder.filePath(u"mopsel-recognition.so"_s)
                                             + u": not found"))
        << recognition.first().toStdString();
    EXPECT_TRUE(recognition.first().contains(u"/mopsel/mopsel-recognition.so: not found"_s))
        << recognition.first().toStdString();
    EXPECT_EQ(log.messagesWith(u"the cut-out module did not load"_s).size(), 1)
        << log.text().toStdString();
    EXPECT_EQ(log.messagesWith(u"did not load"_s).size(), 2) << log.text().toStdString();
}

// An update check must never take a missing piece of the program for a bad signature: the
// signature check, like the archives and the page heads, needs no module.
TEST(WithoutModules, ArchivesFeedSignaturesAndLinkPagesNeedNoModule)
{
    L10n::setLanguage(L10n::Language::en);
    QTemporaryDir emptyProgramFolder;
    ASSERT_TRUE(emptyProgramFolder.isValid());
    RuntimeModule::setProgramFolder(emptyProgramFolder.path());
    test::LogCapture log;

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(u"note.txt"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("kept");
    file.close();
    const QString archive = dir.filePath(u"out.zip"_s);
    const auto written
        = ZipArchiveWriter::write(archive, { { u"note.txt"_s, file.fileName(), 0 } });
    ASSERT_TRUE(written) << written.error().message.toStdString();
    EXPECT_EQ(*written, QFileInfo(archive).size());

    // A well-formed empty ZIP (only its end record) is read, and refused as a backup without a
    // database.
    const QString emptyZip = dir.filePath(u"empty.mopselbackup"_s);
    QFile zip(emptyZip);
    ASSERT_TRUE(zip.open(QIODevice::WriteOnly));
    zip.write(QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    zip.close();
    const auto plan = BackupArchiveReader::inspect(emptyZip, dir.path());
    ASSERT_FALSE(plan);
    EXPECT_NE(plan.error().kind(), BackupError::Case::dittoFailed);

    const QByteArray page = "<html><head><title>Kept</title>"
                            "<meta property=\"og:image\" content=\"/a.png\">"
                            "<link rel=\"icon\" href=\"/i.png\"></head><body></body></html>";
    EXPECT_EQ(PageHeadParser::parse(page, "utf-8").title, u"Kept"_s);
    EXPECT_EQ(PageHeadParser::parse(page, {}).image, u"/a.png"_s);

    // RFC 8032's first Ed25519 test vector (the empty message) is taken; another message is not.
    const QByteArray key
        = QByteArray::fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    const QByteArray signature = QByteArray::fromHex(
        "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e3970"
        "1cf9b46bd25bf5f0595bbe24655141438e7a100b");
    EXPECT_TRUE(UpdateFeed::verify({}, signature.toBase64(), key));
    EXPECT_FALSE(UpdateFeed::verify("x", signature.toBase64(), key));

    log.stop();
    EXPECT_EQ(log.messagesWith(u"did not load"_s), QStringList {});
}

TEST(WithoutModules, APdfHasAThumbnail)
{
    QTemporaryDir emptyProgramFolder;
    ASSERT_TRUE(emptyProgramFolder.isValid());
    RuntimeModule::setProgramFolder(emptyProgramFolder.path());
    test::LogCapture log;

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pdf = dir.filePath(u"doc.pdf"_s);
    {
        QPdfWriter writer(pdf);
        QPainter(&writer).fillRect(QRect(0, 0, 300, 300), Qt::red);
    }
    const FileThumbnailService::Options options { .sharedCacheDir = dir.filePath(u"none"_s) };
    EXPECT_TRUE(FileThumbnailService::generate(pdf, options));

    log.stop();
    EXPECT_EQ(log.messagesWith(u"did not load"_s), QStringList {});
}

} // namespace
} // namespace mopsel
