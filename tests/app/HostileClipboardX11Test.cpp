// SPDX-License-Identifier: GPL-3.0-or-later
// The program against another program that owns the clipboard with hostile or huge content:
// drawings that refer to local files, a file name with a line break, 100 MB of text (in lines, as
// one word, as one "link"), HTML nested 50,000 deep, an image of 121 megapixels. The program runs
// in this process (its real objects on the real X server), so that a timer on its GUI thread
// measures how long that thread stalls. Each row ends with a later copy that the program must
// still take; stall, answer time and peak memory are printed as "[ report ]" lines and recorded
// as test properties, and none of them is bounded.
#include <algorithm>
#include <atomic>
#include <functional>
#include <iostream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "App/AppDelegate.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Store/ClipboardStore.h"
#include "support/TestSupport.h"

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

// The longest gap between the ticks of a 10 ms timer on the GUI thread while it runs.
class StallProbe
{
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10ms);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            m_longest = std::max(m_longest, m_sinceTick.restart());
        });
    }
    void start()
    {
        m_longest = 0;
        m_sinceTick.start();
        m_timer.start();
    }
    qint64 stop()
    {
        m_timer.stop();
        return std::max(m_longest, m_sinceTick.elapsed());
    }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    qint64 m_longest = 0;
};

// The monotonic clock in ms, as the other program reports it too.
qint64 monotonicMs()
{
    QElapsedTimer clock;
    clock.start();
    return clock.msecsSinceReference();
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
qint64 statusKiB(QByteArrayView field)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field) && line.mid(field.size()).startsWith(':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Starts peak-memory accounting afresh from the current resident size.
void resetPeakMemory()
{
    QFile refs(u"/proc/self/clear_refs"_s);
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

void report(const char *row, const char *what, qint64 value, const char *unit)
{
    std::cout << "[ report   ] " << row << ": " << what << " " << value << " " << unit << std::endl;
    ::testing::Test::RecordProperty(std::string(what), std::to_string(value));
}

struct Offer
{
    QString type;
    QString file;
};

class HostileClipboard;
struct Row;
void PrintTo(const Row &row, std::ostream *out);

constexpr int afterTheRowIsStored = -1;

struct Row
{
    const char *name;
    // Writes the row's files and answers the targets to offer.
    std::function<QList<Offer>(HostileClipboard &)> prepare;
    // Checks the items the row added (newest first, the later copy left out).
    std::function<void(HostileClipboard &, const QList<ClipboardItem> &)> check;
    // The recognition of the image must be waited for before the peak is read.
    bool waitsForTextRecognition = false;
    // When the later copy is made, after the row's owner took the clipboard
    // (`afterTheRowIsStored`: once the row's item is in the history, however long the machine
    // takes to carry a huge text).
    int laterCopyAfterMs = 1000;
    // The later copy is recorded after the row's content, which may still be being stored: its
    // answer time is reported, not bounded.
    bool laterCopyQueuesBehindTheRow = false;
    // The row's content may arrive before the later copy overtakes it; when it was stored, the
    // later copy queued behind it and its answer time is reported, not bounded.
    bool laterCopyQueuesBehindAStoredRow = false;
};

// The GUI thread's longest stall and the later copy's answer time are reported for each row, not
// bounded: a timing depends on the machine and its load. What a row proves is that the later copy
// is taken at all while the row's owner is still being read, and what was stored.

void PrintTo(const Row &row, std::ostream *out)
{
    *out << row.name;
}

class HostileClipboard : public ::testing::TestWithParam<Row>
{
public:
    QString path(const QString &relative) const { return m_dir.filePath(relative); }
    // The item with its whole text, as a paste reads it.
    ClipboardItem whole(const ClipboardItem &item) const
    {
        return m_delegate->store()->fullItem(item).value_or(ClipboardItem());
    }
    // The item's stored preview, as a row shows it: not its text, which may be huge.
    QString shownPreview(const ClipboardItem &item) const
    {
        return m_delegate->store()->withStoredPreview(item).preview;
    }

    QString write(const QString &name, const QByteArray &bytes) const
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    QString fifo;
    QProcess watcher;
    // Waits to write into the FIFO: should anything open it for reading, this releases that
    // reader (the test fails instead of hanging).
    std::thread fifoWriter;

protected:
    void SetUp() override
    {
        MOPSEL_REQUIRE_X11();
        ASSERT_TRUE(m_dir.isValid());
        QSettings settings(path(u"Mopsel.conf"_s), QSettings::IniFormat);
        settings.setValue(u"hasCompletedOnboarding"_s, true);
        settings.sync();
        AppDelegate::Options options;
        options.dataFolder = path(u"data"_s);
        options.settingsFile = path(u"Mopsel.conf"_s);
        options.instanceLockPath = path(u"mopsel.lock"_s);
        options.installLogging = false;
        options.handleSignals = false;
        m_delegate = std::make_unique<AppDelegate>(options);
        ASSERT_TRUE(m_delegate->start());
        // The launch's own delayed work (the crash check writes the settings to disk, the caches
        // are warmed) is over before a row begins: the rows measure what content does. The
        // crash check's date on disk tells it: the check runs after the warming, which is
        // scheduled first with the same delay, and its write is the last of that work. A first
        // start has put its own beginning there already; the check replaces it.
        const auto checkDate = [&] {
            QFile file(path(u"Mopsel.conf"_s));
            if (!file.open(QIODevice::ReadOnly))
                return QByteArray();
            for (const QByteArray &line : file.readAll().split('\n')) {
                if (line.startsWith("lastCrashCheckDate="))
                    return line;
            }
            return QByteArray();
        };
        const QByteArray atStart = checkDate();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QByteArray now = checkDate();
                return !now.isEmpty() && now != atStart;
            },
            30000));
    }

    void TearDown() override
    {
        for (QProcess *process : m_owners) {
            process->kill();
            process->waitForFinished(5000);
        }
        qDeleteAll(m_owners);
        if (watcher.state() != QProcess::NotRunning) {
            watcher.kill();
            watcher.waitForFinished(5000);
        }
        if (fifoWriter.joinable()) {
            const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
            fifoWriter.join();
            ::close(reader);
        }
        if (m_delegate)
            m_delegate->applicationWillTerminate();
        m_delegate.reset();
    }

    // Another program starts to take the clipboard with these targets, after a delay.
    QProcess *startOwner(const QList<Offer> &targets, int delayMs = 0)
    {
        return startOwner(targets, delayMs, {});
    }

    // Another program that holds these targets ready and takes the clipboard with them once it is
    // told to (go()), after a delay: starting a process stalls this thread until the child runs
    // its program, tens of ms on a loaded machine, which must not count as the program's stall.
    QProcess *readyOwner(const QList<Offer> &targets, int delayMs = 0)
    {
        QProcess *owner = startOwner(targets, delayMs, { u"--on-go"_s });
        EXPECT_TRUE(QTest::qWaitFor([&] { return owner->canReadLine(); }, 60000));
        EXPECT_EQ(owner->readLine().trimmed(), QByteArray("ready"));
        return owner;
    }

    static QProcess *go(QProcess *owner)
    {
        owner->write("go\n");
        return owner;
    }

    QProcess *startOwner(const QList<Offer> &targets, int delayMs, QStringList arguments)
    {
        arguments << u"--after-ms"_s << QString::number(delayMs);
        for (const Offer &target : targets)
            arguments.append(target.type + u'=' + target.file);
        auto *owner = new QProcess;
        m_owners.append(owner);
        owner->start(QString::fromUtf8(CLIPBOARD_OWNER), arguments);
        return owner;
    }

    // When the owner took the clipboard, on the monotonic clock in ms; -1 when it did not.
    static qint64 ownedAt(QProcess *owner)
    {
        if (!QTest::qWaitFor([&] { return owner->canReadLine(); }, 20000))
            return -1;
        const QByteArray line = owner->readLine().trimmed();
        return line.startsWith("owned ") ? line.mid(6).toLongLong() : -1;
    }

    const QList<ClipboardItem> &items() const { return m_delegate->store()->history().items(); }

    std::unique_ptr<AppDelegate> m_delegate;

