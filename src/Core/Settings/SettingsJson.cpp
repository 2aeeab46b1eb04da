// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Settings/SettingsJson.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <QJsonArray>
#include <QStringList>

namespace mopsel::SettingsJson {

namespace {

// Writes a JSON object as indented text in a fixed layout: keys sorted, two spaces a level, " : "
// after a key and no newline at the end. write() starts writeObject() at depth 0, and nested
// values come back through writeValue() one level deeper, so it is declared ahead of the writers.
// All of them append to the same buffer.
void writeValue(QByteArray &out, const QJsonValue &value, int depth);

void writeIndent(QByteArray &out, int depth)
{
    out.append(QByteArray(depth * 2, ' '));
}

void writeString(QByteArray &out, const QString &text)
{
    out.append('"');
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        // JSON permits this escape without requiring it; a parser reads "\/" back as a plain
        // slash.
        case '/':
            out.append("\\/");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default:
            // Where char is signed, the UTF-8 bytes of a letter such as é are negative; without
            // the cast they would count as control characters. They are written unescaped.
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out.append(escaped);
            } else {
                out.append(c);
            }
        }
    }
    out.append('"');
}

void writeNumber(QByteArray &out, double number)
{
    // Below 2^53 a double holds every whole number exactly and the cast cannot overflow, so 3.0 is
    // written as 3. Other values get 17 significant digits, enough to read the same double back:
    // 0.1 becomes 0.10000000000000001.
    if (std::isfinite(number) && std::trunc(number) == number
        && std::fabs(number) < 9007199254740992.0)
        out.append(QByteArray::number(static_cast<qint64>(number)));
    else
        out.append(QByteArray::number(number, 'g', 17));
}

void writeObject(QByteArray &out, const QJsonObject &object, int depth)
{
    QStringList keys = object.keys();
    // The order is by character code, so "Zoom" comes before "animations".
    std::sort(keys.begin(), keys.end());
    out.append("{\n");
    // An empty object gets a blank line between its braces; writeArray() does the same for an
    // empty array.
    if (keys.isEmpty())
        out.append('\n');
    for (qsizetype i = 0; i < keys.size(); ++i) {
        writeIndent(out, depth + 1);
        writeString(out, keys.at(i));
        out.append(" : ");
        writeValue(out, object.value(keys.at(i)), depth + 1);
        // JSON allows no comma after the last member.
        if (i + 1 < keys.size())
            out.append(',');
        out.append('\n');
    }
    writeIndent(out, depth);
    out.append('}');
}

void writeArray(QByteArray &out, const QJsonArray &array, int depth)
{
    out.append("[\n");
    if (array.isEmpty())
        out.append('\n');
    // Elements keep their order, which carries meaning in an array, unlike that of an object's
    // keys.
    for (qsizetype i = 0; i < array.size(); ++i) {
        writeIndent(out, depth + 1);
        writeValue(out, array.at(i), depth + 1);
        if (i + 1 < array.size())
            out.append(',');
        out.append('\n');
    }
    writeIndent(out, depth);
    out.append(']');
}

void writeValue(QByteArray &out, const QJsonValue &value, int depth)
{
    switch (value.type()) {
    case QJsonValue::Null:
    // Undefined has no JSON form; writing null keeps the text valid.
    case QJsonValue::Undefined:
        out.append("null");
        break;
    case QJsonValue::Bool:
        out.append(value.toBool() ? "true" : "false");
        break;
    case QJsonValue::Double:
        writeNumber(out, value.toDouble());
        break;
    case QJsonValue::String:
        writeString(out, value.toString());
        break;
    case QJsonValue::Array:
        writeArray(out, value.toArray(), depth);
        break;
    case QJsonValue::Object:
        writeObject(out, value.toObject(), depth);
        break;
    }
}

} // namespace

QByteArray write(const QJsonObject &object)
{
    QByteArray out;
    writeObject(out, object, 0);
    return out;
}

} // namespace mopsel::SettingsJson
