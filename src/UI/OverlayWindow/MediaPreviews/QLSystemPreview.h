// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QImage>
#include <QString>
#include <QWidget>

class QLabel;

namespace mopsel {

class FileThumbnailService;

// What the preview shows of a file it has no viewer for: centred, the file's picture from the
// file thumbnail service (else its theme icon), its name, its kind as the shared MIME database
// describes it, its size and its modification date. A folder shows the folder icon, "Folder"
// and its date. No outside program is started and only the thumbnail service opens the file.
// GUI thread only.
class QLSystemPreview final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QLSystemPreview)

public:
    QLSystemPreview(const QString &path, FileThumbnailService &thumbnails,
                    QWidget *parent = nullptr);
    ~QLSystemPreview() override;

    const QString &path() const { return m_path; }
    // The thumbnail shown, once it arrived.
    const std::optional<QImage> &thumbnail() const { return m_thumbnail; }
    bool isThumbnailSettled() const { return m_settled; }
    QString nameText() const;
    QString kindText() const;
    QString sizeText() const;
    QString dateText() const;

    // The description of a MIME type in the interface language, from the shared MIME database's
    // file of that type; its English text where no Chinese one exists.
    static QString kindOf(const QString &mimeName, const QString &fallback);

Q_SIGNALS:
    void thumbnailSettled();

private:
    void showPicture(const QPixmap &pixmap);

    QString m_path;
    std::optional<QImage> m_thumbnail;
    bool m_settled = false;
    QLabel *m_picture = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_kind = nullptr;
    QLabel *m_size = nullptr;
    QLabel *m_date = nullptr;
};

} // namespace mopsel
