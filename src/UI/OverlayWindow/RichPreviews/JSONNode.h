// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QString>
#include <QStringView>

namespace mopsel {

// One JSON document as the previews show it: an immutable tree, built once on a worker and then
// shared read-only (any thread) by the views that show it. The only way in is parse(), which is
// also the test by which a text counts as JSON: it refuses texts of 5,000,000 UTF-8 bytes or
// more, texts whose top level is not an object or an array, anything a strict RFC 8259 reader
// rejects, documents nested deeper than kMaxDepth and trees of more than kMaxNodes nodes.
class JSONNode final
{
public:
    using Ptr = std::shared_ptr<const JSONNode>;

    enum class Kind { object, array, string, number, boolean, null };

    struct Member
    {
        QString key;
        Ptr value;
    };

    // Texts of this many UTF-8 bytes and more are never read.
    static constexpr qsizetype kMaxBytes = 5'000'000;
    // Every node counts, containers included; keys do not.
    static constexpr int kMaxNodes = 20'000;
    // Containers nested deeper than this are refused, so no walk over a tree ever goes deeper.
    static constexpr int kMaxDepth = 512;

    // The tree, or nothing when the text is not a document the previews show. Pure.
    static Ptr parse(QStringView text);

    Kind kind() const { return m_kind; }
    bool isContainer() const { return m_kind == Kind::object || m_kind == Kind::array; }
    // The pairs of an object, in ascending key order (code points of the keys' NFC forms).
    const std::vector<Member> &members() const { return m_members; }
    // The elements of an array, in document order.
    const std::vector<Ptr> &elements() const { return m_elements; }
    // Pairs or elements.
    qsizetype childCount() const;
    // The decoded string; a number's text as the document writes it.
    const QString &text() const { return m_text; }
    bool boolValue() const { return m_bool; }

    // The plain text of a scalar ("true", "null", a string without quotation marks); nothing for
    // a container.
    std::optional<QString> leafValue() const;
    // The node as JSON text, two spaces per level from `indent` on, keys in the tree's order, no
    // trailing line feed.
    QString serialized(int indent = 0) const;
    // The text between quotation marks with the characters JSON requires escaped.
    static QString quote(QStringView text);

    JSONNode(Kind kind, QString text, bool boolValue, std::vector<Member> members,
             std::vector<Ptr> elements);

private:
    void serialize(QString &out, int indent) const;

    Kind m_kind;
    QString m_text;
    bool m_bool;
    std::vector<Member> m_members;
    std::vector<Ptr> m_elements;
};

} // namespace mopsel
