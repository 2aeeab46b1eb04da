// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/Editor/ImageResizeForm.h"

#include <algorithm>
#include <cmath>

namespace mopsel {

// Holds a width and a height as typed text and derives one from the other. A setter stores its
// text, signals, and calls syncResizeField(), which calls the opposite setter; this mutual
// recursion ends when a setter is given the text it already holds. Text that is no positive
// integer is kept as typed but not passed on.
std::optional<qint64> ImageResizeForm::integerText(QStringView text)
{
    QStringView digits = text;
    if (digits.startsWith(u'+') || digits.startsWith(u'-'))
        digits = digits.mid(1);
    // all_of() is true for an empty range, so a lone sign needs the separate check.
    if (digits.isEmpty() || !std::all_of(digits.cbegin(), digits.cend(), [](QChar c) {
            return c >= u'0' && c <= u'9';
        }))
        return std::nullopt;
    bool ok = false;
    // toLongLong takes a leading sign and fails beyond 64 bits.
    const qint64 value = text.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

ImageResizeForm::ImageResizeForm(std::function<std::optional<QSize>()> imageSize, QObject *parent)
    : QObject(parent)
    , m_imageSize(std::move(imageSize))
{
}

ImageResizeForm::~ImageResizeForm() = default;

void ImageResizeForm::setResizeWidth(const QString &text)
{
    if (m_resizeWidth == text)
        return;
    // Stored before the exchange, because the opposite setter may call back and compares with this
    // value.
    m_resizeWidth = text;
    Q_EMIT resizeFieldsChanged();
    syncResizeField(true, text);
}

void ImageResizeForm::setResizeHeight(const QString &text)
{
    if (m_resizeHeight == text)
        return;
    m_resizeHeight = text;
    Q_EMIT resizeFieldsChanged();
    syncResizeField(false, text);
}

void ImageResizeForm::syncResizeField(bool widthChanged, const QString &value)
{
    const std::optional<QSize> image = m_imageSize();
    if (!image || image->width() < 1 || image->height() < 1)
        return;
    const std::optional<qint64> n = integerText(value);
    if (!n || *n < 1)
        return;
    // With a 1000 by 500 image the ratio is 0.5: width 3 asks for height 2 (1.5 rounded), which
    // asks for width 4, which asks for height 2 again and stops at 4 by 2.
    const double ratio = double(image->height()) / double(image->width());
    // std::round takes halves away from zero.
    const double counterpart
        = std::max(1.0, std::round(widthChanged ? ratio * double(*n) : double(*n) / ratio));
    // Beyond 64 bits the other field is left as it is.
    if (!std::isfinite(counterpart) || counterpart >= 9.2e18)
        return;
    const QString text = QString::number(qint64(counterpart));
    if (widthChanged)
        setResizeHeight(text);
    else
        setResizeWidth(text);
}

void ImageResizeForm::prepareResize()
{
    const std::optional<QSize> image = m_imageSize();
    if (!image)
        return;
    m_resizeWidth = QString::number(image->width());
    m_resizeHeight = QString::number(image->height());
    Q_EMIT resizeFieldsChanged();
}

void ImageResizeForm::fillResize(qreal scale)
{
    const std::optional<QSize> image = m_imageSize();
    if (!image)
        return;
    // At least 1, so a tiny scale cannot write 0. Half of 301 gives 151.
    setResizeWidth(QString::number(std::max<qint64>(1, std::llround(scale * image->width()))));
}

std::optional<QSize> ImageResizeForm::resizeTarget() const
{
    const std::optional<qint64> width = integerText(m_resizeWidth);
    const std::optional<qint64> height = integerText(m_resizeHeight);
    if (!width || !height || *width < 1 || *height < 1 || *width > maxResizeSide
        || *height > maxResizeSide)
        return std::nullopt;
    // The range check above makes the narrowing to int lossless.
    return QSize(int(*width), int(*height));
}

} // namespace mopsel
