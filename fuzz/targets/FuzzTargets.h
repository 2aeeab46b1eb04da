// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

// One function per parser of outside input: it feeds the bytes to the parser the way the program
// does and checks what must hold of any result. The libFuzzer targets under fuzz/ call them with
// the sanitizers on; the corpus replay test calls them over the checked-in corpora.
namespace mopsel::fuzz {

// Ends the process with the failed check: a fuzzer keeps the input, a test run fails.
[[noreturn]] void fail(const char *check, const char *file, int line);

void backupArchive(const QByteArray &data);
void backupDatabase(const QByteArray &data);
void clipboardHtml(const QByteArray &data);
void clipboardImage(const QByteArray &data);
void colorText(const QByteArray &data);
void csvTable(const QByteArray &data);
void desktopEntry(const QByteArray &data);
void httpResponse(const QByteArray &data);
void imageExif(const QByteArray &data);
void jsonDocument(const QByteArray &data);
void linkPage(const QByteArray &data);
void linkText(const QByteArray &data);
void markdown(const QByteArray &data);
void mediaMetadata(const QByteArray &data);
void propertyList(const QByteArray &data);
void settingsImport(const QByteArray &data);
void updateFeed(const QByteArray &data);
void uriList(const QByteArray &data);

} // namespace mopsel::fuzz

#define MOPSEL_FUZZ_CHECK(condition)                                                               \
    do {                                                                                           \
        if (!(condition))                                                                          \
            ::mopsel::fuzz::fail(#condition, __FILE__, __LINE__);                                  \
    } while (false)
