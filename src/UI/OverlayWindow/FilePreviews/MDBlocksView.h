// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include <QList>
#include <QTimer>
#include <QWidget>

#include "UI/OverlayWindow/FilePreviews/MDBlock.h"

class QTextDocument;
class QUrl;

namespace mopsel {

class MDDocumentWriter;
class ReadOnlyTextView;
class Workspace;

// Draws rendered markdown: the blocks stand in a column 10 pixels apart, a text block as a
// selectable text view as tall as its text, a table as a grid across the full width. It has no
// scrolling of its own. Fonts and colours are applied here, in the appearance of the widget's
// palette, and again when the palette changes. A clicked web or mail link goes to the workspace;
// any other address does nothing. A long document is built in pieces over several turns of the
// event loop, front to back, so that the window keeps answering while thousands of blocks are
// made; a short one is complete when the constructor returns. GUI thread only.
class MDBlocksView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MDBlocksView)

public:
    MDBlocksView(QList<MDBlock> blocks, Workspace &workspace, QWidget *parent = nullptr);
    ~MDBlocksView() override;

    const QList<MDBlock> &blocks() const { return m_blocks; }
    // Whether every block has its widget; built() is emitted when the last piece is in.
    bool isComplete() const { return m_next >= m_blocks.size(); }

    // Puts the text with its styles and highlights into the document, over `base` as the font of
    // unstyled text, in the appearance of `appearanceSource`. The final line break of a block
    // ends its last line and makes no empty line of its own.
    static void fillDocument(QTextDocument &document, const MDText &text, const QFont &base,
                             const QWidget &appearanceSource);
    // Whether a clicked link is handed to the workspace: web and mail addresses only.
    static bool opensLink(const QUrl &url);

Q_SIGNALS:
    void built();

protected:
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    void buildPiece();
    ReadOnlyTextView *textView(std::unique_ptr<QTextDocument> document);
    QWidget *table(const MDBlock &block);
    void openLink(const QUrl &url);

    QList<MDBlock> m_blocks;
    Workspace &m_workspace;
    // The blocks stand in runs of a few dozen, each run a column of its own inside the view's
    // column, so that adding a piece lays out one run and the list of runs, not every block.
    QWidget *m_run = nullptr;
    qsizetype m_next = 0;
    // The document of a long text block being written over several pieces.
    std::unique_ptr<QTextDocument> m_writing;
    std::unique_ptr<MDDocumentWriter> m_writer;
    QTimer m_nextPiece;
    bool m_rebuilding = false;
};

} // namespace mopsel
