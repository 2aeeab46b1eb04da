// SPDX-License-Identifier: GPL-3.0-or-later
// The render sheet of file and link card faces, filled by the real loaders from files made here:
// a PDF thumbnail, a code snippet, a file list with a missing file, an information panel, and
// link cards with a picture, a logo badge, a site icon and the bare address. Each face is checked
// for what it draws; file-link-cards-render-sheet.png is written where screenshots go.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTest>

#include "Core/Localization/L10n.h"
#include "Services/Icons/AppIconProvider.h"
#include "Services/Thumbnails/FileThumbnailService.h"
#include "UI/Panel/CardLoading/FileCardLoader.h"
#include "UI/Panel/Cards/LinkCardBody.h"
#include "UI/Shared/ChromeGray.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Fonts.h"
#include "UI/Shared/PanelSurface.h"
#include "support/SheetInk.h"
#include "support/TemporaryIconTheme.h"
#include "support/TestSupport.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

// Cards are kSide pixels square, with kGap between them and along the edges and kColumns to a row.
// The painting and the pixel checks both work out their positions from these three values, so a
// change here moves both.
constexpr int kSide = 250;
constexpr int kGap = 20;
constexpr int kColumns = 4;

// One face to draw. File cards carry the state their loader filled in, link cards carry a preview
// and a site icon, and the fields of the other kind stay empty.
struct Card
{
    QString label;
    ClipboardItem item;
    FileCardBody::State file;
    QImage preview;
    QImage favicon;
};

// Draws the frame, the sunken content area, the face by the real card painter for its type, and
// the label below. save and restore keep the clip, pens and font from leaking into the next card.
void drawCard(QPainter &p, QPointF at, const Card &card, Appearance appearance)
{
    const QRectF frame(at, QSizeF(kSide, kSide));
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(PanelSurface::elevated().resolved(appearance));
    p.setPen(QPen(ChromeGray::border().resolved(appearance), 1));
    p.drawRoundedRect(frame, 12, 12);
    // With a side of 250 the content is 240 wide and 250 - 10 - 62 = 178 high, set in by 5. The
    // test computes the same rectangle again to count pixels, so the two must change together.
    const QRectF content(frame.left() + 5, frame.top() + 5, kSide - 10, kSide - 10 - 62);
    QPainterPath clip;
    clip.addRoundedRect(content, 4, 4);
    p.setClipPath(clip);
    p.fillRect(content, ChromeGray::sunken().resolved(appearance));
    if (card.item.type == ItemType::url)
        LinkCardBody::paint(p, content, card.item, card.preview, card.favicon, content.height(),
                            appearance);
    else
        FileCardBody::paint(p, content, card.item, card.file, appearance);
    // The label lies below the content, so the clip has to go first or none of its text would
    // show.
    p.setClipping(false);
    p.setPen(DynamicColors::primary(appearance));
    p.setFont(Fonts::system(12.5, QFont::DemiBold));
    p.drawText(QRectF(frame.left() + 12, content.bottom() + 8, kSide - 24, 22),
               Qt::AlignLeft | Qt::AlignVCenter, card.label);
    p.restore();
}

class FileLinkRenderSheet : public ::testing::Test
{
protected:
    void SetUp() override
    {
        L10n::setLanguage(L10n::Language::en);
        ASSERT_TRUE(m_dir.isValid());
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Returns the full path. The QFile closes when it goes out of scope, so the data is written
    // out before the caller uses the name. It uses EXPECT because ASSERT needs a function that
    // returns void.
    QString write(const QString &name, const QByteArray &data)
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        return file.fileName();
    }

