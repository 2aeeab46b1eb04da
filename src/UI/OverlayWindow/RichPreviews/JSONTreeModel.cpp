// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/RichPreviews/JSONTreeModel.h"

#include "Core/Localization/L10n.h"
#include "Core/Model/TextUtils.h"

namespace mopsel {

namespace {

// The shown lines of a value, cut where drawing them would take long.
QStringList drawnLines(const QString &shown)
{
    // The caller passes the text with its quotation marks already on, so the first and last lines
    // carry them. The result has at most kMaxDrawnLines lines plus one line that is just "…".
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = shown.size();
    // The test is <= so that a break at the very end still yields a last, empty line: "a\n" has
    // size 2, gives "a", then start = 2 and one empty line.
    while (start <= size) {
        if (lines.size() == JSONTreeModel::kMaxDrawnLines) {
            lines.append(QStringLiteral("…"));
            break;
        }
        qsizetype end = start;
        while (end < size && !TextUtils::isLineBreak(shown[end].unicode()))
            ++end;
        QStringView line = QStringView(shown).mid(start, end - start);
        if (line.size() > JSONTreeModel::kMaxDrawnLineLength)
            lines.append(line.left(JSONTreeModel::kMaxDrawnLineLength) + u'…');
        else
            lines.append(line.toString());
        // This must come before the step below, which reads shown[end] and needs end to lie inside
        // the text.
        if (end == size)
            break;
        // CR LF is one break.
        start = end + (shown[end] == u'\r' && end + 1 < size && shown[end + 1] == u'\n' ? 2 : 1);
    }
    return lines;
}

} // namespace

// The place of a row in m_rows is its identity: createIndex stores it as the internal id, and
// parent and firstChild refer to it. For {"a":[1,2],"b":3} the table is 0 root, 1 a, 2 b, 3 and 4
// the elements of a, so firstChild is 1 for the root, 3 for a, and -1 for the leaves.
JSONTreeModel::JSONTreeModel(JSONNode::Ptr root, QObject *parent)
    : QAbstractItemModel(parent)
    , m_root(std::move(root))
{
    if (!m_root)
        return;
    m_rows.push_back({ m_root.get(), -1, 0, -1 });
    // Breadth first: each container's children are appended as one block.
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        // The node pointer is copied out, and the row is reached through i, because push_back
        // below may move the table and leave a reference into it dangling.
        const JSONNode *node = m_rows[i].node;
        if (!node->isContainer() || node->childCount() == 0)
            continue;
        // Taken before the children are appended, when the table's size is the number the first
        // child will get.
        m_rows[i].firstChild = int(m_rows.size());
        const int count = int(node->childCount());
        for (int position = 0; position < count; ++position) {
            const JSONNode *child = node->kind() == JSONNode::Kind::object
                ? node->members()[std::size_t(position)].value.get()
                : node->elements()[std::size_t(position)].get();
            m_rows.push_back({ child, int(i), position, -1 });
        }
    }
}

JSONTreeModel::~JSONTreeModel() = default;

// Every lookup by index goes through here, so an index that is invalid or of another model ends as
// nullptr. The table is not changed after the constructor, so the pointer stays good as long as
// the model.
const JSONTreeModel::Row *JSONTreeModel::rowOf(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this || index.internalId() >= m_rows.size())
        return nullptr;
    return &m_rows[index.internalId()];
}

const JSONNode *JSONTreeModel::nodeAt(const QModelIndex &index) const
{
    const Row *row = rowOf(index);
    return row ? row->node : nullptr;
}

// An optional keeps the root, which has no label, apart from a pair whose key is the empty string.
// Positions count from 0, so the third element is labelled "2".
std::optional<QString> JSONTreeModel::labelAt(const QModelIndex &index) const
{
    const Row *row = rowOf(index);
    if (!row || row->parent < 0)
        return std::nullopt;
    const JSONNode *parent = m_rows[std::size_t(row->parent)].node;
    if (parent->kind() == JSONNode::Kind::object)
        return parent->members()[std::size_t(row->position)].key;
    return QString::number(row->position);
}

// Counts direct children only: {"a":[1,2],"b":3} gives "{ } 2 keys". Anything that is not an
// object is worded as an array, so pass containers only.
QString JSONTreeModel::summary(const JSONNode &node)
{
    const QString n = QString::number(node.childCount());
    if (node.kind() == JSONNode::Kind::object) {
        const QString en = u"{ } " + n + (node.childCount() == 1 ? u" key" : u" keys");
        const QString zh = u"{ } " + n + u" 個鍵";
        return L10n::text({ .en = en, .zh = zh });
    }
    const QString en = u"[ ] " + n + (node.childCount() == 1 ? u" item" : u" items");
    const QString zh = u"[ ] " + n + u" 項";
    return L10n::text({ .en = en, .zh = zh });
}

