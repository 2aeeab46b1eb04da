// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QHash>
#include <QList>
#include <QString>

namespace mopsel {

// The facts of an image file that the previews and the image editor show or size themselves
// by, read from the file's header and metadata without decoding a pixel.
struct ImageInfo
{
    struct Row
    {
        QString label;
        QString value;

        bool operator==(const Row &) const = default;
    };

    // The image properties the rows are made of, each only when the file holds it with the
    // expected kind of value. GPS coordinates are decimal degrees, unsigned.
    struct Properties
    {
        std::optional<QString> model;
        std::optional<QString> make;
        std::optional<QString> lensModel;
        std::optional<QString> dateTimeOriginal;
        std::optional<double> fNumber;
        std::optional<double> exposureTime; // seconds
        std::optional<QList<qint64>> isoSpeedRatings;
        std::optional<double> focalLength;
        std::optional<double> gpsLatitude;
        std::optional<double> gpsLongitude;
        std::optional<QString> gpsLatitudeRef;
        std::optional<QString> gpsLongitudeRef;
        std::optional<QString> software;
        std::optional<double> dpiWidth;
        std::optional<QString> colorModel; // "RGB", "Gray", "CMYK"
        std::optional<qint64> depth; // bits per sample
    };

    qint64 pixelWidth = 0; // as stored, before orientation; 0 when the header holds none
    qint64 pixelHeight = 0;
    qint64 fileSize = 0;
    QString format; // upper case: JPEG, PNG, TIFF, WEBP…, else the path's extension
    QList<Row> exif;

    bool operator==(const ImageInfo &) const = default;

    // Reads the facts of a regular file; nothing when it is no readable image. The row labels
    // are those of the current interface language. Any thread.
    static std::optional<ImageInfo> readFromDisk(const QString &path);
    // The labelled rows (camera, lens, capture time, exposure, position, …), in their fixed
    // order, each only when its data is there.
    static QList<Row> parseEXIF(const Properties &properties);
};

// The image facts of each path, read once: the answer is kept for the rest of the process, also
// when it is that the file cannot be read, until the path is invalidated (its file was rewritten).
// One instance, made by AppDelegate; GUI thread only.
class ImageInfoMemo
{
public:
    std::optional<ImageInfo> load(const QString &path);
    void invalidate(const QString &path);
    // Drops every entry (the history was replaced).
    void clear();

private:
    QHash<QString, std::optional<ImageInfo>> m_cache;
};

} // namespace mopsel
