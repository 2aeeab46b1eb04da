// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/RichPreviews/ColorChipPreview.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include "Core/Content/ColorText.h"
#include "Core/Localization/L10n.h"
#include "Core/Model/TextUtils.h"
#include "UI/OverlayWindow/PreviewClipboard.h"
#include "UI/Shared/ChromeGray.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Fonts.h"
#include "UI/Shared/Symbols.h"

namespace mopsel {

namespace {

using Color = ColorText::Color;

// Shows a parsed colour as a swatch above its original text and three chips, each of which copies
// the colour in another notation. A clicked chip hands its text to the preview, which writes it to
// the clipboard, remembers it as the copied format and schedules the mark's removal. The chips
// hold no mark of their own: they compare their text with the owner's remembered format when
// painting, so a change there needs a repaint of the chips. The parser at the end decides whether
// a text is a colour at all.
constexpr int kChipInset = 20;
constexpr int kCaptionGap = 10;
constexpr int kCaptionBottom = 18;
constexpr int kColumnGap = 16;
constexpr int kChipGap = 8;
constexpr qreal kSwatchRadius = 16;

QColor chipGreen()
{
    return QColor::fromRgbF(0.2f, 0.78f, 0.35f);
}

} // namespace


// The colour's text, selectable; Ctrl+C copies the selection as the chips copy.
class ColorChipPreview::Caption final : public QLabel
{
public:
    Caption(const QString &text, PreviewClipboard &clipboard, QWidget *parent)
        : QLabel(text, parent), m_clipboard(clipboard)
    {
        setTextFormat(Qt::PlainText);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // Its own menu would copy past the previews' clipboard.
        setContextMenuPolicy(Qt::NoContextMenu);
    }

protected:
    // Copy is handled here, so the label's own handling cannot write to the system clipboard
    // directly. Other keys, such as those that extend the selection, still go to the label.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (!event->matches(QKeySequence::Copy)) {
            QLabel::keyPressEvent(event);
            return;
        }
        // With nothing selected the clipboard is left as it is, yet the key is still accepted and
        // does not travel on to the parent.
        if (hasSelectedText())
            m_clipboard.writeText(selectedText());
        event->accept();
    }

private:
    PreviewClipboard &m_clipboard;
};

// The rounded swatch; it takes whatever room the column leaves it.
class ColorChipPreview::Swatch final : public QWidget
{
public:
    Swatch(const QColor &color, QWidget *parent) : QWidget(parent), m_color(color)
    {
        // Expanding both ways lets the swatch take the height left by the caption and chips, while
        // the minimum below keeps it from vanishing in a small window.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setMinimumSize(40, 40);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kSwatchRadius,
                             kSwatchRadius);
        // A translucent colour shows what lies behind the preview, with no checkerboard.
        p.fillPath(shape, m_color);
        p.setPen(QPen(DynamicColors::resolved(ChromeGray::interactive(), *this), 1));
        p.drawPath(shape);
    }

private:
    QColor m_color;
};

// A flat capsule with a copy symbol (a green check while marked) and one format text.
class ColorChipPreview::FormatChip final : public QAbstractButton
{
public:
    // The owner is kept by reference and asked at paint time; it is also the widget's ancestor,
    // which keeps it alive as long as the chip is in use.
    FormatChip(const QString &format, const ColorChipPreview &owner, QWidget *parent)
        : QAbstractButton(parent), m_owner(owner)
    {
        setText(format);
        setFont(Fonts::monospaced(11.5));
        setCursor(Qt::PointingHandCursor);
        // Clicking a chip therefore does not take the keyboard focus from the selectable caption.
        setFocusPolicy(Qt::NoFocus);
        setToolTip(L10n::text({ .en = u"Click to copy", .zh = u"點擊複製" }));
    }

    // The chip's text doubles as its identity, so it has to stay exactly the string that is passed
    // to copy.
    bool isMarked() const { return m_owner.copiedFormat() == text(); }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // The fixed parts add up to 31 pixels, so a text 60 wide gives a chip 91 wide. With a font
        // 14 high the height is 24.
        return { kPadX * 2 + kIcon + kIconGap + metrics.horizontalAdvance(text()),
                 kPadY * 2 + std::max(kIcon, metrics.height()) };
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // Half the box height makes the ends semicircles: a chip 24 high has a box of 23 and a
        // radius of 11.5.
        const qreal radius = box.height() / 2;
        const QColor border = DynamicColors::resolved(ChromeGray::border(), *this);
        QColor stroke = border;
        if (isMarked()) {
            stroke = chipGreen();
            stroke.setAlphaF(0.6f);
        }
        p.setPen(QPen(stroke, 1));
        p.setBrush(border);
        p.drawRoundedRect(box, radius, radius);

