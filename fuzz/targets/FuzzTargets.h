// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

// One function per parser of outside input: it feeds the bytes to the parser the way the program
// does and checks what must hold of any result. The libFuzzer targets under fuzz/ call them with
// the sanitizers on; the corpus replay test calls them over the checked-in corpora.
namespace mopsel::fuzz {

// Ends the process with the failed check: a fuzzer keeps the input, a test run fails.
[[noreturn]] void fail(const char *check, const char *file, int line);

// Outcomes that no instrumented code tells apart, reported to the fuzzer as coverage of their
// own: what the system's decoders made of an input. A target numbers its roads (call sites)
// from 0 and its outcomes below 64: pixel formats are below kErrorOutcomes, the sizes' classes
// from kSizeOutcomes on.
inline constexpr unsigned kErrorOutcomes = 40;
inline constexpr unsigned kSizeOutcomes = 56;
void reached(unsigned road, unsigned outcome);
// A picture's pixel format (Format_Invalid when there is none) and the class of its longer side.
void reachedPicture(unsigned road, QImage::Format format, QSize size);

void backupArchive(const QByteArray &data);
void backupDatabase(const QByteArray &data);
void clipboardHtml(const QByteArray &data);
void clipboardImage(const QByteArray &data);
void colorText(const QByteArray &data);
void csvTable(const QByteArray &data);
void desktopEntry(const QByteArray &data);
void httpResponse(const QByteArray &data);
void imageExif(const QByteArray &data);
void imageFile(const QByteArray &data);
void jsonDocument(const QByteArray &data);
void linkImage(const QByteArray &data);
void linkPage(const QByteArray &data);
void linkText(const QByteArray &data);
void markdown(const QByteArray &data);
void mediaMetadata(const QByteArray &data);
void propertyList(const QByteArray &data);
void settingsImport(const QByteArray &data);
void thumbnailCache(const QByteArray &data);
void updateFeed(const QByteArray &data);
void uriList(const QByteArray &data);

} // namespace mopsel::fuzz

#define MOPSEL_FUZZ_CHECK(condition)                                                               \
    do {                                                                                           \
        if (!(condition))                                                                          \
            ::mopsel::fuzz::fail(#condition, __FILE__, __LINE__);                                  \
    } while (false)
