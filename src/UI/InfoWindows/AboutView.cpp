// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/InfoWindows/AboutView.h"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>
#include <QPushButton>

#include "Core/Localization/L10n.h"
#include "UI/Settings/SettingsFooter.h"
#include "UI/Shared/BundleImage.h"
#include "UI/Shared/ChromeGray.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Fonts.h"
#include "UI/Shared/Symbols.h"

namespace mopsel {

namespace {

// Lays out and paints a fixed-size panel with a picture, name, version, tagline, credit, optional
// website link and licence notice. The constructor moves a y position from top to bottom, measures
// each block, stores the results in m_layout and sizes the widget from the final y. paintEvent
// only reads that layout and resolves the colours anew at each paint. The link is the exception:
// it is a child button that draws itself.
constexpr qreal sideMargin = 36;
constexpr qreal topMargin = 8;
constexpr qreal bottomMargin = 24;
constexpr qreal spacing = 6;
constexpr qreal illustrationTopPadding = 4;
constexpr qreal taglineTopPadding = 8;
constexpr qreal dividerPadding = 8;
// Applied on each side inside the side margins, so the divider is contentWidth - 2 * 36 - 2 * 40,
// or contentWidth - 152, wide.
constexpr qreal dividerInset = 40;
constexpr int symbolSize = 72;

} // namespace

QString AboutView::versionString(const QString &shortVersion, const QString &buildNumber)
{
    // Delegates to the settings footer so that both places show the version in the same form.
    return SettingsFooter::versionString(shortVersion, buildNumber);
}

QString AboutView::versionString()
{
    return SettingsFooter::versionString();
}

AboutView::AboutView(Options options, QWidget *parent)
    : QWidget(parent)
{
    const DynamicColor primary = DynamicColors::primary();
    const DynamicColor secondary = DynamicColors::secondaryText();
    const qreal left = sideMargin;
    const qreal width = contentWidth - 2 * sideMargin;
    // A reference, so that what is written through it lands in the m_layout that paintEvent reads.
    Layout &l = m_layout;
    qreal y = topMargin + illustrationTopPadding;

    // The square is reserved whether or not the picture loads, so the blocks below keep their
    // positions when the symbol stands in. Its top is at 8 + 4 = 12.
    l.illustration = QRectF(left + (width - illustrationSize) / 2, y, illustrationSize,
                            illustrationSize);
    m_picture = BundleImage::fitted(options.imageName,
                                    QSizeF(illustrationSize, illustrationSize),
                                    devicePixelRatioF());
    l.hasIllustration = !m_picture.isNull();
    // bottom() of a QRectF is exactly top plus height, without the off-by-one of QRect, so the gap
    // is the full spacing.
    y = l.illustration.bottom() + spacing;

    const QString chineseName = QStringLiteral("Mopsel ") + L10n::chineseProductName;
    l.name = PaintedText::centred(left, width, y,
                                  L10n::text({ .en = u"Mopsel", .zh = chineseName }),
                                  Fonts::system(24, QFont::Bold), primary);
    y = l.name.rect.bottom() + spacing;
    l.version = PaintedText::centred(
        left, width, y, L10n::text({ .en = u"Version ", .zh = u"版本 " }) + versionString(),
        Fonts::system(12), secondary);
    y = l.version.rect.bottom() + spacing + taglineTopPadding;
    const QString chineseTagline = QStringLiteral("Linux 剪貼簿管理\n你複製的每一張卡片，")
        + L10n::chineseProductName + QStringLiteral("狗都幫你顧好");
    l.tagline = PaintedText::centred(
        left, width, y,
        L10n::text({ .en = u"Clipboard manager for Linux\n"
                           u"Every card you copy, the Mopsel dog keeps safe",
                     .zh = chineseTagline }),
        Fonts::system(12), secondary);
    y = l.tagline.rect.bottom() + spacing + dividerPadding;
    l.divider = QRectF(left + dividerInset, y, width - 2 * dividerInset, 1);
    // Mirrors the gap above the divider: 8 + 6 = 14 on both sides.
    y = l.divider.bottom() + dividerPadding + spacing;
    l.credit = PaintedText::centred(
        left, width, y,
        L10n::text({ .en = u"Made by the Mopsel developers", .zh = u"由 Mopsel 開發者製作" }),
        Fonts::system(13, QFont::Medium), primary);
    y = l.credit.rect.bottom() + spacing;

    // Without a link y stays where it is, and the notice moves up into the free place.
    if (const std::optional<QUrl> url = SettingsFooter::websiteLink(options.websiteURL)) {
        m_link = new QPushButton(L10n::text({ .en = u"Official Website", .zh = u"官方網站" }),
                                 this);
        m_link->setFlat(true);
        m_link->setCursor(Qt::PointingHandCursor);
        m_link->setFont(Fonts::system(12));
        m_link->setFocusPolicy(Qt::TabFocus);
        m_link->setStyleSheet(
            QStringLiteral("QPushButton { color: palette(link); border: none; padding: 0; }"));
        // The text is measured with the font set above. The style sheet removes border and
        // padding, so the text size can serve as the button size.
        const QSizeF size = QFontMetricsF(m_link->font()).size(0, m_link->text());
        const QRectF rect(left + (width - size.width()) / 2, y, size.width(), size.height());
        // Rounds outwards to whole pixels so that the text is not clipped: a span from 100.5 to
        // 159.25 becomes 100 to 160.
        m_link->setGeometry(rect.toAlignedRect());
        l.link = rect;
        // The lambda owns its copy of the address, as the local one ends with this block. openURL
        // is moved out of options, so it must not be used from there afterwards.
        connect(m_link, &QPushButton::clicked, this,
                [url = *url, openURL = std::move(options.openURL)] {
                    // Calling an empty std::function throws, so without an opener a click does
                    // nothing.
                    if (openURL)
                        openURL(url);
                });
        y = rect.bottom() + spacing;
    }

    // One text in every language.
    l.notice = PaintedText::centred(left, width, y,
                                    QStringLiteral("© The Mopsel developers · GNU GPL v3 or later"),
                                    Fonts::system(11), DynamicColors::tertiaryText());
    y = l.notice.rect.bottom() + bottomMargin;
    // Rounded up so that a fractional height such as 412.3 becomes 413 and the bottom margin is
    // not cut.
    l.size = QSize(contentWidth, int(std::ceil(y)));
    // With the size fixed, the layout never has to be recomputed for a resize.
    setFixedSize(l.size);
}

void AboutView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const Appearance appearance = DynamicColors::appearanceOf(*this);
    const Layout &l = m_layout;
    if (l.hasIllustration) {
        // The logical size, that is pixels divided by the pixmap's ratio: 200 x 100 pixels at
        // ratio 2 are drawn as 100 x 50, centred in the square. The source rectangle stays in
        // pixels.
        const QSizeF size = m_picture.deviceIndependentSize();
        painter.drawPixmap(
            QRectF(l.illustration.center() - QPointF(size.width(), size.height()) / 2, size),
            m_picture, QRectF(m_picture.rect()));
    } else {
        const QPixmap symbol = Symbols::pixmap(
            u"doc.on.clipboard.fill", symbolSize,
            DynamicColors::resolved(DynamicColors::secondaryText(), *this), devicePixelRatioF());
        const QSizeF size(symbolSize, symbolSize);
        painter.drawPixmap(
            QRectF(l.illustration.center() - QPointF(size.width(), size.height()) / 2, size),
            symbol, QRectF(symbol.rect()));
    }
    for (const PaintedText *text : { &l.name, &l.version, &l.tagline, &l.credit, &l.notice })
        text->paint(painter, appearance);
    painter.fillRect(l.divider, DynamicColors::resolved(ChromeGray::border(), *this));
}

} // namespace mopsel
