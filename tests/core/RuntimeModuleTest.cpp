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

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

Q_LOGGING_CATEGORY(lcModuleTest, "mopsel.moduletest")

QStringList s_messages;

void capture(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg)
        s_messages.append(message);
}

struct MessageCapture
{
    MessageCapture()
    {
        s_messages.clear();
        previous = qInstallMessageHandler(capture);
    }
    ~MessageCapture() { qInstallMessageHandler(previous); }
    QtMessageHandler previous;
};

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
        const MessageCapture messages;
        RuntimeModule loader(cutoutModule(c.version), { module }, c.complete);
        EXPECT_EQ(loader.load(), nullptr);
        EXPECT_EQ(loader.load(), nullptr);
        EXPECT_TRUE(loader.tried());
        EXPECT_EQ(loader.failure(), module + u": a module of another version");
        ASSERT_EQ(s_messages.size(), 1) << s_messages.join(u'\n').toStdString();
        EXPECT_EQ(s_messages.first(),
                  u"test module unavailable: "_s + module + u": a module of another version");
    }
}

TEST(RuntimeModuleTest, CallersOnSeveralThreadsShareOneLoad)
{
    const MessageCapture messages;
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
    EXPECT_TRUE(s_messages.isEmpty()) << s_messages.join(u'\n').toStdString();
}

} // namespace
} // namespace mopsel
