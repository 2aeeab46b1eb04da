// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QIcon>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include "Core/Model/ClipboardItem.h"
#include "Core/Model/DynamicColor.h"
#include "Services/Highlighting/CodeHighlighter.h"
#include "UI/Panel/Cards/CardImage.h"

class QPainter;
class QRectF;

namespace mopsel {

// The face of a file card that is not a single image file: a list of its files, or for one file
// its thumbnail, a snippet of its text, or an information panel (name, folder, size and dates, or
// the missing-file state). What the face shows comes from its State, which only FileCardLoader
// fills; painting reads the item and the state and touches nothing else. GUI thread for painting
// and the texts; the layout rules are pure.
namespace FileCardBody {

// The facts of the information panel.
struct SingleFileInfo
{
    QString name;
    // The path without its last component.
    QString directory;
    std::optional<QString> sizeText;
    std::optional<QString> createdText;
    std::optional<QString> modifiedText;
    bool exists = false;

    bool operator==(const SingleFileInfo &) const = default;
};

// One row of the file list.
struct MultiFileRow
{
    // The full path.
    QString id;
    QString name;
    CardIcon icon;
    bool exists = false;

    bool operator==(const MultiFileRow &) const = default;
};

// The first characters of a text or markdown file, with the colouring of code.
struct Snippet
{
    QString text;
    // Empty for markdown, which stays uncoloured.
    QList<CodeHighlighter::Range> ranges;

    bool operator==(const Snippet &) const = default;
};

// What the loader found; a field once set is never cleared by the body.
struct State
{
    std::optional<CardImage> thumbnail;
    // The thumbnail blurred for the backdrop behind it (made with it, off the GUI thread).
    CardImage backdrop;
    std::optional<Snippet> snippet;
    std::optional<SingleFileInfo> fileInfo;
    std::optional<QList<MultiFileRow>> multiRows;

    bool operator==(const State &) const = default;
};

enum class Face {
    clear,
    fileList,
    thumbnail,
    snippet,
    infoPanel,
};

// The user-perceived characters a snippet keeps, and the lines it shows.
inline constexpr int snippetCharacters = 700;
inline constexpr int snippetLines = 11;
// An information panel at least this high shows two-line names and keeps more room for them.
inline constexpr qreal tallPanelHeight = 190;

// The item's paths: its content split at line feeds, empty lines dropped, nothing trimmed.
QStringList paths(const QString &content);

Face face(const ClipboardItem &item, const State &state);

// How many of the size and date rows fit a panel of that height.
int infoRowBudget(qreal height, bool exists);

// The rows a list of `count` files shows in `innerHeight` (the height inside its 12-pixel
// inset), and how many files the overflow line counts (0: no overflow line). A single file that
// does not fit is shown rather than counted.
struct ListLayout
{
    int shownRows = 0;
    int overflow = 0;

    bool operator==(const ListLayout &) const = default;
};
ListLayout listLayout(qreal innerHeight, int count);

QString missingFileText();
QString overflowText(int count);

// The thumbnail reduced and softened into the backdrop drawn behind it. Any thread.
QImage blurredBackdrop(const QImage &thumbnail);

// Paints the face chosen by face() into `bounds` (the card's content area).
void paint(QPainter &p, const QRectF &bounds, const ClipboardItem &item, const State &state,
           Appearance appearance);

} // namespace FileCardBody
} // namespace mopsel
