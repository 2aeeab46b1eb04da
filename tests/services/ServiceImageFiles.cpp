// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/ServiceImageFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QFile>
#include <QtEndian>

namespace mopsel::test {

namespace {

// Makes and alters files byte by byte, for cases an ordinary image writer would not produce, such
// as a PNG whose header claims a size its pixels do not have. Both PNG functions build their
// chunks with pngChunk, which takes its length and checksum from the two helpers before it. A
// failed assertion leaves only the helper it is in, so the calling test runs on.
quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        // Without the cast a signed char such as 0x89 would widen to 0xffffff89 and flip the upper
        // bits too.
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray bigEndian(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    // The length counts the data alone, while the checksum covers type and data.
    return bigEndian(quint32(data.size())) + type + data + bigEndian(crc32(type + data));
}

} // namespace

void setModificationTime(const QString &path, const QDateTime &time)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(path);
    ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
}

void overwriteKeepingTime(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Read before opening, since truncating changes the time.
    const QDateTime time = file.fileTime(QFileDevice::FileModificationTime);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    // Closing flushes the buffered bytes; a later flush would change the time again.
    file.close();
    setModificationTime(path, time);
}

int posixMode(const QString &path)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

void writePngDeclaring(const QString &path, quint32 width, quint32 height)
{
    const QByteArray header
        = bigEndian(width) + bigEndian(height) + QByteArray("\x08\x02\0\0\0", 5);
    // qCompress puts a four-byte length before the stream, which PNG does not want.
    const QByteArray pixels = qCompress(QByteArray(64, '\0')).mid(4); // a zlib stream
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header)
               + pngChunk("IDAT", pixels) + pngChunk("IEND", {}));
}

void setPngChunk(const QString &path, const QByteArray &type, const std::optional<QByteArray> &data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray bytes = file.readAll();
    // Signature, then the header chunk's length, type, data and checksum: 33 bytes.
    constexpr qsizetype afterHeader = 8 + 4 + 4 + 13 + 4;
    ASSERT_GT(bytes.size(), afterHeader);
    QByteArray rewritten = bytes.left(afterHeader);
    if (data)
        rewritten += pngChunk(type, *data);
    for (qsizetype at = afterHeader; at + 12 <= bytes.size();) {
        const qsizetype length = qFromBigEndian<quint32>(bytes.constData() + at);
        if (bytes.mid(at + 4, 4) != type)
            rewritten += bytes.mid(at, length + 12);
        at += length + 12;
    }
    // Also moves the position back to 0 from the end, where readAll left it.
    file.resize(0);
    file.write(rewritten);
}

} // namespace mopsel::test
