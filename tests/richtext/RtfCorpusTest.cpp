// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTextDocument>

#include "Core/RichText/RichText.h"
#include "Core/RichText/RtfReader.h"
#include "Core/RichText/RtfWriter.h"
#include "support/TestSupport.h"

namespace mopsel {
namespace {

// Replays the fuzzer's corpus (tests/data/richtext/corpus, kept up to date from fuzz/): every
// input reads without a crash, and what was read survives our writer and reads back the same.
TEST(RtfCorpus, EveryInputReadsAndRoundTrips)
{
    const QDir corpus(test::testDataPath(QStringLiteral("richtext/corpus")));
    const QStringList names = corpus.entryList(QDir::Files, QDir::Name);
    // A missing folder gives an empty name list, with which the loop would pass without testing
    // anything. Asking for at least five files turns that into a failure.
    ASSERT_GE(names.size(), 5) << "corpus missing at " << corpus.path().toStdString();
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        QFile file(corpus.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        QTextDocument document;
        // Fuzzed input need not be RTF, so a refusal counts as a pass as long as the reader
        // returns. The round trip below covers only the inputs that were read.
        if (!RtfReader::read(data, document))
            continue;
        // The second reading gets a fresh document of its own, so nothing left from the first can
        // hide a loss. Only the texts are compared, not the formatting.
        QTextDocument again;
        ASSERT_TRUE(RtfReader::read(RtfWriter::write(document), again).has_value());
        EXPECT_EQ(RichText::plainText(again), RichText::plainText(document));
    }
}

// The plain-text reader skips the document, so it must give exactly the text of the document
// read from the same bytes: over the corpus, the word processor's file and the cases where the
// two take different roads (lists and their numbers, fallback texts, an empty last paragraph,
// right-to-left numbers, hidden text, line breaks, bytes that are not RTF).
TEST(RtfCorpus, ThePlainTextReaderGivesTheDocumentsText)
{
    const QDir corpus(test::testDataPath(QStringLiteral("richtext/corpus")));
    // The fuzzer's inputs may number lists with letters, which only the document does.
    QList<std::pair<QString, QByteArray>> inputs;
    // Names of the inputs for which readPlainText may answer that it has no text. The word
    // processor's file and the cases below are never added, so for them such an answer is a
    // failure.
    QSet<QString> mayNeedDocument;
    for (const QString &name : corpus.entryList(QDir::Files, QDir::Name)) {
        QFile file(corpus.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        inputs.append({ name, file.readAll() });
        mayNeedDocument.insert(name);
    }
    QFile office(test::testDataPath(QStringLiteral("richtext/libreoffice.rtf")));
    ASSERT_TRUE(office.open(QIODevice::ReadOnly));
    inputs.append({ QStringLiteral("libreoffice.rtf"), office.readAll() });
    const QByteArray lists
        = R"({\rtf1{\*\listtable{\list{\listlevel\levelnfc23{\leveltext\'01\u8226 ?;}}{\listlevel\levelnfc0}\listid5})"
          R"({\list{\listlevel\levelnfc0}\listid6}{\list{\listlevel{\leveltext\'01o;}}\listid7})"
          R"({\list{\listlevel{\leveltext\'01\u9632 ?;}}\listid8}})"
          R"({\listoverridetable{\listoverride\listid5\ls1}{\listoverride\listid6\ls2})"
          R"({\listoverride\listid7\ls3}{\listoverride\listid8\ls4}})";
    const QList<std::pair<const char *, QByteArray>> cases = {
        { "bullets, a numbered level restarting under each item",
          lists
              + R"(\pard\ls1{\listtext\'95\tab}dot\par\pard\ls1\ilvl1 sub\par\pard\ls1\ilvl1 sub2\par)"
                R"(\pard\ls1 dot2\par\pard\ls1\ilvl1 again\par})" },
        { "numbers continuing over a plain paragraph",
          lists + R"(\pard\ls2 one\par\pard plain\par\pard\ls2 two\par\pard\ls2 three})" },
        { "circles and squares", lists + R"(\pard\ls3 round\par\pard\ls4 square\par})" },
        { "right-to-left numbers",
          lists + R"(\pard\rtlpar\ls2 first\par\pard\rtlpar\ls2 second\par})" },
        { "empty last paragraph after a list", lists + R"(\pard\ls2 one\par\pard\ls2\par})" },
        { "an unknown list", R"({\rtf1\pard\ls9 item\par\pard\ls9 next\par})" },
        { "old-style lists",
          R"({\rtf1{\pntext\'b7\tab}{\*\pn\pnlvlblt{\pntxtb\'b7}}a\par)"
          R"({\pntext 1.\tab}{\*\pn\pnlvlbody\pndec}b\par)"
          R"({\pntext 2.\tab}{\*\pn\pnlvlbody\pndec}c\par})" },
        { "fallback text without a list table", R"({\rtf1{\pntext 1.\tab}item\par})" },
        { "line breaks, tabs, hidden text and Unicode",
          R"({\rtf1\ansi a\line b\tab c{\v hidden}d\u8364?\'e9\par\par e\uc0\u20320\u22909})" },
        { "control characters and separators",
          "{\\rtf1 a\x01"
          "b\xe2\x80\xa9"
          "c\\u8233?d\\par}" },
        { "truncated", R"({\rtf1 one\par{\b two)" },
        { "empty", R"({\rtf1})" },
    };
    for (const auto &[name, rtf] : cases)
        inputs.append({ QString::fromLatin1(name), rtf });

    for (const auto &[name, data] : std::as_const(inputs)) {
        SCOPED_TRACE(name.toStdString());
        // The result has two layers: the outer one is empty when the data is not RTF, the inner
        // one when it is RTF but its text has to come from the document.
        const auto plain = RtfReader::readPlainText(data);
        QTextDocument document;
        const auto read = RtfReader::read(data, document);
        // Both readers must agree on what counts as RTF. Once they do, checking plain alone is
        // enough, and the document is known to be filled further down.
        ASSERT_EQ(plain.has_value(), read.has_value());
        if (!plain)
            continue;
        if (!*plain) {
            EXPECT_TRUE(mayNeedDocument.contains(name)) << "no plain text";
            continue;
        }
        EXPECT_EQ(**plain, RichText::plainText(document));
    }
}

// For these number formats readPlainText has to report RTF without a text, and plainTextOfRtf must
// still return what the document gives.
TEST(RtfCorpus, ListsOfLettersAndRomanNumeralsAreCountedByTheDocument)
{
    // In RTF, formats 1 and 2 are upper- and lower-case Roman numerals, 3 and 4 upper- and
    // lower-case letters.
    for (const char *format : { "levelnfc1", "levelnfc2", "levelnfc3", "levelnfc4" }) {
        SCOPED_TRACE(format);
        // The raw string ends in a backslash, so the appended format completes a control word such
        // as \levelnfc1.
        const QByteArray rtf = QByteArray(R"({\rtf1{\*\listtable{\list{\listlevel\)") + format
            + R"(}\listid5}}{\listoverridetable{\listoverride\listid5\ls1}})"
              R"(\pard\ls1 one\par\pard\ls1 two\par})";
        const auto plain = RtfReader::readPlainText(rtf);
        ASSERT_TRUE(plain.has_value());
        EXPECT_FALSE(plain->has_value());
        auto document = RtfReader::read(rtf);
        ASSERT_TRUE(document.has_value());
        EXPECT_EQ(RichText::plainTextOfRtf(rtf), RichText::plainText(**document));
    }
    // The loop only compares two results of our own code, which could be wrong in the same way;
    // this literal fixes the markers themselves. The last \par opens an empty paragraph, which
    // gets no "iii." although \ls1 was not reset.
    EXPECT_EQ(
        RichText::plainTextOfRtf(R"({\rtf1{\*\listtable{\list{\listlevel\levelnfc2}\listid5}})"
                                 R"({\listoverridetable{\listoverride\listid5\ls1}})"
                                 R"(\pard\ls1 one\par\pard\ls1 two\par})"),
        QStringLiteral("i.\tone\nii.\ttwo\n"));
}

} // namespace
} // namespace mopsel
