// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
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
    ASSERT_GE(names.size(), 5) << "corpus missing at " << corpus.path().toStdString();
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        QFile file(corpus.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        QTextDocument document;
        if (!RtfReader::read(data, document))
            continue;
        QTextDocument again;
        ASSERT_TRUE(RtfReader::read(RtfWriter::write(document), again).has_value());
        EXPECT_EQ(RichText::plainText(again), RichText::plainText(document));
    }
}

} // namespace
} // namespace mopsel
