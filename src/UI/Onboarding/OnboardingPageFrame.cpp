// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Onboarding/OnboardingPageFrame.h"

#include <cmath>

#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include "UI/Shared/BundleImage.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Fonts.h"
#include "UI/Shared/Symbols.h"

namespace mopsel {

namespace {

// The height of a line of `font` that holds Latin and Chinese alike. Chinese is drawn from a
// fallback font with a taller line than the Latin one, so a page whose texts took their own
// lines' heights would move when the language changes under the pointer that changed it.
qreal everyScriptLineHeight(const QFont &font)
{
    // The sample holds Latin letters, one with a descender, and a Chinese character, so the line
    // takes in the fallback font's height as well.
    QTextLayout layout(QStringLiteral("Ag\u570B"), font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // Wide enough to keep the three characters on one line at the sizes used here.
    line.setLineWidth(1000);
    const qreal height = line.height();
    layout.endLayout();
    return height;
}

} // namespace

OnboardingIllustration::OnboardingIllustration(QString name, QWidget *parent)
    : QWidget(parent)
    , m_name(std::move(name))
{
    setFixedHeight(slotHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

OnboardingIllustration::~OnboardingIllustration() = default;

// Centres the picture at its logical size, or the fallback symbol's square while there is no
// picture.
QRectF OnboardingIllustration::drawnRect() const
{
    const QSizeF size = m_picture.isNull()
        ? QSizeF(fallbackSymbolSize, fallbackSymbolSize)
        : m_picture.deviceIndependentSize();
    return { (width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
             size.height() };
}

void OnboardingIllustration::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The picture is fetched for the new size here, so that paintEvent() only has to draw it.
    m_picture = BundleImage::fitted(m_name, size(), devicePixelRatioF());
}

void OnboardingIllustration::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF target = drawnRect();
    if (!m_picture.isNull()) {
        painter.drawPixmap(target.topLeft(), m_picture);
        return;
    }
    painter.drawPixmap(target.topLeft(),
                       Symbols::pixmap(fallbackSymbol, fallbackSymbolSize,
                                       DynamicColors::resolved(DynamicColors::secondaryText(), *this),
                                       devicePixelRatioF()));
}

CentredTextBlock::CentredTextBlock(QString text, qreal lineGap, QWidget *parent)
    : QWidget(parent)
    , m_text(std::move(text))
    , m_lineGap(lineGap)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Makes the layout ask heightForWidth(), since the number of lines depends on the width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

CentredTextBlock::~CentredTextBlock() = default;

// Measuring and painting both go through this, so the height asked for matches the lines drawn.
// The rectangles are centred within `width`. When `ranges` is given, it receives the start and
// length of each line in m_text, at the same index as the line's rectangle.
QList<QRectF> CentredTextBlock::layoutLines(qreal width,
                                            QList<std::pair<int, int>> *ranges) const
{
    QList<QRectF> rects;
    const qreal everyScript = everyScriptLineHeight(font());
    qreal y = 0;
    // Each paragraph (between line breaks) wraps on its own.
    const QStringList paragraphs = m_text.split(u'\n');
    // Where the paragraph starts in m_text. QTextLine counts from the start of its own paragraph,
    // so each one adds its length plus 1 for the line break: after a paragraph of 5 characters the
    // next starts at 6.
    int offset = 0;
    for (const QString &paragraph : paragraphs) {
        QTextLayout layout(paragraph, font());
        QTextOption option(Qt::AlignHCenter);
        // Breaks between words where it can, and inside a word too long for the width.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width has to be set before the line is measured, as this is what fills it with
            // text.
            line.setLineWidth(width);
            // The gap goes before each line but the first, so none is left at the top or bottom.
            // Two lines of 20 with a gap of 3 lie at 0 and 23 and end at 43.
            if (!rects.isEmpty())
                y += m_lineGap;
            const qreal lineWidth = line.naturalTextWidth();
            // A purely Latin line is raised to the height of a mixed one, so changing the language
            // does not change the height of a line.
            const qreal lineHeight = std::max(line.height(), everyScript);
            rects.append({ (width - lineWidth) / 2, y, lineWidth, lineHeight });
            if (ranges)
                ranges->append({ offset + line.textStart(), line.textLength() });
            y += lineHeight;
        }
        layout.endLayout();
        if (paragraph.isEmpty()) {
            if (!rects.isEmpty())
                y += m_lineGap;
            rects.append({ width / 2, y, 0, everyScript });
            if (ranges)
                ranges->append({ offset, 0 });
            y += everyScript;
        }
        offset += int(paragraph.size()) + 1;
    }
    return rects;
}

QList<QRectF> CentredTextBlock::lineRects() const
{
    return layoutLines(width());
}

int CentredTextBlock::heightForWidth(int width) const
{
    const QList<QRectF> rects = layoutLines(width);
    // Rounded up so the last line is not cut: a bottom of 42.4 asks for 43.
    return rects.isEmpty() ? 0 : int(std::ceil(rects.last().bottom()));
}

QSize CentredTextBlock::sizeHint() const
{
    // As wide as the longest paragraph on one line.
    const QFontMetricsF metrics(font());
    qreal widest = 0;
    for (const QString &paragraph : m_text.split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(paragraph));
    // Rounded up, because a width even a fraction too small would wrap the longest paragraph.
    const int width = int(std::ceil(widest));
    return { width, heightForWidth(width) };
}

QSize CentredTextBlock::minimumSizeHint() const
{
    // A minimum width of 0 lets the page get narrower than the text, which then wraps. The height
    // is the one needed at the present width, taken as at least 1.
    return { 0, heightForWidth(std::max(1, width())) };
}

void CentredTextBlock::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(DynamicColors::resolved(DynamicColors::secondaryText(), *this));
    painter.setFont(font());
    QList<std::pair<int, int>> ranges;
    const QList<QRectF> rects = layoutLines(width(), &ranges);
    for (qsizetype i = 0; i < rects.size(); ++i) {
        // A wrapped line's range can include the space it broke at; trimmed() drops it, as it
        // would push the centred text to one side.
        const QString line = m_text.mid(ranges.at(i).first, ranges.at(i).second);
        painter.drawText(rects.at(i), Qt::AlignCenter | Qt::TextSingleLine, line.trimmed());
    }
}

OnboardingPageFrame::OnboardingPageFrame(const QString &image, const QString &title,
                                         const QString &subtitle, QWidget *content,
                                         QWidget *parent)
    : QWidget(parent)
    , m_illustration(new OnboardingIllustration(image, this))
    , m_title(new QLabel(this))
    , m_subtitle(new CentredTextBlock(subtitle, subtitleLineGap, this))
    , m_content(content ? content : new QWidget(this))
{
    // The frame takes over the content and deletes it with its other children. A null content was
    // replaced by an empty widget above, so there is one to place in the layout.
    m_content->setParent(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(sideMargin, 0, sideMargin, 0);
    layout->setSpacing(spacing);
    // A box layout puts no spacing beside its spacers, so theirs is counted in.
    layout->addSpacerItem(new QSpacerItem(0, topSpaceMinimum + spacing, QSizePolicy::Minimum,
                                          QSizePolicy::Expanding));
    layout->addWidget(m_illustration);

    m_title->setTextFormat(Qt::PlainText);
    m_title->setText(title);
    m_title->setFont(Fonts::system(26, QFont::Bold));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    // A one-line title keeps the same height in Latin and Chinese; one that wraps can still grow
    // beyond it.
    m_title->setMinimumHeight(int(std::ceil(everyScriptLineHeight(m_title->font()))));
    layout->addWidget(m_title);

    m_subtitle->setFont(Fonts::system(13));
    layout->addWidget(m_subtitle);

    layout->addSpacing(contentTopPadding);
    layout->addWidget(m_content);
    // This spacer and the one at the top both expand, so spare height goes above and below the
    // page's parts instead of between them.
    layout->addSpacerItem(new QSpacerItem(0, bottomSpaceMinimum + spacing, QSizePolicy::Minimum,
                                          QSizePolicy::Expanding));
}

OnboardingPageFrame::~OnboardingPageFrame() = default;

} // namespace mopsel