    // Runs the real loader on a new file item and applies its outcome to the card's own state.
    // Several paths go in as one content string, one path to a line.
    Card fileCard(const QString &label, const QString &content)
    {
        Card card { label, {}, {}, {}, {} };
        card.item.type = ItemType::file;
        card.item.content = content;
        QFuture<FileCardLoader::Apply> future = m_loader.load(card.item);
        // qWaitFor keeps the event loop turning while it polls, so a load step posted to this
        // thread can still run.
        EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 30000));
        // A future can finish without a result, and result() must not be called on it then. An
        // empty function is skipped as well; in both cases the state keeps its defaults.
        if (future.resultCount() > 0 && future.result())
            future.result()(card.file);
        return card;
    }

    static Card linkCard(const QString &label, const QImage &preview, const QImage &favicon)
    {
        Card card { label, {}, {}, preview, favicon };
        card.item.type = ItemType::url;
        // The address has whitespace at both ends and is long enough to need several lines, so the
        // bare-address face has to cope with both.
        card.item.content = u"\n  https://example.org/articles/2024/a-rather-long-address-that-"
                            u"needs-several-lines?topic=cards&page=3  \n"_s;
        return card;
    }

    // Members are built in this order and destroyed in reverse. The directory comes first because
    // the theme and the thumbnail cache take paths inside it, and the loader comes last because it
    // is built from the services above it.
    QTemporaryDir m_dir;
    test::TemporaryIconTheme m_theme {
        m_dir.path(),
        { { u"mimetypes"_s, u"image-png"_s, QColor(0x3d, 0x8b, 0xd9) },
          { u"mimetypes"_s, u"text-x-generic"_s, QColor(0x9a, 0x9a, 0x9a) },
          { u"mimetypes"_s, u"application-octet-stream"_s, QColor(0x6b, 0x6b, 0x75) } }
    };
    AppIconProvider m_icons { {} };
    FileThumbnailService m_thumbnails { FileThumbnailService::Options {
        .sharedCacheDir = m_dir.filePath(u"shared"_s) } };
    // Text by path for the loader's reader below. It is looked up when the loader asks, so a test
    // can add entries after the fixture is built.
    QHash<QString, QString> m_texts;
    FileCardLoader m_loader { m_thumbnails, m_icons,
                              [this](const QString &file) -> std::optional<QString> {
                                  // A path without an entry gives no value, which differs from a
                                  // file whose text is empty.
                                  if (!m_texts.contains(file))
                                      return std::nullopt;
                                  return m_texts.value(file);
                              } };
};

