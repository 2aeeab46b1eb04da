// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QImage>
#include <QString>
#include <QWidget>

#include "Services/Metadata/ImageInfo.h"

class QLabel;
class QToolButton;
class QVariantAnimation;

namespace mopsel {

class AppSettings;
class Motion;
class ThumbnailService;

// The preview of an image on black, clipped to rounded corners: an animated GIF plays, any other
// image shows its preview-sized thumbnail, decoded on the thumbnail service's workers and never
// here. Over its bottom edge lies the information bar (pixel size, byte size, format) with its
// EXIF button, and above the bar the EXIF grid, which the button opens and closes. GUI thread
// only.
class ImagePreview final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImagePreview)

public:
    struct Context
    {
        // Null: no picture is ever decoded (the failure text shows).
        ThumbnailService *thumbnails = nullptr;
        ImageInfoMemo &imageInfo;
        const AppSettings &settings;
        // Null: the desktop is taken not to ask for less motion.
        const Motion *motion = nullptr;
    };

    ImagePreview(const QString &path, Context context, bool *showEXIF, QWidget *parent = nullptr);
    ~ImagePreview() override;

    const QString &path() const { return m_path; }
    // The picture being drawn; none while it decodes or when it could not be decoded.
    const std::optional<QImage> &picture() const { return m_picture; }
    // Whether the decode has answered (with or without a picture).
    bool isPictureSettled() const { return m_settled; }
    // The rectangle the picture is drawn into.
    QRectF pictureRect() const;
    // The widget showing an animated image, or null.
    QWidget *animation() const { return m_animation; }
    QWidget *infoPanel() const { return m_panel; }
    QWidget *exifGrid() const { return m_grid; }
    QToolButton *exifButton() const { return m_exifButton; }
    // Opens or closes the EXIF grid, as its button does.
    void toggleEXIF();

    // A byte size as the file card writes it, in the interface language's locale.
    static QString byteSizeText(qint64 bytes);
    // "W × H" of the stored pixel size.
    static QString pixelSizeText(const ImageInfo &info);

Q_SIGNALS:
    // The decode answered and its picture (or the failure text) is shown.
    void pictureSettled();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setPicture(const std::optional<QImage> &image);
    void buildPanel(const ImageInfo &info);
    void updateExifButton();
    void placePanel();

    QString m_path;
    Context m_context;
    bool *m_showEXIF = nullptr;
    bool m_settled = false;
    std::optional<QImage> m_picture;
    QImage m_scaled;
    QWidget *m_animation = nullptr;
    QLabel *m_failure = nullptr;
    QWidget *m_panel = nullptr;
    QWidget *m_grid = nullptr;
    QToolButton *m_exifButton = nullptr;
    QVariantAnimation *m_gridAnimation = nullptr;
};

// A video file's player on black, clipped to rounded corners. GUI thread only.
class VideoPreview final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoPreview)

public:
    explicit VideoPreview(const QString &path, QWidget *parent = nullptr);
    ~VideoPreview() override;

    QWidget *player() const { return m_player; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_player = nullptr;
};

} // namespace mopsel