private:
    QTemporaryDir m_dir;
    QList<QProcess *> m_owners;
};

// Nothing of the row was stored: the only new item is the later copy.
void nothingStored(HostileClipboard &, const QList<ClipboardItem> &added)
{
    EXPECT_TRUE(added.isEmpty());
}

QByteArray svgWithImage(const QString &href)
{
    return u"<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
           "width=\"40\" height=\"40\"><image xlink:href=\"%1\" width=\"40\" height=\"40\"/></svg>"_s
        .arg(href)
        .toUtf8();
}

constexpr qint64 hugeTextBytes = 100 * 1024 * 1024;
constexpr int htmlDepth = 50'000;
constexpr int pngSide = 11'000;

QList<Offer> hugeText(HostileClipboard &t)
{
    QFile file(t.path(u"huge.txt"_s));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray block;
    for (int line = 0; block.size() < 1024 * 1024; ++line)
        block += "log line " + QByteArray::number(line) + " of a very long copied text\n";
    block.truncate(1024 * 1024);
    for (qint64 written = 0; written < hugeTextBytes; written += block.size())
        file.write(block);
    return { { u"text/plain"_s, file.fileName() } };
}

// 100 MB on one line without a space, as a copied data address or key dump is: every test of
// whether a text is a link must decide without reading (or parsing) all of it.
QList<Offer> hugeWord(HostileClipboard &t, const QByteArray &head)
{
    QFile file(t.path(u"word.txt"_s));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(head);
    const QByteArray block(1024 * 1024, 'A');
    for (qint64 written = head.size(); written < hugeTextBytes; written += block.size())
        file.write(block.left(int(std::min<qint64>(block.size(), hugeTextBytes - written))));
    return { { u"text/plain"_s, file.fileName() } };
}

