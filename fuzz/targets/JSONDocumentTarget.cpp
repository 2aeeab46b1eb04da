// SPDX-License-Identifier: GPL-3.0-or-later
// A ".json" file as the file preview reads it: decoded by the text loader, parsed into the tree,
// and every row of the tree's model asked for what the view draws. A tree serialises to a text
// that parses to the same tree.
#include <QModelIndex>

#include "FuzzTargets.h"
#include "UI/OverlayWindow/FilePreviews/FileTextLoader.h"
#include "UI/OverlayWindow/RichPreviews/JSONNode.h"
#include "UI/OverlayWindow/RichPreviews/JSONTreeModel.h"

namespace mopsel::fuzz {

namespace {

int countNodes(const JSONNode &node)
{
    int count = 1;
    for (const JSONNode::Member &member : node.members())
        count += countNodes(*member.value);
    for (const JSONNode::Ptr &element : node.elements())
        count += countNodes(*element);
    return count;
}

void walk(const JSONTreeModel &model, const QModelIndex &parent, int &rows)
{
    const int count = model.rowCount(parent);
    for (int row = 0; row < count; ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        MOPSEL_FUZZ_CHECK(index.isValid());
        MOPSEL_FUZZ_CHECK(model.parent(index) == parent);
        MOPSEL_FUZZ_CHECK(model.nodeAt(index) != nullptr);
        for (const int role : { int(Qt::DisplayRole), int(JSONTreeModel::LabelRole),
                                int(JSONTreeModel::ValueRole), int(JSONTreeModel::KindRole),
                                int(JSONTreeModel::LinesRole) })
            (void)model.data(index, role);
        const QStringList lines = model.data(index, JSONTreeModel::LinesRole).toStringList();
        MOPSEL_FUZZ_CHECK(lines.size() <= JSONTreeModel::kMaxDrawnLines + 1);
        ++rows;
        walk(model, index, rows);
    }
}

} // namespace

void jsonDocument(const QByteArray &data)
{
    const FileTextLoader::LoadedText loaded = FileTextLoader::decode(data);
    MOPSEL_FUZZ_CHECK(loaded.text.size() <= FileTextLoader::kMaxCharacters * 2);
    const JSONNode::Ptr root = JSONNode::parse(loaded.text);
    if (!root)
        return;
    MOPSEL_FUZZ_CHECK(root->isContainer());
    const int nodes = countNodes(*root);
    MOPSEL_FUZZ_CHECK(nodes <= JSONNode::kMaxNodes);

    // Deep trees indent their way past the size a text may have; those are not read back.
    const QString written = root->serialized();
    if (written.toUtf8().size() < JSONNode::kMaxBytes) {
        const JSONNode::Ptr again = JSONNode::parse(written);
        MOPSEL_FUZZ_CHECK(again != nullptr);
        MOPSEL_FUZZ_CHECK(again->serialized() == written);
    }

    const JSONTreeModel model(root);
    int rows = 0;
    walk(model, {}, rows);
    MOPSEL_FUZZ_CHECK(rows == nodes);
}

} // namespace mopsel::fuzz
