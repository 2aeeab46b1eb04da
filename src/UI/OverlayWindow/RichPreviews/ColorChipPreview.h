// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <optional>

#include <QColor>
#include <QString>
#include <QStringView>
#include <QWidget>

#include "Core/Content/ColorText.h"
#include "UI/Shared/ColorChipParser.h"

class QAbstractButton;
class QLabel;

namespace mopsel {

class PreviewClipboard;

// The preview of a text that is one colour value: a large rounded swatch of the colour, the text
// under it (selectable), and three chips that copy the colour as a hexadecimal, an rgb and an
// hsl text. A pressed chip wears a check mark for 1.2 s, or until another chip is pressed. What
// counts as a colour and the copied texts are ColorText's. GUI thread.
class ColorChipPreview final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ColorChipPreview)

public:
    using Color = ColorText::Color;

    // How long a pressed chip keeps its mark.
    static constexpr std::chrono::milliseconds kMarkDuration { 1200 };

    // Runs `action` once after `delay`; tests hand in a fake timer.
    using Scheduler = std::function<void(std::chrono::milliseconds delay,
                                         std::function<void()> action)>;

    ColorChipPreview(const Color &color, const QString &original, PreviewClipboard &clipboard,
                     QWidget *parent = nullptr);
    ~ColorChipPreview() override;

    void setScheduler(Scheduler scheduler) { m_scheduler = std::move(scheduler); }

    const Color &color() const { return m_color; }
    // The format text copied last, while its chip wears the mark.
    const std::optional<QString> &copiedFormat() const { return m_copiedFormat; }
    // The hexadecimal, rgb and hsl chips, in this order.
    const std::array<QAbstractButton *, 3> &chips() const { return m_chips; }

Q_SIGNALS:
    void copiedFormatChanged();

private:
    class Caption;
    class Swatch;
    class FormatChip;

    QAbstractButton *formatChip(const QString &format);
    void copy(const QString &format);
    void setCopiedFormat(std::optional<QString> format);

    Color m_color;
    PreviewClipboard &m_clipboard;
    std::optional<QString> m_copiedFormat;
    // Each press's wait ends the mark only while that press is the newest.
    quint64 m_press = 0;
    Scheduler m_scheduler;
    std::array<QAbstractButton *, 3> m_chips {};
};

// The cards' colour recogniser: ColorText::parse() behind the interface the card faces
// take.
class ColorChipPreviewParser final : public ColorChipParser
{
public:
    std::optional<QColor> parse(QStringView text) const override;
};

} // namespace mopsel
