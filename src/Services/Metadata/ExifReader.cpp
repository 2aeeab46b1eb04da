// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/Metadata/ExifReader.h"

#include <algorithm>
#include <mutex>
#include <string>

#include <exiv2/exiv2.hpp>

#include <QFile>

namespace mopsel::ExifReader {

namespace {

// Copies a fixed set of EXIF tags from an image file into ImageInfo::Properties by way of exiv2.
// read() sets the library up once per process, loads the file's metadata and then asks one typed
// helper for each tag. The helpers look their tag up through findDatum and answer nullopt when it
// is absent, empty or of another kind, so a missing tag does not keep the others from being
// filled. Exceptions from exiv2 pass through the helpers and end in read().
void initializeExiv2Once()
{
    static std::once_flag once;
    // Threads that arrive during the first call wait for it to finish, so none goes on to open an
    // image before the XMP parser is set up.
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
    });
}

// The pointer leads into `data` and is good only while that container lives unchanged. An entry
// without values counts as absent, so callers may read component 0 unasked.
const Exiv2::Exifdatum *findDatum(const Exiv2::ExifData &data, const char *key)
{
    const auto it = data.findKey(Exiv2::ExifKey(key));
    if (it == data.end() || it->count() == 0)
        return nullptr;
    return &*it;
}

std::optional<QString> exifText(const Exiv2::ExifData &data, const char *key)
{
    const Exiv2::Exifdatum *datum = findDatum(data, key);
    if (!datum || datum->typeId() != Exiv2::asciiString)
        return std::nullopt;
    QString text = QString::fromStdString(datum->toString());
    // The stored text can carry its terminator or padding: "ABC" followed by two NULs becomes
    // "ABC". A text of NULs alone ends up empty, but still counts as present.
    while (text.endsWith(QChar(u'\0')))
        text.chop(1);
    return text;
}

// The types that component() turns into a number. Text and undefined bytes are left out, so they
// are not converted by accident.
bool isNumeric(Exiv2::TypeId type)
{
    switch (type) {
    case Exiv2::unsignedByte:
    case Exiv2::unsignedShort:
    case Exiv2::unsignedLong:
    case Exiv2::unsignedRational:
    case Exiv2::signedByte:
    case Exiv2::signedShort:
    case Exiv2::signedLong:
    case Exiv2::signedRational:
    case Exiv2::tiffFloat:
    case Exiv2::tiffDouble:
        return true;
    default:
        return false;
    }
}

// One component as a double; a rational with a zero denominator is no number.
std::optional<double> component(const Exiv2::Exifdatum &datum, long index)
{
    const Exiv2::TypeId type = datum.typeId();
    if (type == Exiv2::unsignedRational || type == Exiv2::signedRational) {
        const Exiv2::Rational value = datum.toRational(index);
        if (value.second == 0)
            return std::nullopt;
        // 28/10 gives 2.8, an exposure of 1/200 gives 0.005.
        return double(value.first) / double(value.second);
    }
    if (type == Exiv2::tiffFloat || type == Exiv2::tiffDouble)
        return double(datum.toFloat(index));
    return double(datum.toLong(index));
}

std::optional<double> exifNumber(const Exiv2::ExifData &data, const char *key)
{
    const Exiv2::Exifdatum *datum = findDatum(data, key);
    if (!datum || !isNumeric(datum->typeId()))
        return std::nullopt;
    // Only the first value counts; further ones are ignored.
    return component(*datum, 0);
}

// Degrees, minutes and seconds as decimal degrees.
std::optional<double> exifCoordinate(const Exiv2::ExifData &data, const char *key)
{
    const Exiv2::Exifdatum *datum = findDatum(data, key);
    if (!datum || !isNumeric(datum->typeId()))
        return std::nullopt;
    double degrees = 0;
    double divisor = 1;
    // The divisor runs 1, 60, 3600: 48, 51 and 30 give 48 + 0.85 + 0.00833 = 48.85833. Fewer than
    // three parts are accepted and parts after the third ignored.
    for (long i = 0; i < std::min<long>(datum->count(), 3); ++i, divisor *= 60) {
        const auto part = component(*datum, i);
        // One unusable part drops the whole coordinate, since the rest would name a different
        // place.
        if (!part)
            return std::nullopt;
        degrees += *part / divisor;
    }
    return degrees;
}

std::optional<QList<qint64>> exifIntegers(const Exiv2::ExifData &data, const char *key)
{
    const Exiv2::Exifdatum *datum = findDatum(data, key);
    if (!datum)
        return std::nullopt;
    const Exiv2::TypeId type = datum->typeId();
    // Only whole-number types pass; a fraction would lose its decimals in the list.
    if (!isNumeric(type) || type == Exiv2::unsignedRational || type == Exiv2::signedRational
        || type == Exiv2::tiffFloat || type == Exiv2::tiffDouble)
        return std::nullopt;
    QList<qint64> values;
    for (long i = 0; i < datum->count(); ++i)
        values.append(datum->toLong(i));
    return values;
}

} // namespace

void read(const QString &path, ImageInfo::Properties &properties)
{
    initializeExiv2Once();
    try {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
#pragma GCC diagnostic pop
        if (!image.get())
            return;
        // exifData() holds nothing from the file until this call has read it.
        image->readMetadata();
        const Exiv2::ExifData &data = image->exifData();
        if (data.empty())
            return;
        // `data` belongs to `image`, which must stay alive through these lines. Each one
        // overwrites its field, with nullopt when the tag is missing; an exception midway leaves
        // the fields already set as they are. The resolution, colour model and depth are not
        // touched here.
        properties.model = exifText(data, "Exif.Image.Model");
        properties.make = exifText(data, "Exif.Image.Make");
        properties.lensModel = exifText(data, "Exif.Photo.LensModel");
        properties.dateTimeOriginal = exifText(data, "Exif.Photo.DateTimeOriginal");
        properties.fNumber = exifNumber(data, "Exif.Photo.FNumber");
        properties.exposureTime = exifNumber(data, "Exif.Photo.ExposureTime");
        properties.isoSpeedRatings = exifIntegers(data, "Exif.Photo.ISOSpeedRatings");
        properties.focalLength = exifNumber(data, "Exif.Photo.FocalLength");
        properties.gpsLatitude = exifCoordinate(data, "Exif.GPSInfo.GPSLatitude");
        properties.gpsLongitude = exifCoordinate(data, "Exif.GPSInfo.GPSLongitude");
        properties.gpsLatitudeRef = exifText(data, "Exif.GPSInfo.GPSLatitudeRef");
        properties.gpsLongitudeRef = exifText(data, "Exif.GPSInfo.GPSLongitudeRef");
        properties.software = exifText(data, "Exif.Image.Software");
    } catch (const Exiv2::AnyError &) {
        // Not a format exiv2 knows, or damaged metadata: the file simply has no EXIF rows.
    } catch (const std::exception &) {
    }
}

} // namespace mopsel::ExifReader
