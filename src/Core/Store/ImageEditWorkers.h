// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include "Core/Store/ImageStoreServices.h"

namespace mopsel {

// The pixel work of the store's image edits: the image service's operations and the editor's
// split question (given by the composition root; until then nothing is found and the question
// answers cancel), and the workers that cut out subjects and decode image files. Results come
// back as PNG data on the GUI thread. Owned by the clipboard store, which applies them to its
// items. GUI thread only; destroying it waits for the running tasks and drops their results.
class ImageEditWorkers final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImageEditWorkers)

public:
    // Called on the GUI thread with the PNG data, or none when nothing came out.
    using Done = std::function<void(const std::optional<QByteArray> &pngData)>;

    explicit ImageEditWorkers(QObject *parent = nullptr);
    ~ImageEditWorkers() override;

    // The prompts must outlive the workers.
    void setServices(ImageOperations operations, ImageEditPrompts *prompts);

    // The image at `path` with everything but its foreground subjects transparent.
    void cutOut(const QString &path, Done done);
    // An image file read at full size with its orientation applied (a file card's image).
    void decodeFile(const QString &path, Done done);
    // Asks the editor's split question; cancel without prompts.
    SplitChoice askSplit(const ViewMode &viewMode, const std::optional<QString> &categoryName,
                         bool pinned) const;

private:
    // Hands the task's result to `done` once it finished.
    void run(QFuture<std::optional<QByteArray>> future, Done done);

    ImageOperations m_operations;
    ImageEditPrompts *m_prompts = nullptr;
    // Last, so that destruction first waits for the running tasks.
    QThreadPool m_pool;
};

} // namespace mopsel
