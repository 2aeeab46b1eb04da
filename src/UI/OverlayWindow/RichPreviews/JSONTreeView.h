// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QTreeView>

#include "UI/OverlayWindow/RichPreviews/JSONNode.h"

class QMenu;

namespace mopsel {

class JSONTreeModel;
class PreviewClipboard;

// The scrollable, collapsible tree of one JSON document, read-only: the root row and the rows
// of depth 1 start expanded. Each row shows its key or position, the value in the colour of its
// kind (a container its summary), monospaced at 12.5 px, all as plain text; a double click on a
// string or number opens a read-only field over it whose text can be selected and copied. A
// secondary click offers Copy JSON (containers) or Copy Value (leaves), and Copy Key on every
// row but the root; each writes one plain text through the previews' clipboard. GUI thread.
class JSONTreeView final : public QTreeView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JSONTreeView)

public:
    JSONTreeView(JSONNode::Ptr root, PreviewClipboard &clipboard, QWidget *parent = nullptr);
    ~JSONTreeView() override;

    JSONTreeModel &treeModel() const { return *m_model; }

    // The context menu of a row, owned by `parent`; none for an invalid index.
    QMenu *contextMenuFor(const QModelIndex &index, QWidget *parent);

protected:
    void updateGeometries() override;
    void changeEvent(QEvent *event) override;

private:
    void showContextMenu(const QPoint &position);

    PreviewClipboard &m_clipboard;
    JSONTreeModel *m_model;
};

} // namespace mopsel
