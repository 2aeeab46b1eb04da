// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <vector>

#include <QAbstractItemModel>
#include <QHash>
#include <QStringList>

#include "UI/OverlayWindow/RichPreviews/JSONNode.h"

namespace mopsel {

// The rows of one JSON tree for JSONTreeView, read-only: the root row is the one top-level row,
// and each container's children are its pairs in key order or its elements in order. The whole
// row table is made at once, without recursion (the tree holds at most 20,000 nodes). Texts are
// chosen in the interface language each time they are asked for. GUI thread.
class JSONTreeModel final : public QAbstractItemModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JSONTreeModel)

public:
    enum Role {
        // The key, or the element's position; absent on the root row.
        LabelRole = Qt::UserRole + 1,
        // A leaf's shown text ("\"a\"", "1.10", "true", "null"); a container's summary.
        ValueRole,
        // JSONNode::Kind as an int.
        KindRole,
        // The value's lines as drawn: a string's line breaks start new lines; a very long
        // string is cut with "…" (Copy Value still copies all of it).
        LinesRole,
    };

    // A drawn line longer than this is cut, and so is a value of more lines.
    static constexpr qsizetype kMaxDrawnLineLength = 2'000;
    static constexpr qsizetype kMaxDrawnLines = 500;

    explicit JSONTreeModel(JSONNode::Ptr root, QObject *parent = nullptr);
    ~JSONTreeModel() override;

    const JSONNode::Ptr &root() const { return m_root; }
    const JSONNode *nodeAt(const QModelIndex &index) const;
    std::optional<QString> labelAt(const QModelIndex &index) const;

    // "{ } 2 keys", "[ ] 1 item", "[ ] 3 項", in the interface language.
    static QString summary(const JSONNode &node);

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    struct Row
    {
        const JSONNode *node = nullptr;
        int parent = -1;
        int position = 0;
        // Children of a row lie next to each other in the table.
        int firstChild = -1;
    };

    const Row *rowOf(const QModelIndex &index) const;
    // The drawn lines of a string row, made once.
    const QStringList &linesOf(int row) const;

    JSONNode::Ptr m_root;
    std::vector<Row> m_rows;
    mutable QHash<int, QStringList> m_lines;
};

} // namespace mopsel
