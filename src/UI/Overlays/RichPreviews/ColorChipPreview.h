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

#include "UI/Shared/ColorChipParser.h"

class QAbstractButton;
class QLabel;

namespace mopsel {

class PreviewClipboard;

// The preview of a text that is one colour value: a large rounded swatch of the colour, the text
// under it (selectable), and three chips that copy the colour as a hexadecimal, an rgb and an
// hsl text. A pressed chip wears a check mark for 1.2 s, or until another chip is pressed. The recogniser,
// parse(), is also what the cards' swatches use (through ColorChipPreviewParser). GUI thread.
class ColorChipPreview final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ColorChipPreview)

public:
    // sRGB components. parse() keeps red, green, blue and alpha in 0...1.
    struct Color
    {
        double red = 0;
        double green = 0;
        double blue = 0;
        double alpha = 1;

        // For painting only: QColor keeps 16 bits per channel.
        QColor toQColor() const;
        bool operator==(const Color &) const = default;
    };

    // Texts over this many UTF-8 bytes are never colours.
    static constexpr qsizetype kMaxBytes = 200;
    // Nor are texts of more user-perceived characters than this once trimmed.
    static constexpr qsizetype kMaxCharacters = 40;
    // How long a pressed chip keeps its mark.
    static constexpr std::chrono::milliseconds kMarkDuration { 1200 };

    // The colour a text names ("#fc0", "#FFCC0080", "rgb(255, 204, 0)", "rgba(… / 50%)",
    // "hsl(48, 100%, 50%)"), or nothing. Pure; any thread.
    static std::optional<Color> parse(QStringView text);

    // The three format texts of a colour: "#FFCC00", "rgb(255, 204, 0)", "hsl(48, 100%, 50%)".
    static QString hexString(const Color &color);
    static QString rgbString(const Color &color);
    static QString hslString(const Color &color);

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

// The cards' colour recogniser: ColorChipPreview::parse() behind the interface the card faces
// take.
class ColorChipPreviewParser final : public ColorChipParser
{
public:
    std::optional<QColor> parse(QStringView text) const override;
};

} // namespace mopsel
