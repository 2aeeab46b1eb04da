// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/System/CrashHandler.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLoggingCategory>

// Catches fatal signals and writes a short text report from inside the signal handler. install()
// does the work that needs Qt or the heap beforehand: it makes the folder, copies paths, version
// and build id into a fixed global struct, and loads the unwinder. When a signal arrives,
// onFatalSignal() lets the first caller write the report from that struct, then restores the
// default action and raises the signal again. The text helpers between them format numbers, dates
// and addresses in fixed buffers, since the usual library calls may allocate or lock.
Q_LOGGING_CATEGORY(lcCrashHandler, "mopsel.app")

namespace mopsel::CrashHandler {
namespace {

// The position in this list is also the index into g_previous, so install() and uninstall() must
// walk both in the same order.
constexpr int handledSignals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT };
constexpr int signalCount = int(sizeof handledSignals / sizeof handledSignals[0]);
constexpr int maxFrames = 64;

// What the handler reads, prepared by install(); fixed arrays, since the handler may run while
// the heap is broken.
struct Prepared
{
    char folder[4096] = {};
    char marker[4096] = {};
    char version[64] = {};
    char buildId[80] = {};
};
Prepared g_prepared;
// The actions found by the first install(); uninstall() puts them back. The handler does not call
// them.
struct sigaction g_previous[signalCount];
bool g_installed = false;
std::atomic_flag g_handling;

// A stack for the handler, so that an overflow of the GUI thread's own stack is still reported.
// Large enough for backtrace() and the unwinder it calls.
alignas(16) char g_alternateStack[256 * 1024];

// The text must leave room for the terminator: a 4096-byte target takes at most 4095 bytes. When
// it does not fit, the target is left untouched and the caller gets false, so no shortened path is
// ever stored.
bool copyInto(char *target, size_t size, const QByteArray &text)
{
    if (size_t(text.size()) >= size)
        return false;
    std::memcpy(target, text.constData(), size_t(text.size()));
    target[text.size()] = '\0';
    return true;
}

// --- async-signal-safe text ------------------------------------------------------------------
// A fixed buffer that text is appended to; what does not fit is cut off.
struct Line
{
    char text[1024] = {};
    size_t length = 0;

