// SPDX-License-Identifier: GPL-3.0-or-later
// The file that keeps what could not be written at quit: every kind of copy and a move come back
// as written; a damaged or hostile file is refused whole, logged and set aside, and a good file
// beside it is still read.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>

#include "Core/Panel/KeptWrites.h"
#include "support/LogCapture.h"

using namespace Qt::StringLiterals;

namespace mopsel::test {
namespace {

// Writes lists of pending copies and moves to bytes and files and reads them back, then feeds the
// reader damaged input. everyKind supplies the sample entries and expectSame compares them field
// by field. The decoder is tested directly on edited bytes, where resealed and oneMove produce a
// valid checksum so that the checks behind it are reached. The save and load tests use temporary
// folders and look at which folder is used, what is logged and what is left on disk.
QByteArray smallPng()
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// One entry for each of five kinds of copy, and a move as the sixth. The values are picked to
// break a careless encoding: times with fractions, line breaks with leading spaces, and text
// outside ASCII.
QList<KeptWrites::Entry> everyKind()
{
    QList<KeptWrites::Entry> entries;
    KeptWrites::Entry text;
    text.madeAt = 1'700'000'000.25;
    text.copy = CapturedContent::text(u"first line\n    第二行 indented"_s);
    text.appBundleID = u"org.example.editor"_s;
    text.appName = u"編輯器"_s;
    entries.append(text);
    KeptWrites::Entry huge;
    huge.madeAt = 1'700'000'001.0;
    // Sized from the constant, so the text stays ten bytes above that threshold even if the
    // threshold is changed.
    huge.copy = CapturedContent::fromUtf8(QByteArray(CapturedContent::undecodedMinBytes + 10, 'h'));
    entries.append(huge);
    KeptWrites::Entry image;
    image.madeAt = 1'700'000'002.5;
    image.copy = CapturedContent::image(smallPng());
    entries.append(image);
    KeptWrites::Entry rtf;
    rtf.madeAt = 1'700'000'003.0;
    rtf.copy = CapturedContent::rtf("{\\rtf1 bold}", u"bold"_s);
    entries.append(rtf);
    KeptWrites::Entry files;
    files.madeAt = 1'700'000'004.0;
    // The space, the non-ASCII letters and the # all need escaping in a URL; an unescaped # would
    // cut the path off and turn the rest into a fragment.
    files.copy = CapturedContent::fileURLs(
        { QUrl::fromLocalFile(u"/home/u/文件 1.txt"_s), QUrl::fromLocalFile(u"/tmp/b#c"_s) });
    entries.append(files);
    KeptWrites::Entry move;
    move.madeAt = 1'700'000'005.0;
    move.movedId = ItemId { 42 };
    move.movedHash = ContentHash(QString(64, u'a'));
    move.restoreHistory = true;
    entries.append(move);
    return entries;
}

void expectSame(const QList<KeptWrites::Entry> &read, const QList<KeptWrites::Entry> &written)
{
    // The loop indexes both lists by the size of the first, so unequal sizes have to stop here.
    // The assertion leaves only this helper; the calling test goes on.
    ASSERT_EQ(read.size(), written.size());
    for (qsizetype i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read.at(i).madeAt, written.at(i).madeAt);
        EXPECT_EQ(read.at(i).copy, written.at(i).copy);
        EXPECT_EQ(read.at(i).appBundleID, written.at(i).appBundleID);
        EXPECT_EQ(read.at(i).appName, written.at(i).appName);
        EXPECT_EQ(read.at(i).movedId, written.at(i).movedId);
        EXPECT_EQ(read.at(i).movedHash, written.at(i).movedHash);
        EXPECT_EQ(read.at(i).restoreHistory, written.at(i).restoreHistory);
    }
}

// A body changed by `edit`, sealed again with its checksum: what a hostile writer makes.
QByteArray resealed(QByteArray bytes, const std::function<void(QByteArray &)> &edit)
{
    // The last 32 bytes are the SHA-256 digest of everything before them. It is taken off first,
    // so the edit sees the body alone and the new digest covers the changed bytes.
    bytes.chop(32);
    edit(bytes);
    return bytes + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// One move entry, then the checksum: the bytes of a file holding that move alone.
QByteArray oneMove(double madeAt, qint64 id)
{
    KeptWrites::Entry move;
    move.madeAt = madeAt;
    move.movedId = ItemId { id };
    // A hash of one character; only the bytes after the length field depend on it, so the offsets
    // used by the damage cases stay fixed.
    move.movedHash = ContentHash(u"h"_s);
    return KeptWrites::encode({ move });
}

TEST(KeptWrites, EveryKindComesBackAsWrittenFromTheFirstFolderThatTakesIt)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(u"data"_s);
    const QString cache = dir.filePath(u"cache"_s);
    const QList<KeptWrites::Entry> written = everyKind();

    // Neither folder exists yet, so save has to create the one it uses. The first folder that
    // works ends the search, and the cache folder is not needed.
    const KeptWrites::Saved saved = KeptWrites::save(written, { data, cache });
    EXPECT_EQ(saved.path, data + u"/waiting-writes"_s);
    EXPECT_TRUE(saved.failures.isEmpty());
    struct stat info
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(saved.path).constData(), &info), 0);
    // Only the owner may read or write the file, because it holds clipboard contents.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The data folder refuses it (here: a folder stands where the file would go).
    QDir().mkpath(dir.filePath(u"blocked/waiting-writes"_s));
    const KeptWrites::Saved fallback
        = KeptWrites::save(written, { dir.filePath(u"blocked"_s), cache });
    EXPECT_EQ(fallback.path, cache + u"/waiting-writes"_s);
    // The folder that refused is reported even though the save succeeded in the next one.
    EXPECT_EQ(fallback.failures.size(), 1);

    const KeptWrites::Loaded loaded = KeptWrites::load({ data });
    EXPECT_EQ(loaded.files, QStringList { saved.path });
    expectSame(loaded.entries, written);
    // Loading and removing are separate steps: load names the files it took entries from, and the
    // caller removes them afterwards.
    KeptWrites::remove(loaded.files);
    EXPECT_FALSE(QFile::exists(saved.path));
}