QModelIndex JSONTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row == 0 && !m_rows.empty() ? createIndex(0, 0, quintptr(0)) : QModelIndex();
    // firstChild is -1 both for a leaf and for an empty container, so neither hands out a child.
    // Otherwise the id is plain addition: row 1 under a parent whose firstChild is 3 has id 4.
    const Row *owner = rowOf(parent);
    if (!owner || owner->firstChild < 0 || row >= owner->node->childCount())
        return {};
    return createIndex(row, 0, quintptr(owner->firstChild + row));
}

QModelIndex JSONTreeModel::parent(const QModelIndex &child) const
{
    const Row *row = rowOf(child);
    if (!row || row->parent < 0)
        return {};
    // The index to return needs the parent's own position among its siblings, not the child's, or
    // Qt would see a different index than index() made for the same row.
    const Row &parent = m_rows[std::size_t(row->parent)];
    return createIndex(parent.position, 0, quintptr(row->parent));
}

int JSONTreeModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return m_rows.empty() ? 0 : 1;
    if (parent.column() != 0)
        return 0;
    const Row *row = rowOf(parent);
    return row && row->node->isContainer() ? int(row->node->childCount()) : 0;
}

int JSONTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

// The key is the row's place in the table, and rows never change, so an entry never goes stale. A
// later insert may move the entries, so copy the list before asking for another row, as data()
// does.
const QStringList &JSONTreeModel::linesOf(int row) const
{
    auto cached = m_lines.constFind(row);
    if (cached != m_lines.cend())
        return *cached;
    // Between quotation marks, characters as they are (no escapes).
    const QString &text = m_rows[std::size_t(row)].node->text();
    // A bound of 500 * 2,001 = 1,000,500 characters, one break counted per line, so a huge string
    // is neither copied nor split whole. Text cut here ends in …" instead of a bare quotation
    // mark.
    const qsizetype room = kMaxDrawnLines * (kMaxDrawnLineLength + 1);
    const QStringView end = text.size() > room ? QStringView(u"…\"") : QStringView(u"\"");
    return *m_lines.insert(row, drawnLines(u'"' + QStringView(text).left(room) + end));
}

QVariant JSONTreeModel::data(const QModelIndex &index, int role) const
{
    const Row *row = rowOf(index);
    if (!row)
        return {};
    const JSONNode &node = *row->node;
    switch (role) {
    case Qt::DisplayRole: {
        const QString value = data(index, ValueRole).toString();
        const std::optional<QString> label = labelAt(index);
        return label ? *label + u": " + value : value;
    }
    case LabelRole:
        if (const std::optional<QString> label = labelAt(index))
            return *label;
        // An invalid QVariant, not an empty string: the delegate tests isValid() to tell a row
        // without a label.
        return {};
    case ValueRole:
        switch (node.kind()) {
        case JSONNode::Kind::object:
        case JSONNode::Kind::array:
            return summary(node);
        case JSONNode::Kind::string:
            // The whole string, without the cuts of LinesRole, since the field opened over the row
            // is filled from here.
            return QString(u'"' + node.text() + u'"');
        default:
            return node.leafValue().value_or(QString());
        }
    case KindRole:
        return int(node.kind());
    case LinesRole:
        // Only strings are kept: a summary follows the interface language.
        if (node.kind() == JSONNode::Kind::string)
            return linesOf(int(index.internalId()));
        // A list of one entry, so the row height worked out from the line count covers at least
        // one line.
        return QStringList { data(index, ValueRole).toString() };
    default:
        return {};
    }
}

// ItemIsEditable is what lets the view open its field. Nothing can be written back, as setData is
// not overridden and the delegate's setModelData does nothing.
Qt::ItemFlags JSONTreeModel::flags(const QModelIndex &index) const
{
    const JSONNode *node = nodeAt(index);
    if (!node)
        return Qt::NoItemFlags;
    // Strings and numbers open a read-only field on a double click, where their text can be
    // selected.
    if (node->kind() == JSONNode::Kind::string || node->kind() == JSONNode::Kind::number)
        return Qt::ItemIsEnabled | Qt::ItemIsEditable;
    return Qt::ItemIsEnabled;
}

} // namespace mopsel
