// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/PreviewOverlay/FilePreview.h"

#include <algorithm>

#include <QFileInfo>
#include <QLabel>
#include <QMimeDatabase>
#include <QPalette>
#include <QVBoxLayout>

#include "Core/Model/FilePaths.h"
#include "Core/Model/TextUtils.h"
#include "UI/OverlayWindow/FilePreviews/FileTextLoader.h"
#include "UI/OverlayWindow/FilePreviews/FileTextPreview.h"
#include "UI/OverlayWindow/MediaPreviews/PDFPreviewView.h"
#include "UI/OverlayWindow/MediaPreviews/QLSystemPreview.h"
#include "UI/OverlayWindow/MediaPreviews/VideoPlayerView.h"
#include "UI/OverlayWindow/PreviewOverlay/RTFDocumentView.h"
#include "UI/OverlayWindow/PreviewScrollBars.h"
#include "UI/OverlayWindow/RichPreviews/CSVTableView.h"
#include "UI/OverlayWindow/RichPreviews/JSONFilePreview.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Fonts.h"

namespace mopsel {

namespace {

// Picks and builds the preview widget for a clipboard item made of file paths. choose() splits the
// content and, for one existing path, decides the kind from the file's type, its extension and,
// last, its MIME type. make() turns that choice into a viewer and passes on the services it needs
// from the context. What gets no viewer of its own ends in FilePathList, which shows the paths as
// sorted by sortedPaths().
constexpr qreal kPathSize = 13;
constexpr int kFilePreviewRowSpacing = 4;
constexpr int kPadding = 14;

// A slash at the very end is skipped in the search but kept in the result: "/a/docs/" gives
// "docs/", "/a/b.txt" gives "b.txt". A path with no other slash comes back whole.
QString lastComponent(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/', path.endsWith(u'/') ? -2 : -1);
    return slash < 0 ? path : path.mid(slash + 1);
}

// The text after the last dot of the last path component, lower-cased; empty without a dot.
QString lowerExtension(const QString &path)
{
    // Cutting to the last component first keeps a dot in a folder's name out of it: "/a.d/readme"
    // has no extension, "/a.d/x.tar.GZ" has "gz".
    const QString name = lastComponent(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

} // namespace

namespace FilePreview {

// The first test that matches wins, so the order is part of the rule. No path, several paths or a
// missing file give the default Choice.
Choice choose(const QString &content)
{
    const QStringList paths = FilePaths::split(content);
    if (paths.size() != 1)
        return {};
    const QString &path = paths.first();
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    // A folder, FIFO or device is never handed to a viewer that would read it.
    if (!info.isFile())
        return { Kind::information, path };
    // A known extension decides without a look at the content: a file named "x.json" goes to the
    // JSON preview whatever it holds.
    const QString extension = lowerExtension(path);
    if (extension == u"pdf")
        return { Kind::pdf, path };
    if (extension == u"csv" || extension == u"tsv")
        return { Kind::table, path };
    if (extension == u"json")
        return { Kind::json, path };
    if (VideoPlayerView::supportedExtensions().contains(extension))
        return { Kind::player, path };
    if (FileTextLoader::markdownExtensions().contains(extension))
        return { Kind::markdown, path };
    if (FileTextLoader::textExtensions().contains(extension))
        return { Kind::text, path };
    // Reached by files whose extension is in none of the lists above. In the MIME database SVG and
    // RTF descend from plain text, so the picture and rich text tests must stay ahead of the plain
    // text test.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    // SVG and RTF are text underneath but are meant to be seen: the drawing as a picture (the
    // thumbnail service decodes it under the rules for untrusted SVG), the rich text laid out.
    if (type.name().startsWith(u"image/"))
        return { Kind::information, path };
    if (extension == u"rtf" || type.inherits(QStringLiteral("text/rtf"))) {
        // Laid out on the GUI thread, so only a file of ordinary size.
        if (info.size() <= FileTextLoader::kMaxFileBytes)
            return { Kind::richText, path };
        // A rich text over the limit is not shown as its source either; it gets the information
        // view.
        return { Kind::information, path };
    }
    // What a system previewer shows of a text type (HTML, CSS, subtitles) is its text.
    if (type.inherits(QStringLiteral("text/plain")))
        return { Kind::text, path };
    return { Kind::information, path };
}

QStringList sortedPaths(const QString &content)
{
    QStringList paths = FilePaths::split(content);
    // Compares the last components, not the folders. Being stable, it leaves files of the same
    // name in the order written: "/b/x.txt" before "/a/x.txt" stays so.
    std::stable_sort(paths.begin(), paths.end(), [](const QString &a, const QString &b) {
        return TextUtils::finderLessThan(lastComponent(a), lastComponent(b));
    });
    return paths;
}

// Looks at the file system through choose() at the moment of the call. With a null parent the
// caller has to own the returned widget.
QWidget *make(const QString &content, const Context &context, QWidget *parent)
{
    const Choice choice = choose(content);
    const FileTextPreview::Context textContext { context.pool, context.workspace };
    switch (choice.kind) {
    // Leaves the switch for the list at the end, which takes the whole content because there may
    // be more than one path.
    case Kind::pathList:
        break;
    case Kind::pdf:
        return new PDFPreviewView(choice.path, parent);
    case Kind::table:
        return new CSVTableView(choice.path, context.pool, parent);
    case Kind::json:
        return new JSONFilePreview(
            choice.path,
            JSONFilePreview::Context { context.pool, context.workspace, context.clipboard },
            parent);
    case Kind::player:
        return new VideoPlayerView(choice.path, parent);
    case Kind::markdown:
        // The flag is what sets Markdown apart from plain text; both use the same view.
        return new FileTextPreview(choice.path, true, textContext, parent);
    case Kind::text:
        return new FileTextPreview(choice.path, false, textContext, parent);
    case Kind::richText:
        // Takes the appearance from the parent, or from a default palette when there is none.
        return new RTFDocumentView(choice.path,
                                   parent ? DynamicColors::appearanceOf(*parent)
                                          : DynamicColors::appearanceOf(QPalette()),
                                   context.workspace, parent);
    case Kind::information:
        return new QLSystemPreview(choice.path, context.thumbnails, parent);
    }
    return new FilePathList(content, parent);
}

} // namespace FilePreview

FilePathList::FilePathList(const QString &content, QWidget *parent)
    : QScrollArea(parent)
{
    setObjectName(QStringLiteral("filePathList"));
    setFrameShape(QFrame::NoFrame);
    // Lets the rows fill a larger viewport; they are not squeezed below their minimum, so a long
    // path scrolls sideways.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    PreviewScrollBars::apply(*this);
    auto *rows = new QWidget(viewport());
    rows->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(rows);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kFilePreviewRowSpacing);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    for (const QString &path : FilePreview::sortedPaths(content)) {
        auto *row = new QLabel(rows);
        // shownPaths() finds the rows by this name, so the two must change together.
        row->setObjectName(QStringLiteral("filePath"));
        // Paths are shown as written: "<b>.txt" is a name, not markup.
        row->setTextFormat(Qt::PlainText);
        row->setText(path);
        row->setFont(Fonts::monospaced(kPathSize));
        row->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(row);
    }
    // Set once the layout and rows are in place; the scroll area owns the widget from here on.
    setWidget(rows);
}

FilePathList::~FilePathList() = default;

// Reads the labels back, in the order they were created, which is the sorted order on screen.
QStringList FilePathList::shownPaths() const
{
    QStringList paths;
    const QList<QLabel *> rows = widget()->findChildren<QLabel *>(QStringLiteral("filePath"));
    for (const QLabel *row : rows)
        paths.append(row->text());
    return paths;
}

} // namespace mopsel