        const bool marked = isMarked();
        const QColor iconColor = marked
            ? chipGreen()
            : DynamicColors::resolved(DynamicColors::secondaryText(), *this);
        // The pixmap is made for the screen's pixel ratio, so the small symbol stays sharp on a
        // scaled display.
        const QPixmap icon = Symbols::pixmap(marked ? u"checkmark" : u"doc.on.doc", kIcon,
                                             iconColor, devicePixelRatioF());
        const int iconTop = (height() - kIcon) / 2;
        p.drawPixmap(kPadX, iconTop, icon);
        p.setPen(palette().color(QPalette::WindowText));
        // The text starts at x = 22, after the padding, the icon and the gap; sizeHint reserves
        // the same amounts.
        p.drawText(QRect(kPadX + kIcon + kIconGap, 0, width(), height()),
                   Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    static constexpr int kPadX = 9;
    static constexpr int kPadY = 5;
    static constexpr int kIcon = 9;
    static constexpr int kIconGap = 4;

    const ColorChipPreview &m_owner;
};

ColorChipPreview::ColorChipPreview(const Color &color, const QString &original,
                                   PreviewClipboard &clipboard, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
    , m_clipboard(clipboard)
    , m_scheduler([this](std::chrono::milliseconds delay, std::function<void()> action) {
        // With this as the context object, a pending action is dropped when the preview is
        // destroyed, so the callback cannot reach a dead widget.
        QTimer::singleShot(delay, this, std::move(action));
    })
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kChipInset, kChipInset, kChipInset, kCaptionBottom);
    column->setSpacing(kColumnGap);
    // The swatch has the stretch factor and the caption none, so extra height goes to the colour.
    column->addWidget(new Swatch(color.toQColor(), this), 1);

    auto *caption = new QVBoxLayout;
    caption->setSpacing(kCaptionGap);
    auto *text = new Caption(TextUtils::trimmed(original), clipboard, this);
    text->setFont(Fonts::monospaced(15, QFont::DemiBold));
    text->setAlignment(Qt::AlignHCenter);
    caption->addWidget(text, 0, Qt::AlignHCenter);

    auto *row = new QHBoxLayout;
    row->setSpacing(kChipGap);
    // Equal stretches on both sides keep the chips centred.
    row->addStretch(1);
    const std::array<QString, 3> formats { ColorText::hexString(color), ColorText::rgbString(color),
                                          ColorText::hslString(color) };
    // The chips appear in the order of the list: hex, RGB, HSL. m_chips needs room for as many
    // entries as there are formats.
    for (std::size_t i = 0; i < formats.size(); ++i) {
        m_chips[i] = formatChip(formats[i]);
        row->addWidget(m_chips[i], 0, Qt::AlignVCenter);
    }
    row->addStretch(1);
    caption->addLayout(row);
    column->addLayout(caption);
}

ColorChipPreview::~ColorChipPreview() = default;

QAbstractButton *ColorChipPreview::formatChip(const QString &format)
{
    auto *chip = new FormatChip(format, *this, this);
    // The format is captured by value, because the connection outlives the caller's string.
    connect(chip, &QAbstractButton::clicked, this, [this, format] { copy(format); });
    return chip;
}

void ColorChipPreview::copy(const QString &format)
{
    m_clipboard.writeText(format);
    setCopiedFormat(format);
    // Numbers each press so that an older timer cannot clear a newer mark. If a second press comes
    // before the first timer fires, that timer carries 1 while m_press is 2 and does nothing; the
    // mark then lasts its full time from the second press.
    const quint64 press = ++m_press;
    m_scheduler(kMarkDuration, [this, press] {
        if (press == m_press)
            setCopiedFormat(std::nullopt);
    });
}

void ColorChipPreview::setCopiedFormat(std::optional<QString> format)
{
    // Copying the same format again while it is marked causes neither a repaint nor a signal.
    if (format == m_copiedFormat)
        return;
    m_copiedFormat = std::move(format);
    // Each chip is repainted, since the mark may leave one and appear on another in the same step.
    for (QAbstractButton *chip : m_chips)
        chip->update();
    Q_EMIT copiedFormatChanged();
}

// An empty result means the text is not a colour; the caller gets a value just when ColorText can
// read it.
std::optional<QColor> ColorChipPreviewParser::parse(QStringView text) const
{
    if (const std::optional<ColorText::Color> color = ColorText::parse(text))
        return color->toQColor();
    return std::nullopt;
}

} // namespace mopsel
