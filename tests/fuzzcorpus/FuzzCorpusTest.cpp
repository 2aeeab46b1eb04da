// SPDX-License-Identifier: GPL-3.0-or-later
#include <ostream>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "FuzzTargets.h"
#include "support/TestSupport.h"

namespace mopsel {
namespace {

struct Target
{
    const char *name;
    void (*run)(const QByteArray &);
};

// The target's name stands for it in the test's name and messages; GoogleTest would otherwise
// print the struct's bytes, a function's address among them, which change from build to build.
void PrintTo(const Target &target, std::ostream *out)
{
    *out << target.name;
}

class FuzzCorpus : public testing::TestWithParam<Target>
{
};

// Each fuzz target's minimised corpus (tests/data/fuzz/<name>, kept up to date from fuzz/) goes
// through the target's function as the fuzzer ran it: every input is read without a crash or a
// hang, and what the target checks of the result holds. A failed check ends the run with the
// check's text.
TEST_P(FuzzCorpus, EveryInputIsReadAndItsChecksHold)
{
    const Target target = GetParam();
    const QDir corpus(test::testDataPath(QStringLiteral("fuzz/") + QLatin1String(target.name)));
    const QStringList names = corpus.entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(names.isEmpty()) << "corpus missing at " << corpus.path().toStdString();
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        QFile file(corpus.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        target.run(file.readAll());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Parsers, FuzzCorpus,
    testing::Values(Target { "backup_archive", &fuzz::backupArchive },
                    Target { "backup_database", &fuzz::backupDatabase },
                    Target { "clipboard_html", &fuzz::clipboardHtml },
                    Target { "clipboard_image", &fuzz::clipboardImage },
                    Target { "color_text", &fuzz::colorText },
                    Target { "csv_table", &fuzz::csvTable },
                    Target { "desktop_entry", &fuzz::desktopEntry },
                    Target { "http_response", &fuzz::httpResponse },
                    Target { "image_exif", &fuzz::imageExif },
                    Target { "image_file", &fuzz::imageFile },
                    Target { "json_document", &fuzz::jsonDocument },
                    Target { "link_image", &fuzz::linkImage },
                    Target { "link_page", &fuzz::linkPage },
                    Target { "link_text", &fuzz::linkText },
                    Target { "markdown", &fuzz::markdown },
                    Target { "media_metadata", &fuzz::mediaMetadata },
                    Target { "property_list", &fuzz::propertyList },
                    Target { "settings_import", &fuzz::settingsImport },
                    Target { "thumbnail_cache", &fuzz::thumbnailCache },
                    Target { "update_feed", &fuzz::updateFeed },
                    Target { "uri_list", &fuzz::uriList }),
    [](const testing::TestParamInfo<Target> &info) { return std::string(info.param.name); });

// The inputs on which a fuzzer found a fault (tests/data/fuzz/faults), each through the target
// that found it; before its fix, each ended the run with the failed check.
TEST(FuzzFaults, EveryFoundFaultStaysMended)
{
    const struct
    {
        const char *file;
        void (*run)(const QByteArray &);
        const char *fault;
    } cases[] = {
        { "http-redirect-then-cut-head", &fuzz::httpResponse,
          "a page read up to its head behind a redirect answered with the redirect's status" },
        { "gif-screen-beyond-the-icon-budget", &fuzz::linkImage,
          "a page's icon decoded into more pixels than an icon may, its header naming fewer" },
        { "gif-screen-wider-than-the-thumbnail", &fuzz::imageFile,
          "a copied picture kept its whole width, its header naming a size within the thumbnail's" },
        { "backup-schema-row-named-in-another-case", &fuzz::backupDatabase,
          "a backup's schema row naming its table in another case than its SQL was prepared, "
          "and the preparation's drop left it naming a free page" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fault);
        QFile file(test::testDataPath(QStringLiteral("fuzz/faults/") + QLatin1String(c.file)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        c.run(file.readAll());
    }
}

} // namespace
} // namespace mopsel
