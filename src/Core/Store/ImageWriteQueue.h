// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include "Core/Model/ContentHash.h"
#include "Core/Model/ItemId.h"
#include "Core/Model/ViewMode.h"

namespace mopsel {

// The serial writer of edited images and the saves waiting on it. An in-place save writes the new
// image completely beside the item's attachment on the writer thread (with its hash and preview);
// the GUI thread then renames it over the attachment and hands the result on, in the order the
// saves were asked for, in one step with the row, so the file and its row never tell two stories.
// A split save only measures the new image. A save whose item is gone (deleted, or cancelled by
// cancelGone() before an undo could bring it back) is dropped with its staged file, and so is
// every save not applied when the queue is destroyed.
//
// Owned by the clipboard store; GUI thread only.
class ImageWriteQueue final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImageWriteQueue)

public:
    enum class Kind {
        inPlace,
        split,
    };

    struct Job
    {
        Kind kind = Kind::inPlace;
        ItemId id;
        // The attachment written over (in-place saves).
        QString path;
        // The bytes written; when empty, `image` is encoded as PNG on the writer first (the
        // applied job then carries those bytes).
        QByteArray pngData;
        QImage image {};
        // The view the split was asked in.
        ViewMode view = ViewMode::history();
    };

    // What the writer made of one image.
    struct Outcome
    {
        bool written = false;
        QString error;
        ContentHash hash;
        // When the bytes read as an image.
        std::optional<QString> preview;
    };

    // Whether the item of a save still exists, asked before a result is applied.
    using IsLive = std::function<bool(ItemId)>;
    // A finished save, its file in place.
    using Apply = std::function<void(const Job &job, const Outcome &outcome)>;
    // A save that wrote nothing: the write failed, or its item is gone.
    using Failed = std::function<void(const Job &job)>;

    explicit ImageWriteQueue(QObject *parent = nullptr);
    // Waits for the writer and removes the staged files nobody applied.
    ~ImageWriteQueue() override;

    void setHandlers(IsLive isLive, Apply apply, Failed failed = {});

    void enqueue(const Job &job);
    bool isEmpty() const { return m_pending.isEmpty(); }
    bool contains(ItemId id) const;
    // Saves of items that are gone now are dropped when they finish, even if the item comes back.
    void cancelGone();
    // Waits for every save and applies them (at quit).
    void finish();

private:
    struct Pending;
    struct Written
    {
        Outcome outcome;
        // The new image beside the attachment, waiting to replace it.
        QString stagedPath;
        // The PNG made of the job's image, when it came as one.
        QByteArray encoded;
    };
    static Written writeStaged(const QString &path, const QByteArray &pngData, const QImage &image);
    static Written measure(const QByteArray &pngData, const QImage &image);
    void applyFinished();
    void applyOne(const Pending &pending, const Written &written);

    IsLive m_isLive;
    Apply m_apply;
    Failed m_failed;
    QList<std::shared_ptr<Pending>> m_pending;
    // Last, so that destruction first waits for the running write.
    QThreadPool m_writer;
};

} // namespace mopsel
