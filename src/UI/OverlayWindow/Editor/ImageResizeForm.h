// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QSize>
#include <QString>
#include <QStringView>

namespace mopsel {

// The two fields of the image editor's resize popover as typed, kept in the working image's
// aspect ratio: a field that changes makes the other one follow, and so on until a field already
// holds what its counterpart asks for. Knows the image only by its size; applying the size is
// the editor state's.
//
// One per image editor state, which owns it; GUI thread only.
class ImageResizeForm final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImageResizeForm)

public:
    // Each side of a resize lies within this many pixels.
    static constexpr qint64 maxResizeSide = 20000;
    // The value of a text that is an optional sign and ASCII digits only, within 64 bits; none
    // for anything else (spaces, units, a decimal point, the empty text).
    static std::optional<qint64> integerText(QStringView text);

    // `imageSize` gives the working image's size, none while there is no image.
    explicit ImageResizeForm(std::function<std::optional<QSize>()> imageSize,
                             QObject *parent = nullptr);
    ~ImageResizeForm() override;

    // The two fields as typed.
    const QString &resizeWidth() const { return m_resizeWidth; }
    const QString &resizeHeight() const { return m_resizeHeight; }
    // A field changed: the other one follows in the image's aspect ratio.
    void setResizeWidth(const QString &text);
    void setResizeHeight(const QString &text);
    // Fills both fields with the working image's size, without the ratio exchange.
    void prepareResize();
    // Writes the scaled width (the height follows).
    void fillResize(qreal scale);
    // The size Apply gives: both fields integers from 1 to maxResizeSide.
    std::optional<QSize> resizeTarget() const;

Q_SIGNALS:
    // A field changed.
    void resizeFieldsChanged();

private:
    void syncResizeField(bool widthChanged, const QString &value);

    std::function<std::optional<QSize>()> m_imageSize;
    QString m_resizeWidth;
    QString m_resizeHeight;
};

} // namespace mopsel