TEST(KeptWrites, ADamagedOrHostileFileIsRefusedWholeAndSetAside)
{
    const QByteArray good = KeptWrites::encode(everyKind());
    const QByteArray header = good.first(16);
    // Offsets in a file of one move: magic 0-7, version 8-11, count 12-15, kind 16, time 17-24,
    // id 25-32, hash length 33-40.
    const QByteArray move = oneMove(1'700'000'000.0, 7);
    // The third field is a fragment of the expected message, so a file refused for a different
    // reason than the intended one fails the test.
    struct Case
    {
        const char *name;
        QByteArray bytes;
        const char *why;
    };
    // The cases follow the order in which decoding gets through a file. Input without the right
    // opening bytes is named as foreign, then a wrong checksum is reported, and only resealed
    // bytes reach the format number, the count and the fields. The count of 1 << 30 and the length
    // with all bits set claim far more than the few bytes present. The move of item 0 needs no
    // editing, since encode writes it as given and decode is what turns it down.
    const QList<Case> cases {
        { "empty", {}, "not a file of waiting writes" },
        { "another file", QByteArray("SQLite format 3\0", 16) + QByteArray(64, '\0'),
          "not a file of waiting writes" },
        { "cut short", good.first(good.size() - 40), "checksum" },
        { "a flipped byte",
          [&] {
              // One bit is flipped and the digest is left as it was, so the checksum alone has to
              // notice.
              QByteArray b = good;
              b[40] = char(b[40] ^ 1);
              return b;
          }(),
          "checksum" },
        { "a later format",
          resealed(good, [](QByteArray &b) { qToLittleEndian<quint32>(2, b.data() + 8); }),
          "format 2" },
        { "more entries than bytes",
          resealed(move, [](QByteArray &b) { qToLittleEndian<quint32>(1u << 30, b.data() + 12); }),
          "entries in" },
        { "a length past the end",
          resealed(move,
                   [](QByteArray &b) { qToLittleEndian<quint64>(~quint64(0), b.data() + 33); }),
          "where" },
        { "a time that is no number",
          resealed(move,
                   [](QByteArray &b) {
                       // The bit pattern of a NaN double, written over the time field at offset
                       // 17.
                       qToLittleEndian<quint64>(0x7ff8000000000000ull, b.data() + 17);
                   }),
          "a time" },
        { "an entry of no kind", resealed(move, [](QByteArray &b) { b[16] = 9; }), "kind" },
        { "a move of no item", oneMove(1'700'000'000.0, 0), "a move of item 0" },
        { "bytes after the last entry", resealed(move, [](QByteArray &b) { b.append('x'); }),
          "after the last entry" },
        { "a count of zero with an entry",
          resealed(move, [](QByteArray &b) { qToLittleEndian<quint32>(0, b.data() + 12); }),
          "after the last entry" },
        { "header only", header + QByteArray(32, '\0'), "checksum" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const KeptWrites::Decoded decoded = KeptWrites::decode(c.bytes);
        // No partial result: entries decoded before the fault are not handed out either.
        EXPECT_TRUE(decoded.entries.isEmpty());
        EXPECT_TRUE(decoded.failure.contains(QLatin1String(c.why)))
            << decoded.failure.toStdString();
    }

    // Copies whose values the program never writes.
    const auto copyWith = [](CapturedContent content) {
        KeptWrites::Entry entry;
        entry.madeAt = 1'700'000'000.0;
        entry.copy = std::move(content);
        return KeptWrites::encode({ entry });
    };
    const struct
    {
        const char *name;
        QByteArray bytes;
    } copies[] = {
        { "a text that is no UTF-8", copyWith(CapturedContent::fromUtf8("ok\xff\xfe")) },
        { "an empty text", copyWith(CapturedContent::text(QString())) },
        { "a picture that is no PNG", copyWith(CapturedContent::image("GIF89a....")) },
        { "a file list of a web link",
          copyWith(CapturedContent::fileURLs({ QUrl(u"https://example.com/x"_s) })) },
        { "an empty file list", copyWith(CapturedContent::fileURLs({})) },
    };
    for (const auto &c : copies) {
        SCOPED_TRACE(c.name);
        const KeptWrites::Decoded decoded = KeptWrites::decode(c.bytes);
        EXPECT_TRUE(decoded.entries.isEmpty());
        // Unlike the cases above, these ask only that some reason is given, not which one.
        EXPECT_FALSE(decoded.failure.isEmpty());
    }
}

// At start a refused file is logged and set aside, not removed, and a good file in the other
// folder is still taken.
TEST(KeptWrites, ARefusedFileIsSetAsideAndTheOtherFolderIsStillRead)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(u"data"_s);
    const QString cache = dir.filePath(u"cache"_s);
    ASSERT_TRUE(QDir().mkpath(data));
    QFile damaged(data + u"/waiting-writes"_s);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // Dropping the last byte shifts what is read as the digest, so the checksum no longer matches
    // although all entries are still there.
    damaged.write(KeptWrites::encode(everyKind()).chopped(1));
    // Closing flushes the buffered bytes; load opens the file by its path and has to find all of
    // them.
    damaged.close();
    // Two entries against the damaged file's six, so the comparison below also shows which of the
    // files was read.
    const QList<KeptWrites::Entry> good = everyKind().mid(0, 2);
    ASSERT_FALSE(KeptWrites::save(good, { cache }).path.isEmpty());

    // Started after the files are prepared, so the single warning expected below belongs to load.
    LogCapture log;
    const KeptWrites::Loaded loaded = KeptWrites::load({ data, cache });
    expectSame(loaded.entries, good);
    // The refused file is not listed, so a caller that removes the listed files leaves it alone.
    EXPECT_EQ(loaded.files, QStringList { cache + u"/waiting-writes"_s });
    const QStringList lines = log.messages(QtWarningMsg);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().contains(u"are refused (damaged: its checksum does not match)"_s))
        << lines.first().toStdString();
    EXPECT_FALSE(QFile::exists(data + u"/waiting-writes"_s));
    // The suffix after the fixed part of the name is matched with a wildcard; exactly one such
    // file may exist.
    const QStringList setAside
        = QDir(data).entryList({ u"waiting-writes.set-aside-*"_s }, QDir::Files);
    EXPECT_EQ(setAside.size(), 1);

    // A link where the file should be is no file of ours either: it is moved, not followed.
    ASSERT_TRUE(QFile::link(cache + u"/waiting-writes"_s, data + u"/waiting-writes"_s));
    // The link points to the good file, which load left in the cache folder, so following it would
    // have returned two entries. The check after this one shows that the target was not moved
    // along with the link.
    const KeptWrites::Loaded throughLink = KeptWrites::load({ data });
    EXPECT_TRUE(throughLink.entries.isEmpty());
    EXPECT_TRUE(QFile::exists(cache + u"/waiting-writes"_s));
}

} // namespace
} // namespace mopsel::test
