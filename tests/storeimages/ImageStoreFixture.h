// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <memory>

#include <QSemaphore>

#include "Core/Store/ImageStoreServices.h"
#include "store/StoreFixture.h"

namespace mopsel::test {

// Writes beyond `bytes` fail with EFBIG while it lives (a full disk, as far as the writer can
// tell), also for root.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_old {};
    void (*m_oldHandler)(int) = nullptr;
};

class FakePrompts final : public ImageEditPrompts
{
public:
    struct Question
    {
        ViewMode viewMode = ViewMode::history();
        std::optional<QString> categoryName;
        bool pinned = false;
    };
    SplitChoice askSplit(const ViewMode &viewMode, const std::optional<QString> &categoryName,
                         bool pinned) override
    {
        questions.append({ viewMode, categoryName, pinned });
        return answer;
    }

    SplitChoice answer = SplitChoice::cancel;
    QList<Question> questions;
};

// Save panels whose answers the test gives by calling the kept completion.
class FakeSavePanels final : public SavePanels
{
public:
    void askSaveFile(const SaveFileRequest &request, Completion completion) override
    {
        fileRequests.append(request);
        pending = std::move(completion);
    }
    void askFolder(const FolderRequest &request, Completion completion) override
    {
        folderRequests.append(request);
        pending = std::move(completion);
    }
    void askOpenFile(const OpenFileRequest &, Completion completion) override
    {
        pending = std::move(completion);
    }
    void answer(const std::optional<QString> &path)
    {
        Completion completion = std::move(pending);
        pending = {};
        completion(path);
    }

    QList<SaveFileRequest> fileRequests;
    QList<FolderRequest> folderRequests;
    Completion pending;
};

// The cut-out as the test wants it: the real decoder, a subject mask that waits at a gate the test
// opens, and a count of the cut-outs started.
struct CutoutControl
{
    QSemaphore gate;
    std::atomic<int> calls { 0 };
    // false: no subject found.
    std::atomic<bool> findsSubject { true };
};

// The store built with recording caches and the image services and panels of the test.
class ImageStoreFixture : public StoreFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    ClipboardStore &makeImageStore();
    // An operations set whose cut-out makes every pixel transparent after the gate opened.
    ImageOperations gatedOperations();

    ClipboardItem addImage(int width, int height);
    QByteArray fileBytes(const QString &path) const;
    // Waits (bounded) until the store's image tasks and their results are through.
    bool waitUntil(const std::function<bool()> &done);
    // Cut-outs ended and edited images written and applied.
    bool waitForImageWork();
    QList<ClipboardItem> rowsFromDatabase();

    FakePrompts m_prompts;
    FakeSavePanels m_panels;
    std::shared_ptr<CutoutControl> m_cutout = std::make_shared<CutoutControl>();
};

} // namespace mopsel::test
