// SPDX-License-Identifier: GPL-3.0-or-later
#include "PreviewOverlayFixture.h"

#include <algorithm>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>

#include <gtest/gtest.h>

#include "Core/Model/FilePaths.h"
#include "UI/Shared/DynamicColors.h"

namespace mopsel::test {

// The base set-up must come first, because the services and the store here are built on top of it.
// After that each object precedes its users: m_clipboard before services() lends it out, and
// m_contentMemos before makeStore, which receives it as a raw pointer and does not own it.
void PreviewOverlayFixture::SetUp()
{
    StoreFixture::SetUp();
    // Both thumbnail directories lie under m_dir, so what a test caches there stays apart from the
    // caches of the user running it.
    m_fileThumbnails = std::make_unique<FileThumbnailService>(FileThumbnailService::Options {
        .sharedCacheDir = m_dir.filePath(QStringLiteral("thumbnails")),
        .videoFrameTimeout = std::chrono::milliseconds(5000) });
    m_thumbnails = std::make_unique<ThumbnailService>(m_dir.filePath(QStringLiteral("previewThumbs")));
    m_workers = std::make_unique<PreviewWorkers>();
    m_clipboard = std::make_unique<PreviewClipboard>(m_pasteboard);
    m_contentMemos = std::make_unique<AppContentMemos>(m_imageInfo, m_barcodes, m_previewMemos);
    makeStore(ContentServices { .linkMetadata = &m_links,
                                .musicArtwork = &m_artwork,
                                .thumbnails = nullptr,
                                .textRecognizer = &m_recognizer,
                                .memos = m_contentMemos.get() });
}

void PreviewOverlayFixture::TearDown()
{
    // The store goes before anything else because it was given raw pointers to members of this
    // fixture. m_contentMemos is not reset here; it lives until the fixture itself is destroyed,
    // and so outlasts the store.
    m_store.reset();
    m_workers.reset();
    m_thumbnails.reset();
    StoreFixture::TearDown();
}

// The result refers to the fixture's own members and its callbacks capture this, so it must not be
// used once TearDown has run. The visible frame is read from m_frame at each call, so a test may
// change m_frame even after it has taken the services.
PreviewServices PreviewOverlayFixture::services()
{
    return PreviewServices {
        .memos = m_previewMemos,
        .imageInfo = m_imageInfo,
        .barcodes = m_barcodes,
        .fileThumbnails = *m_fileThumbnails,
        .settings = *m_settings,
        .workers = *m_workers,
        .clipboard = *m_clipboard,
        .workspace = m_workspace,
        .openItem =
            [this](const ClipboardItem &item) {
                // The item is recorded and then really opened through the store, so a test can
                // check m_opened as well as the store's own reaction.
                m_opened.append(item);
                m_store->opening().open({ item });
            },
        .ownsAttachment
        = [this](const ClipboardItem &item) { return m_storage->ownsAttachment(item); },
        .compositing = nullptr,
        .visibleFrame = [this] { return m_frame; },
        .beforeTextAnalysis = {},
        .thumbnails = m_thumbnails.get(),
        // A stand-in page that records what it was asked to load and how it reports.
        .makeWebView =
            [this](const QString &urlString, WebViewBindings bindings, QWidget *parent) {
                auto *page = new QWidget(parent);
                // The bindings are kept so that a test can play the page's part and report back
                // through them. The parent widget owns the page; m_webViews tracks it by QPointer,
                // which turns null once the page is deleted.
                m_webViews.append({ urlString, std::move(bindings), page });
                return page;
            },
        .motion = nullptr,
        .beforeImageDecode = {},
        .storedCharacters = {},
    };
}

ClipboardItem PreviewOverlayFixture::addText(const QString &text)
{
    // Whole, as the panel hands a preview its item, though the list holds only a long text's
    // start.
    return *store().fullItem(addUser(CapturedContent::text(text)));
}

ClipboardItem PreviewOverlayFixture::addRtf(const QByteArray &data, const QString &plain)
{
    return addUser(CapturedContent { CapturedContent::Rtf { data, plain } });
}

ClipboardItem PreviewOverlayFixture::addImage(int width, int height)
{
    return addUser(CapturedContent { CapturedContent::Image { png(width, height) } });
}

ClipboardItem PreviewOverlayFixture::item(ItemType type, const QString &content, qint64 id)
{
    ClipboardItem value;
    value.id = ItemId { id };
    value.type = type;
    value.content = content;
    // A fixed time keeps text derived from the creation date the same from run to run.
    value.createdAt = 1'765'703'100; // Dec 14 2025, 09:05 UTC
    return value;
}

ClipboardItem PreviewOverlayFixture::fileItem(const QString &name, const QByteArray &bytes)
{
    return item(ItemType::file, writeFile(name, bytes));
}

// The entries are pasted unchecked into the page dictionary, so they must be valid PDF syntax; an
// empty array gives a plain page.
QByteArray PreviewOverlayFixture::pdf(const QByteArray &pageEntries)
{
    const QList<QByteArray> objects {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] " + pageEntries + " >>",
    };
    QByteArray out = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is appended, since the cross-reference table needs
        // the byte where each object starts. The header is 9 bytes, so object 1 starts at 9, and
        // as it takes 49 bytes, object 2 starts at 58.
        offsets.append(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    // The count is one more than the objects because entry 0 is the head of the free list: three
    // objects give "0 4". Each entry must be exactly 20 bytes, hence the ten-digit padding and the
    // space before the newline.
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1)
        + " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// The size is written as ffmpeg takes it, such as "320x240", and both sides must be even for
// yuv420p. An empty rotation needs one ffmpeg run, any other needs two.
std::optional<QString> PreviewOverlayFixture::video(const QString &name, const QString &size,
                                                    const QString &rotation)
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        return std::nullopt;
    const QString path = m_dir.filePath(name);
    QStringList arguments { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                            QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                            QStringLiteral("color=c=blue:s=%1:d=0.5").arg(size),
                            QStringLiteral("-c:v"), QStringLiteral("libx264"),
                            QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p") };
    // With a rotation, the first run writes to a side file, as ffmpeg cannot read and write the
    // same path: "a.mp4" is encoded to "a.mp4.plain.mp4" and then copied to "a.mp4". The ending
    // also tells ffmpeg which container to write.
    const QString encoded = rotation.isEmpty() ? path : path + QStringLiteral(".plain.mp4");
    arguments << encoded;
    const auto run = [&ffmpeg](const QStringList &args) {
        QProcess process;
        process.start(ffmpeg, args);
        // A program that fails to start or runs past 30 seconds counts as a failure, just like a
        // non-zero exit code.
        return process.waitForFinished(30000) && process.exitCode() == 0;
    };
    if (!run(arguments))
        return std::nullopt;
    // ffmpeg 5 writes the display matrix of a rotation only when it copies the stream.
    if (!rotation.isEmpty()
        && !run({ QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                  QStringLiteral("-i"), encoded, QStringLiteral("-c"), QStringLiteral("copy"),
                  QStringLiteral("-metadata:s:v:0"), QStringLiteral("rotate=") + rotation, path }))
        return std::nullopt;
    return path;
}

QByteArray PreviewOverlayFixture::rtf(const QList<std::pair<QString, QString>> &runs)
{
    // The leading semicolon makes entry 0 the automatic colour, which uncoloured runs select with
    // \cf0. Real colours therefore count from 1.
    QByteArray table = "{\\colortbl;";
    QByteArray body;
    int colours = 0;
    for (const auto &[text, colour] : runs) {
        if (colour.isEmpty()) {
            // The space after the control word ends it and is not part of the text, so a run's own
            // leading space survives. Text is not escaped: it must hold no backslash or brace and
            // stay within Latin-1.
            body += "\\cf0 " + text.toLatin1();
            continue;
        }
        const QColor c(colour);
        table += "\\red" + QByteArray::number(c.red()) + "\\green" + QByteArray::number(c.green())
            + "\\blue" + QByteArray::number(c.blue()) + ";";
        // Each coloured run adds its own table entry, even for a repeated colour, which keeps the
        // index in step with the table. A white "A" followed by a plain "B" gives the body "\cf1
        // A\cf0 B".
        body += "\\cf" + QByteArray::number(++colours) + " " + text.toLatin1();
    }
    table += "}";
    return "{\\rtf1\\ansi{\\fonttbl\\f0 Helvetica;}" + table + "\\f0 " + body + "}";
}

void PreviewOverlayFixture::expectHighlighted(const QTextEdit &view,
                                              const QList<CodeHighlighter::Range> &ranges)
{
    const Appearance appearance = DynamicColors::appearanceOf(view);
    qsizetype coloured = 0;
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const qsizetype start = fragment.position();
            const qsizetype end = start + fragment.length();
            // Ranges are half-open and count from the start of the document, as fragment positions
            // do: start 4 with length 3 covers 4 to 6. Only the fragment's first character is
            // looked up; the end is checked separately below.
            const auto range = std::find_if(ranges.begin(), ranges.end(), [&](const auto &r) {
                return r.start <= start && start < r.start + r.length;
            });
            SCOPED_TRACE(fragment.text().toStdString());
            if (range == ranges.end()) {
                EXPECT_EQ(fragment.charFormat().foreground().style(), Qt::NoBrush);
                continue;
            }
            EXPECT_LE(end, range->start + range->length);
            EXPECT_EQ(fragment.charFormat().foreground().color(),
                      CodeHighlighter::color(range->kind).resolved(appearance));
            coloured += fragment.length();
        }
    }
    // The totals catch a range that was never coloured, which the loop alone would pass. With
    // ranges of 4 and 3 characters and the second left plain, its text joins an uncoloured
    // fragment, and 4 is compared with 7. Ranges must not overlap or span a block break, since
    // those characters would be counted here but not above.
    qsizetype highlighted = 0;
    for (const CodeHighlighter::Range &range : ranges)
        highlighted += range.length;
    EXPECT_EQ(coloured, highlighted);
}

} // namespace mopsel::test