// The list holds none of the text; the whole is stored.
void expectWholeHugeText(const HostileClipboard &t, const ClipboardItem &item)
{
    EXPECT_EQ(item.type, ItemType::text);
    EXPECT_TRUE(item.contentIsHead);
    EXPECT_TRUE(item.content.isEmpty());
    EXPECT_EQ(t.whole(item).content.toString().size(), hugeTextBytes);
}

const Row rows[] = {
    { "SvgNamingAFifo",
      [](HostileClipboard &t) {
          t.fifo = t.path(u"fifo"_s);
          EXPECT_EQ(::mkfifo(QFile::encodeName(t.fifo).constData(), 0600), 0);
          // Every open of the FIFO is reported on the watcher's output.
          t.watcher.start(u"inotifywait"_s, { u"-m"_s, u"-e"_s, u"open"_s, t.fifo });
          EXPECT_TRUE(QTest::qWaitFor(
              [&] { return t.watcher.readAllStandardError().contains("Watches established"); },
              10000));
          t.fifoWriter = std::thread([path = QFile::encodeName(t.fifo)] {
              const int fd = ::open(path.constData(), O_WRONLY);
              if (fd >= 0)
                  ::close(fd);
          });
          return QList<Offer> { { u"image/svg+xml"_s,
                                  t.write(u"fifo.svg"_s, svgWithImage(t.fifo)) } };
      },
      [](HostileClipboard &t, const QList<ClipboardItem> &added) {
          EXPECT_TRUE(added.isEmpty());
          // No reader holds it now, and none ever opened it.
          const int fd = ::open(QFile::encodeName(t.fifo).constData(), O_WRONLY | O_NONBLOCK);
          EXPECT_EQ(fd, -1);
          EXPECT_EQ(errno, ENXIO);
          EXPECT_EQ(t.watcher.readAllStandardOutput(), QByteArray());
      } },
    { "SvgNamingAPrivatePicture",
      [](HostileClipboard &t) {
          QImage picture(40, 40, QImage::Format_RGB32);
          picture.fill(QColor(1, 2, 3));
          const QString file = t.path(u"private.png"_s);
          EXPECT_TRUE(picture.save(file));
          return QList<Offer> { { u"image/svg+xml"_s,
                                  t.write(u"private.svg"_s,
                                          svgWithImage(QUrl::fromLocalFile(file).toString())) } };
      },
      nothingStored },
    { "FileNameWithALineBreak",
      [](HostileClipboard &t) {
          return QList<Offer> { { u"text/uri-list"_s,
                                  t.write(u"list"_s, "file:///R/dl/x%0A/R/victim/id_rsa\r\n") } };
      },
      nothingStored },
    // The later copy overtakes the reading of the text: the text is given up, never stored in
    // part, and the later copy is taken at once.
    { "HugeTextOvertakenByALaterCopy", hugeText,
      [](HostileClipboard &t, const QList<ClipboardItem> &added) {
          report("HugeTextOvertakenByALaterCopy", "hugeTextStored", added.size(), "item(s)");
          ASSERT_LE(added.size(), 1);
          if (!added.isEmpty())
              expectWholeHugeText(t, added.first());
      },
      false, 100, false, true },
    // The text has time to arrive: it is stored whole while the GUI thread goes on.
    { "HugeTextStored", hugeText,
      [](HostileClipboard &t, const QList<ClipboardItem> &added) {
          ASSERT_EQ(added.size(), 1);
          expectWholeHugeText(t, added.first());
      },
      false, afterTheRowIsStored },
    { "HugeWordStored", [](HostileClipboard &t) { return hugeWord(t, "QUFB"); },
      [](HostileClipboard &t, const QList<ClipboardItem> &added) {
          ASSERT_EQ(added.size(), 1);
          expectWholeHugeText(t, added.first());
      },
      false, afterTheRowIsStored },
    // Longer than any link: stored as text, never parsed as an address nor fetched.
    { "HugeLinkStored", [](HostileClipboard &t) { return hugeWord(t, "https://example.com/"); },
      [](HostileClipboard &t, const QList<ClipboardItem> &added) {
          ASSERT_EQ(added.size(), 1);
          expectWholeHugeText(t, added.first());
      },
      false, afterTheRowIsStored },
    { "HtmlNestedFiftyThousandDeep",
      [](HostileClipboard &t) {
          QByteArray html = "<html><body><p>";
          for (int level = 0; level < htmlDepth; ++level)
              html += "<span>x";
          html += "deep";
          for (int level = 0; level < htmlDepth; ++level)
              html += "</span>";
          html += "</p></body></html>";
          return QList<Offer> {
              { u"text/rtf"_s, t.write(u"plain.rtf"_s, "{\\rtf1\\ansi deep text}") },
              { u"text/plain"_s, t.write(u"plain.txt"_s, "deep text") },
              { u"text/html"_s, t.write(u"deep.html"_s, html) },
          };
      },
      [](HostileClipboard &, const QList<ClipboardItem> &added) {
          ASSERT_EQ(added.size(), 1);
          EXPECT_EQ(added.first().type, ItemType::rtf);
          EXPECT_EQ(added.first().preview, u"deep text"_s);
      } },
    { "PngOf121Megapixels",
      [](HostileClipboard &t) {
          const QString file = t.path(u"large.png"_s);
          QProcess maker;
          maker.start(QString::fromUtf8(CLIPBOARD_OWNER),
                      { u"--make-png"_s, QString::number(pngSide), QString::number(pngSide), file });
          EXPECT_TRUE(maker.waitForFinished(120000));
          EXPECT_EQ(maker.exitCode(), 0);
          return QList<Offer> { { u"image/png"_s, file } };
      },
      [](HostileClipboard &, const QList<ClipboardItem> &added) {
          ASSERT_EQ(added.size(), 1);
          EXPECT_EQ(added.first().type, ItemType::image);
          EXPECT_TRUE(added.first().preview.toString().contains(u"11000×11000"_s));
      },
      true },
};

