// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QScrollArea>
#include <QString>
#include <QStringList>

class QThreadPool;

namespace mopsel {

class FileThumbnailService;
class PreviewClipboard;
class Workspace;

// The content of a file item in the preview's standard frame: one existing file or folder shown
// by the view its lower-cased extension calls for, else the list of every path the item names.
namespace FilePreview {

enum class Kind {
    pathList,
    pdf,
    table,
    json,
    player,
    markdown,
    text,
    // An RTF file's rich text, read-only.
    richText,
    // The file's picture and facts; a file of a text type is shown as text instead (`text`).
    information,
};

struct Choice
{
    Kind kind = Kind::pathList;
    // The one path, for every kind but the list.
    QString path;

    bool operator==(const Choice &) const = default;
};

// The dispatch over a file item's stored content. Tests whether the one path exists (folders
// count; anything but a regular file gets the information) and, for a file without a viewer of
// its own, reads the file's start to tell a text type. GUI thread.
Choice choose(const QString &content);

// The item's paths ordered by file name in the file manager's order. Pure; any thread.
QStringList sortedPaths(const QString &content);

struct Context
{
    QThreadPool &pool;
    Workspace &workspace;
    PreviewClipboard &clipboard;
    FileThumbnailService &thumbnails;
};

// The widget of the choice.
QWidget *make(const QString &content, const Context &context, QWidget *parent);

} // namespace FilePreview

// Every path of a file item, one per line, sorted by file name, monospaced and selectable, in a
// vertical scrolling area. GUI thread only.
class FilePathList final : public QScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FilePathList)

public:
    explicit FilePathList(const QString &content, QWidget *parent = nullptr);
    ~FilePathList() override;

    // The paths as shown, top to bottom.
    QStringList shownPaths() const;
};

} // namespace mopsel
