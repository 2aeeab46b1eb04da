// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/ImageEditing/MarkupAnnotation.h"

#include "Core/Localization/L10n.h"

namespace mopsel {

namespace {

// Ties each markup tool to its raw string and tooltip in one table, searched from the start in
// either direction: by tool for the string or tooltip, by string for the tool. Width classes need
// no such table, as their number is itself the raw value.
struct ToolInfo
{
    MarkupTool tool;
    QStringView raw;
    L10n::Literal help;
};

constexpr std::array<ToolInfo, 6> kTools = { {
    { MarkupTool::pen, u"pen", { .en = u"Pen (freehand)", .zh = u"畫筆（自由手繪）" } },
    { MarkupTool::line, u"line", { .en = u"Line", .zh = u"直線" } },
    { MarkupTool::arrow, u"arrow", { .en = u"Arrow", .zh = u"箭頭" } },
    { MarkupTool::ellipse, u"ellipse", { .en = u"Ellipse", .zh = u"圓框" } },
    { MarkupTool::rect, u"rect", { .en = u"Rectangle", .zh = u"方框" } },
    { MarkupTool::text,
      u"text",
      { .en = u"Text (click image to place)", .zh = u"文字（點圖片放置）" } },
} };

const ToolInfo &toolInfo(MarkupTool tool)
{
    for (const ToolInfo &entry : kTools) {
        if (entry.tool == tool)
            return entry;
    }
    // Reached only by a value outside the enumeration, since the table covers all six tools.
    return kTools[0];
}

} // namespace

QStringView rawValue(MarkupTool tool)
{
    return toolInfo(tool).raw;
}

std::optional<MarkupTool> markupToolFromRawValue(QStringView raw)
{
    for (const ToolInfo &entry : kTools) {
        if (entry.raw == raw)
            return entry.tool;
    }
    return std::nullopt;
}

QString help(MarkupTool tool)
{
    return L10n::text(toolInfo(tool).help);
}

int rawValue(MarkupWidth width)
{
    return static_cast<int>(width);
}

std::optional<MarkupWidth> markupWidthFromRawValue(int raw)
{
    if (raw < 0 || raw >= int(allMarkupWidths.size()))
        return std::nullopt;
    // Relies on allMarkupWidths listing the widths in raw value order, so 2 gives thick.
    return allMarkupWidths[size_t(raw)];
}

} // namespace mopsel
