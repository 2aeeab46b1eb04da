// SPDX-License-Identifier: GPL-3.0-or-later
// The module loader on a real module of the program (the cut-out module, the smaller):
// the version and completeness checks refuse it with the reason in the one log line, and callers
// on several threads at once share one load.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <QFileInfo>
#include <QLoggingCategory>

#include "Core/Support/RuntimeModule.h"
#include "support/LogCapture.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

Q_LOGGING_CATEGORY(lcModuleTest, "mopsel.moduletest")

RuntimeModule::Identity cutoutModule(int version)
{
    return { .fileName = "mopsel-cutout.so",
             .entryPoint = "mopselCutoutModule",
             .version = version,
             .unavailableMessage = "test module unavailable:",
             .category = &lcModuleTest };
}

TEST(RuntimeModuleTest, AModuleOfAnotherVersionOrWithoutAnEntryIsRefusedAndSaysWhy)
{
    const QString module = RuntimeModule::defaultPaths(u"mopsel-cutout.so"_s).first();
    ASSERT_TRUE(QFileInfo(module).isFile()) << module.toStdString();
    struct Case
    {
        const char *name;
        int version;
        bool (*complete)(const void *);
    };
    const Case cases[] = {
        { "another version", 99, nullptr },
        { "an entry missing", 1, [](const void *) { return false; } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const test::LogCapture log;
        RuntimeModule loader(cutoutModule(c.version), { module }, c.complete);
        EXPECT_EQ(loader.load(), nullptr);
        EXPECT_EQ(loader.load(), nullptr);
        EXPECT_TRUE(loader.tried());
        EXPECT_EQ(loader.failure(), module + u": a module of another version");
        const QStringList warnings = log.messages(QtWarningMsg);
        ASSERT_EQ(warnings.size(), 1) << warnings.join(u'\n').toStdString();
        EXPECT_EQ(warnings.first(),
                  u"test module unavailable: "_s + module + u": a module of another version");
    }
}

TEST(RuntimeModuleTest, CallersOnSeveralThreadsShareOneLoad)
{
    const test::LogCapture log;
    // A missing file first: the next one in the list is taken.
    RuntimeModule loader(cutoutModule(1),
                         { u"/nonexistent/mopsel-cutout.so"_s,
                           RuntimeModule::defaultPaths(u"mopsel-cutout.so"_s).first() });
    EXPECT_FALSE(loader.tried());
    std::vector<const void *> found(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < found.size(); ++i)
        threads.emplace_back([&, i] { found[i] = loader.load(); });
    for (std::thread &thread : threads)
        thread.join();
    ASSERT_NE(found.front(), nullptr);
    for (const void *each : found)
        EXPECT_EQ(each, found.front());
    EXPECT_EQ(*static_cast<const int *>(found.front()), 1);
    EXPECT_TRUE(loader.failure().isEmpty());
    const QStringList warnings = log.messages(QtWarningMsg);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

} // namespace
} // namespace mopsel