    // Keeps the text terminated, so that a path can be handed to open().
    void add(const char *s)
    {
        // The extra one keeps the last byte for the terminator, so 1024 bytes hold at most 1023
        // characters.
        while (*s && length + 1 < sizeof text)
            text[length++] = *s++;
        text[length] = '\0';
    }
    // Digits come out lowest first, are padded with zeros up to minDigits and then added in
    // reverse. For 7 with minDigits 2 the buffer holds '7', '0' and the text becomes "07". The
    // minus sign is not counted in minDigits.
    void addNumber(long long value, int minDigits = 1)
    {
        char digits[24];
        int count = 0;
        const bool negative = value < 0;
        // Negating as unsigned also works for the smallest long long, whose positive counterpart
        // does not fit the signed type.
        unsigned long long rest = negative ? 0ULL - static_cast<unsigned long long>(value)
                                           : static_cast<unsigned long long>(value);
        // The body runs at least once, so zero is written as "0" rather than as nothing.
        do {
            digits[count++] = char('0' + rest % 10);
            rest /= 10;
        } while (rest != 0 && count < 23);
        while (count < minDigits && count < 23)
            digits[count++] = '0';
        if (negative)
            add("-");
        while (count > 0) {
            const char one[2] = { digits[--count], '\0' };
            add(one);
        }
    }
    void addHex(unsigned long long value)
    {
        char digits[17];
        int count = 0;
        // Four bits per turn, lowest first: 0x2f gives 'f', then '2', and is written as "0x2f".
        // Sixteen digits cover a 64-bit value.
        do {
            digits[count++] = "0123456789abcdef"[value & 0xf];
            value >>= 4;
        } while (value != 0 && count < 16);
        add("0x");
        while (count > 0) {
            const char one[2] = { digits[--count], '\0' };
            add(one);
        }
    }
};

void writeAll(int fd, const char *text, size_t length)
{
    while (length > 0) {
        // write() may take only part of the text, so the loop goes on from where it stopped. An
        // interrupted call is repeated; another error, or a write of nothing, gives up without
        // telling the caller, who could do nothing about it in a handler.
        const ssize_t written = ::write(fd, text, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        length -= size_t(written);
    }
}

void writeLine(int fd, Line &line)
{
    line.add("\n");
    writeAll(fd, line.text, line.length);
}

// The civil date of a day count since 1970 (the proleptic Gregorian calendar), without gmtime,
// which is not safe in a signal handler.
struct CivilTime
{
    long long year;
    int month, day, hour, minute, second;
};

// Splits seconds into days and time of day, then counts in 400-year eras of 146097 days whose
// years begin on 1 March. For 951782400: 11016 days, 730484 after the shift, era 4, day of era
// 146096, year of era 399, day of year 365, mp 11, which gives 29 February 2000 at 00:00:00.
CivilTime civilTime(long long seconds)
{
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    // Division rounds towards zero, so a time before 1970 leaves a negative rest. For -1 the day
    // goes from 0 to -1 and the rest becomes 86399, which is 23:59:59 on 31 December 1969.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Moves day zero from 1 January 1970 to 1 March of year 0. With years starting in March the
    // leap day falls at the very end, so it does not shift any other month.
    days += 719468;
    // Rounds down for negative day counts too, so that dayOfEra stays within 0 to 146096.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    // Takes the leap days out before dividing by 365: one per 1460 days, except at the ends of
    // centuries, and again one at the end of the era. Without this the last days of a leap cycle
    // would count towards the next year.
    const long long yearOfEra
        = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months counted from March, 0 to 11. The factor 153 is the length of five months in a row
    // (31, 30, 31, 30, 31), which lets integer division stand in for a table of month lengths.
    const long long mp = (5 * dayOfYear + 2) / 153;
    const int day = int(dayOfYear - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the year that began the March before, so they need one added.
    const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return { year, month, day, int(rest / 3600), int(rest % 3600 / 60), int(rest % 60) };
}

const char *signalName(int number)
{
    switch (number) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "?";
    }
}

// The meaning of a kernel's si_code for the signals we handle.
const char *codeMeaning(int number, int code)
{
    // The signal has to be looked at first, because the codes are numbered separately for each
    // signal and the same number means different things.
    if (number == SIGSEGV) {
        switch (code) {
        case SEGV_MAPERR:
            return "SEGV_MAPERR (address not mapped)";
        case SEGV_ACCERR:
            return "SEGV_ACCERR (invalid permissions)";
        default:
            break;
        }
    } else if (number == SIGBUS) {
        switch (code) {
        case BUS_ADRALN:
            return "BUS_ADRALN (invalid address alignment)";
        case BUS_ADRERR:
            return "BUS_ADRERR (nonexistent physical address)";
        case BUS_OBJERR:
            return "BUS_OBJERR (object-specific hardware error)";
        default:
            break;
        }
    } else if (number == SIGILL) {
        switch (code) {
        case ILL_ILLOPC:
            return "ILL_ILLOPC (illegal opcode)";
        case ILL_ILLOPN:
            return "ILL_ILLOPN (illegal operand)";
        case ILL_PRVOPC:
            return "ILL_PRVOPC (privileged opcode)";
        default:
            break;
        }
    } else if (number == SIGFPE) {
        switch (code) {
        case FPE_INTDIV:
            return "FPE_INTDIV (integer divide by zero)";
        case FPE_INTOVF:
            return "FPE_INTOVF (integer overflow)";
        case FPE_FLTDIV:
            return "FPE_FLTDIV (floating-point divide by zero)";
        default:
            break;
        }
    }
    return "(other)";
}

// Builds each line in the fixed buffer and writes it out at once, so what was written before a
// further fault is already in the file. `info` may be null; the code and address are then given as
// "-".
void writeReport(int number, const siginfo_t *info)
{
    timespec now = {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const CivilTime time = civilTime(now.tv_sec);
    const long long pid = ::getpid();

    // Same pattern as reportFileName(), put together here without QString. A change to the name
    // has to be made in both places.
    Line path;
    path.add(g_prepared.folder);
    path.add("/Mopsel-");
    path.addNumber(time.year, 4);
    path.add("-");
    path.addNumber(time.month, 2);
    path.add("-");
    path.addNumber(time.day, 2);
    path.add("-");
    path.addNumber(time.hour, 2);
    path.addNumber(time.minute, 2);
    path.addNumber(time.second, 2);
    path.add("-");
    path.addNumber(pid);
    path.add(".crash");
    // O_EXCL and O_NOFOLLOW: never through a planted link or into a file that is there already.
    const int fd = ::open(path.text, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return; // the marker stays: the next start reports an unclean end

    Line line;
    line.add("Mopsel crash report");
    writeLine(fd, line);
    // Empties the buffer and sets its length back to zero; otherwise the next line would begin
    // with this one.
    line = {};
    line.add("version: ");
    line.add(g_prepared.version);
    writeLine(fd, line);
    line = {};
    line.add("time: ");
    line.addNumber(time.year, 4);
    line.add("-");
    line.addNumber(time.month, 2);
    line.add("-");
    line.addNumber(time.day, 2);
    line.add("T");
    line.addNumber(time.hour, 2);
    line.add(":");
    line.addNumber(time.minute, 2);
    line.add(":");
    line.addNumber(time.second, 2);
    line.add("Z");
    writeLine(fd, line);
    line = {};
    line.add("pid: ");
    line.addNumber(pid);
    writeLine(fd, line);
    line = {};
    line.add("signal: ");
    line.addNumber(number);
    line.add(" (");
    line.add(signalName(number));
    line.add(")");
    writeLine(fd, line);
    // A code of zero or below means the signal was sent (kill, tgkill, sigqueue), not raised by
    // the processor: the sender is what matters then, and no fault address exists.
    const bool sent = info && info->si_code <= 0;
    line = {};
    line.add("code: ");
    if (info) {
        line.addNumber(info->si_code);
        line.add(" ");
        if (sent) {
            line.add("(sent by process ");
            line.addNumber(info->si_pid);
            line.add(")");
        } else {
            line.add(codeMeaning(number, info->si_code));
        }
    } else {
        line.add("-");
    }
    writeLine(fd, line);
    line = {};
    line.add("address: ");
    // The address shares its storage with the sender's fields in siginfo_t, so for a sent signal
    // it would show unrelated data.
    if (info && !sent && number != SIGABRT)
        line.addHex(reinterpret_cast<unsigned long long>(info->si_addr));
    else
        line.add("-");
    writeLine(fd, line);
    line = {};
    line.add("build-id: ");
    line.add(g_prepared.buildId[0] ? g_prepared.buildId : "-");
    writeLine(fd, line);
    line = {};
    line.add("backtrace:");
    writeLine(fd, line);
    void *frames[maxFrames];
    // Frames beyond the limit are left out. The symbols go straight to the descriptor, because
    // backtrace_symbols() would return them in memory from malloc().
    const int count = ::backtrace(frames, maxFrames);
    ::backtrace_symbols_fd(frames, count, fd);
    ::fsync(fd);
    ::close(fd);
    // Comes after the report has been flushed and closed, so the marker does not vanish before the
    // report is there. An empty path means there is no marker.
    if (g_prepared.marker[0])
        ::unlink(g_prepared.marker);
}

void restoreDefaultAndRaise(int number)
{
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(number, &fallback, nullptr);
    ::raise(number);
}

// Runs in whichever thread met the signal. g_handling is not cleared again, so a process writes at
// most one report.
void onFatalSignal(int number, siginfo_t *info, void *)
{
    const int savedErrno = errno;
    // Another thread met a fatal signal while this one is being reported: no second report.
    if (!g_handling.test_and_set())
        writeReport(number, info);
    // The signal is blocked while the handler runs; it ends the process by its default action
    // as soon as the handler returns, so the exit status shows it.
    restoreDefaultAndRaise(number);
    errno = savedErrno;
}

int noteCallback(struct dl_phdr_info *info, size_t, void *data)
{
    // The first object listed is the executable itself.
    auto *out = static_cast<QString *>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &header = info->dlpi_phdr[i];
        if (header.p_type != PT_NOTE)
            continue;
        // The header holds an address relative to where the object was linked; adding the load
        // address gives the place in memory, which differs from run to run for a
        // position-independent executable.
        const auto *begin = reinterpret_cast<const unsigned char *>(info->dlpi_addr + header.p_vaddr);
        const unsigned char *cursor = begin;
        const unsigned char *end = begin + header.p_memsz;
        while (cursor + sizeof(ElfW(Nhdr)) <= end) {
            const auto *note = reinterpret_cast<const ElfW(Nhdr) *>(cursor);
            const unsigned char *name = cursor + sizeof(ElfW(Nhdr));
            // Name and descriptor are each padded to a multiple of four: a length of 5 takes 8
            // bytes, a length of 20 stays 20. Skipping the padding would put the next note's
            // header at the wrong place.
            const unsigned char *desc = name + ((note->n_namesz + 3) & ~3U);
            const unsigned char *next = desc + ((note->n_descsz + 3) & ~3U);
            // A note that claims to reach past its segment ends the walk before its name or
            // descriptor is read.
            if (next > end)
                break;
            // The name length of 4 includes the terminating zero, which the comparison covers too.
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4
                && std::memcmp(name, "GNU", 4) == 0) {
                *out = QString::fromLatin1(
                    QByteArray(reinterpret_cast<const char *>(desc), int(note->n_descsz)).toHex());
                return 1;
            }
            cursor = next;
        }
    }
    // A nonzero result stops dl_iterate_phdr(), so the shared libraries listed after the
    // executable are not searched and cannot lend their build id.
    return 1;
}

} // namespace

bool isAvailable()
{
#if defined(MOPSEL_SANITIZED)
    return false;
#else
    return true;
#endif
}

// Allocates, so it belongs in install() and not in the handler, which reads the copy in
// g_prepared.
QString buildId()
{
    QString id;
    ::dl_iterate_phdr(&noteCallback, &id);
    return id;
}

// For 951782400 and process 42 this gives "Mopsel-2000-02-29-000000-42.crash".
QString reportFileName(qint64 secondsSinceEpoch, qint64 pid)
{
    const CivilTime t = civilTime(secondsSinceEpoch);
    return QStringLiteral("Mopsel-%1-%2-%3-%4%5%6-%7.crash")
        .arg(t.year, 4, 10, QLatin1Char('0'))
        .arg(t.month, 2, 10, QLatin1Char('0'))
        .arg(t.day, 2, 10, QLatin1Char('0'))
        .arg(t.hour, 2, 10, QLatin1Char('0'))
        .arg(t.minute, 2, 10, QLatin1Char('0'))
        .arg(t.second, 2, 10, QLatin1Char('0'))
        .arg(pid);
}

bool install(const Config &config)
{
    if (!isAvailable())
        return false;
    // The permissions are set on a folder that existed before as well, so one that was open to
    // others is narrowed to its owner.
    if (!QDir().mkpath(config.reportsFolder)
        || !QFile::setPermissions(config.reportsFolder, QFileDevice::ReadOwner
                                      | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        qCWarning(lcCrashHandler) << "crash reports folder cannot be made; no crash reports";
        return false;
    }
    // Filled in a local copy first. When a text does not fit, the function returns before
    // g_prepared or any signal action is touched, and an earlier installation goes on working with
    // its own configuration.
    Prepared prepared;
    if (!copyInto(prepared.folder, sizeof prepared.folder, QFile::encodeName(config.reportsFolder))
        || !copyInto(prepared.marker, sizeof prepared.marker, QFile::encodeName(config.markerPath))
        || !copyInto(prepared.version, sizeof prepared.version, config.version.toUtf8())
        || !copyInto(prepared.buildId, sizeof prepared.buildId, buildId().toLatin1())) {
        qCWarning(lcCrashHandler) << "crash reports folder path too long; no crash reports";
        return false;
    }
    // backtrace() loads the unwinder on its first call, which must not happen inside a handler.
    void *warmUp[2];
    ::backtrace(warmUp, 2);

    // An alternate stack belongs to the thread that registers it. Other threads run the handler on
    // their own stacks, so an overflow there is not covered.
    stack_t alternate = {};
    alternate.ss_sp = g_alternateStack;
    alternate.ss_size = sizeof g_alternateStack;
    // Not a reason to give up: the other crashes can still be reported on the normal stack.
    if (::sigaltstack(&alternate, nullptr) != 0)
        qCWarning(lcCrashHandler) << "no alternate signal stack; a stack overflow goes unreported";

    // No signal may find the configuration half-written.
    sigset_t blocked;
    sigset_t before;
    sigemptyset(&blocked);
    for (const int number : handledSignals)
        sigaddset(&blocked, number);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &before);
    g_prepared = prepared;
    for (int i = 0; i < signalCount; ++i) {
        struct sigaction action = {};
        action.sa_sigaction = &onFatalSignal;
        // SA_SIGINFO hands over the code and address, SA_ONSTACK switches to the alternate stack,
        // and SA_RESETHAND puts the default action back on entry, so the same signal does not
        // enter the handler a second time.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        // Only the first installation keeps what was there before.
        ::sigaction(handledSignals[i], &action, g_installed ? nullptr : &g_previous[i]);
    }
    // Set only after the loop, which reads it to decide whether to save the old actions. Were it
    // set earlier, g_previous would stay empty and uninstall() would put back nothing useful.
    g_installed = true;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return true;
}

void uninstall()
{
    if (!g_installed)
        return;
    for (int i = 0; i < signalCount; ++i)
        ::sigaction(handledSignals[i], &g_previous[i], nullptr);
    // Lets a later install() save afresh whatever actions are in place by then.
    g_installed = false;
}

} // namespace mopsel::CrashHandler
