// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include "Core/Model/ClipboardItem.h"
#include "Core/Store/AttachmentReader.h"

namespace mopsel {

class AppSettings;
class SavePanels;
class Storage;

// Saving the images of image items and image file cards where the user chooses: one through a
// save panel with a proposed name, several into a folder under names of their own. Holds the save
// panels, whether one of them is open, and the workers that copy the files. Owned by the clipboard
// store, which turns its signals into the sound and the toasts. GUI thread only.
class ImageSaver final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImageSaver)

public:
    struct SaveName
    {
        QString base;
        QString ext;
        bool operator==(const SaveName &) const = default;
    };

    ImageSaver(const Storage &storage, const AppSettings &settings, QObject *parent = nullptr);
    // Waits for the copies under way.
    ~ImageSaver() override;

    // The panels must outlive the saver. Until set, nothing is saved.
    void setPanels(SavePanels *panels) { m_panels = panels; }
    // A save or folder panel is open (one at a time). The clipboard panel, its overlays and the
    // editor window read it to stay open and leave the keyboard to the panel.
    bool isPresenting() const { return m_isPresenting; }

    void saveImageAs(const ClipboardItem &item);
    void saveImageAs(const QList<ClipboardItem> &items);

    // The item's title made fit for a file name (else "Mopsel-" and its creation time) and the
    // source's extension in lower case ("png" when it has none).
    static SaveName saveName(const ClipboardItem &item, const QString &srcPath);

Q_SIGNALS:
    // One image was saved; the sound plays when sound effects were on at the start.
    void singleImageSaved(bool playSound);
    // What to tell the user.
    void toastRequested(const QString &message);

private:
    // The image file of a saveable item; none for an image item whose row names a file outside
    // the attachment folder.
    std::optional<QString> sourcePath(const ClipboardItem &item) const;
    void startSingleCopy(const QString &srcPath, const QString &destPath);
    void saveInto(const QString &folderPath, const QList<ClipboardItem> &items);
    void reportSaved(qsizetype written, qsizetype total);

    AttachmentReader m_attachments;
    const AppSettings &m_settings;
    SavePanels *m_panels = nullptr;
    bool m_isPresenting = false;
    // Last, so that destruction first waits for the copies.
    QThreadPool m_pool;
};

} // namespace mopsel