TEST_P(HostileClipboard, ProgramStaysResponsiveAndStoresOnlyWhatItMay)
{
    const Row &row = GetParam();
    const QList<Offer> targets = row.prepare(*this);
    const qsizetype before = items().size();

    StallProbe probe;
    resetPeakMemory();
    const qint64 baselineKiB = statusKiB("VmRSS");
    const QString marker = u"later copy after "_s + QString::fromLatin1(row.name);
    const QString markerFile = write(u"marker.txt"_s, marker.toUtf8());
    QProcess *owner = readyOwner(targets);
    // The later copy is made by another program a second later, while this one may still be
    // working on the row's content: the answer is counted from that copy.
    QProcess *later
        = readyOwner({ { u"text/plain"_s, markerFile } }, std::max(row.laterCopyAfterMs, 0));
    probe.start();
    ASSERT_GE(ownedAt(go(owner)), 0);
    if (row.laterCopyAfterMs == afterTheRowIsStored) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return items().size() > before; }, 180000));
    }
    go(later);
    qint64 answeredAt = -1;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (items().isEmpty() || shownPreview(items().first()) != marker)
                return false;
            answeredAt = monotonicMs();
            return true;
        },
        180000));
    const qint64 stallMs = probe.stop();
    const qint64 copiedAt = ownedAt(later);
    ASSERT_GE(copiedAt, 0);
    const qint64 answerMs = answeredAt - copiedAt;

    QList<ClipboardItem> added = items().mid(1, items().size() - before - 1);
    if (row.waitsForTextRecognition) {
        // The recognised text joins the preview after a line break.
        const bool recognised = QTest::qWaitFor(
            [&] {
                return items().size() - before == 2
                    && items().at(1).preview.toString().contains(u'\n');
            },
            180000);
        report(row.name, "textRecognitionFinished", recognised ? 1 : 0, "");
        added = items().mid(1, items().size() - before - 1);
    }
    const qint64 peakKiB = statusKiB("VmHWM");

    const bool queuedBehind = row.laterCopyQueuesBehindTheRow
        || (row.laterCopyQueuesBehindAStoredRow && !added.isEmpty());
    report(row.name, "guiThreadLongestStall", stallMs, "ms");
    report(row.name, queuedBehind ? "laterCopyAnsweredAfterQueuing" : "laterCopyAnsweredAfter",
           answerMs, "ms");
    report(row.name, "peakResidentAboveStart", (peakKiB - baselineKiB) / 1024, "MiB");
    row.check(*this, added);
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileClipboard, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<Row> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace mopsel
