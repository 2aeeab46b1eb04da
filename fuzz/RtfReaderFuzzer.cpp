// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the RTF reader. Whatever it reads must also survive the writer, and
// the writer's output must read back to the same plain text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArrayView>
#include <QTextDocument>

#include "Core/RichText/RichText.h"
#include "Core/RichText/RtfReader.h"
#include "Core/RichText/RtfWriter.h"
#include "FuzzerApplication.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    mopsel::fuzz::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace mopsel;
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    QTextDocument document;
    if (!RtfReader::read(input, document))
        return 0;
    const QString plain = RichText::plainText(document);
    const QByteArray written = RtfWriter::write(document);
    QTextDocument again;
    if (!RtfReader::read(written, again) || RichText::plainText(again) != plain)
        std::abort();
    return 0;
}