TEST_F(FileLinkRenderSheet, DrawsFileAndLinkFacesInBothAppearances)
{
    const QString pdf = path(u"Quarterly report.pdf"_s);
    {
        // Page size and resolution are set before the painter begins the page. At 72 dots per inch
        // one unit is one point, and A4 is 595 points wide, the width of the band. The block ends
        // the painter and then the writer, which completes the file before a loader opens it.
        QPdfWriter writer(pdf);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setResolution(72);
        QPainter p(&writer);
        p.fillRect(QRect(0, 0, 595, 120), QColor(0x2d, 0x6c, 0xdf));
        p.setPen(Qt::white);
        p.setFont(Fonts::system(36, QFont::Bold));
        p.drawText(QRect(40, 30, 500, 60), Qt::AlignVCenter, u"Quarterly report"_s);
        p.setPen(Qt::black);
        p.setFont(Fonts::system(14));
        for (int line = 0; line < 30; ++line)
            p.drawText(40, 170 + line * 22, u"Line %1 of the first page's text"_s.arg(line + 1));
    }
    // The file on disk stays empty: it only has to exist. Its text comes from m_texts under the
    // same path, so the snippet shows the lines inserted here.
    const QString script = write(u"deploy.sh"_s, "");
    m_texts.insert(script, u"#!/bin/sh\n# Deploy the site\nset -e\nfor host in a b; do\n"
                           u"  rsync -av --delete build/ \"$host:/srv/www\" # copy\n"
                           u"  echo 'done' 42\ndone\n"_s);
    QStringList list;
    for (const QString &name : { u"notes.txt"_s, u"a10.png"_s, u"a2.png"_s, u"Budget.xlsx"_s })
        list.append(write(name, "x"));
    // This path is listed but not created, so the list face has one row for a missing file.
    list.append(path(u"removed.doc"_s));
    const QString info = write(u"archive-2024-final.tar.gz"_s, QByteArray(123456, 'z'));

    // A new QImage holds undefined pixels, hence the transparent fill. The disc is 112 across,
    // about 9850 pixels, and leaves the corners see-through.
    QImage logo(128, 128, QImage::Format_ARGB32);
    logo.fill(Qt::transparent);
    {
        QPainter p(&logo);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(0xe8, 0x4a, 0x27));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(8, 8, 112, 112));
    }
    QImage photo(1200, 630, QImage::Format_RGB32);
    {
        QPainter p(&photo);
        QLinearGradient sky(0, 0, 0, 630);
        sky.setColorAt(0, QColor(0x4a, 0x90, 0xd9));
        sky.setColorAt(1, QColor(0xf5, 0xc2, 0x6b));
        p.fillRect(photo.rect(), sky);
    }

    // The labels are more than captions: the pixel checks below pick their expectations by label,
    // and the assertions after the list pick cards by position. Renaming or reordering an entry
    // means changing those too.
    const QList<Card> cards {
        fileCard(u"PDF thumbnail"_s, pdf),
        fileCard(u"Snippet"_s, script),
        fileCard(u"File list"_s, list.join(u'\n')),
        fileCard(u"Information panel"_s, info),
        fileCard(u"Missing file"_s, path(u"gone/Old notes.key"_s)),
        linkCard(u"Link picture"_s, photo, {}),
        linkCard(u"Link logo badge"_s, logo, {}),
        linkCard(u"Link site icon"_s, {}, logo.scaled(32, 32)),
        linkCard(u"Link address"_s, {}, {}),
    };
    // Stops before drawing if a loader left the state of its face unset; otherwise the sheet would
    // show a fallback under the wrong label.
    ASSERT_TRUE(cards[0].file.thumbnail);
    ASSERT_TRUE(cards[1].file.snippet);
    ASSERT_TRUE(cards[2].file.multiRows);
    ASSERT_TRUE(cards[3].file.fileInfo);

    // Rounds up: nine cards in four columns give (9 + 3) / 4 = 3 rows. One half is 4 * 270 + 20 =
    // 1100 wide, so the sheet is 2200 by 830.
    const int rows = int((cards.size() + kColumns - 1) / kColumns);
    const int columnWidth = kColumns * (kSide + kGap) + kGap;
    QImage sheet(2 * columnWidth, rows * (kSide + kGap) + kGap, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&sheet);
        p.setRenderHint(QPainter::TextAntialiasing);
        for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
            const int left = appearance == Appearance::light ? 0 : columnWidth;
            p.fillRect(QRect(left, 0, columnWidth, sheet.height()),
                       appearance == Appearance::dark ? QColor(0x2b, 0x2b, 0x2d)
                                                      : QColor(0xef, 0xef, 0xef));
            for (qsizetype i = 0; i < cards.size(); ++i) {
                // Integer division picks the row. Card 5 falls in column 1 of row 1, at 20 + 270 =
                // 290 both across and down within its half.
                const QPointF at(left + kGap + (i % kColumns) * (kSide + kGap),
                                 kGap + (i / kColumns) * (kSide + kGap));
                drawCard(p, at, cards.at(i), appearance);
            }
        }
    }
    // Saved before the pixel checks, so a failing run still leaves a picture to look at.
    EXPECT_TRUE(test::saveScreenshot(sheet, u"file-link-cards-render-sheet"_s));

    // The same values as the PDF's band and the logo's disc above; the counts below depend on them
    // matching.
    const QColor pdfBand(0x2d, 0x6c, 0xdf);
    const QColor badge(0xe8, 0x4a, 0x27);
    for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
        SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
        const int left = appearance == Appearance::light ? 0 : columnWidth;
        for (qsizetype i = 0; i < cards.size(); ++i) {
            SCOPED_TRACE(cards.at(i).label.toStdString());
            // The content area above the label.
            const QRect content(left + kGap + int(i % kColumns) * (kSide + kGap) + 5,
                                kGap + int(i / kColumns) * (kSide + kGap) + 5, kSide - 10,
                                kSide - 10 - 62);
            const QString &label = cards.at(i).label;
            // Every face draws its text, rows, picture or symbol.
            EXPECT_GT(test::inkIn(sheet, content), 400);
            // The PDF's first page with its blue band; the logo as a badge and as the icon.
            EXPECT_EQ(test::pixelsNear(sheet, pdfBand, content) > 1000,
                      label == u"PDF thumbnail"_s);
            const int logo = test::pixelsNear(sheet, badge, content);
            if (label == u"Link logo badge"_s) {
                // A disc of 4000 pixels is about 71 across, so a badge drawn much smaller than the
                // 112 of its source fails.
                EXPECT_GT(logo, 4000);
            } else if (label == u"Link site icon"_s) {
                // At its own 32 pixels the icon's disc is 28 across, about 616 pixels, so the face
                // has to draw it enlarged to pass.
                EXPECT_GT(logo, 1000);
            } else {
                // Exactly zero: no other face, file icon or label may use a colour close to the
                // logo's.
                EXPECT_EQ(logo, 0);
            }
        }
    }
}

} // namespace
} // namespace mopsel
