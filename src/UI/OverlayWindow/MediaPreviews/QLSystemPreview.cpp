// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/MediaPreviews/QLSystemPreview.h"

#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMimeDatabase>
#include <QPointer>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QXmlStreamReader>

#include "Core/Localization/L10n.h"
#include "Services/Thumbnails/FileThumbnailService.h"
#include "UI/OverlayWindow/MediaPreviews/ImagePreview.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Fonts.h"

namespace mopsel {

namespace {

// Fills a centred column with a file's picture, name, kind, size and date. The constructor does
// nearly the whole job: it reads the file's facts, shows an icon at once and, for regular files,
// asks for a thumbnail that replaces the icon when it arrives. kindOf looks the kind up in the
// MIME database's XML files. The text accessors read back from the labels, which the constructor
// creates even for facts that are empty.
constexpr int kSystemPreviewIconSize = 128;
constexpr qreal kNameSize = 13;
constexpr qreal kDetailSize = 11;
constexpr int kPictureMaxWidth = 420;
constexpr int kPictureMaxHeight = 300;

// Centred and wrapped, so a long name adds lines instead of widening the preview.
QLabel *plain(const QString &text, const QString &name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    // Names come from the file system: "<img src=…>.txt" is shown as typed.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

// The type name is used as a path, so "text/plain" is looked up as mime/text/plain.xml. The first
// comment without a language and the first one marked zh_TW win. Without a readable file,
// `fallback` serves both languages.
QString QLSystemPreview::kindOf(const QString &mimeName, const QString &fallback)
{
    QString english;
    QString chinese;
    const QString file = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                                QStringLiteral("mime/") + mimeName
                                                    + QStringLiteral(".xml"));
    QFile xml(file);
    if (!file.isEmpty() && xml.open(QIODevice::ReadOnly)) {
        QXmlStreamReader reader(&xml);
        while (!reader.atEnd() && !reader.hasError()) {
            reader.readNext();
            if (!reader.isStartElement() || reader.name() != u"comment")
                continue;
            const QString lang = reader.attributes().value(QStringLiteral("xml:lang")).toString();
            // Also moves the reader to the end of the element, so the loop goes on behind it.
            const QString text = reader.readElementText();
            if (lang.isEmpty() && english.isEmpty())
                english = text;
            else if (lang == u"zh_TW" && chinese.isEmpty())
                chinese = text;
        }
    }
    if (english.isEmpty())
        english = fallback;
    // English is settled first, since Chinese falls back to it.
    if (chinese.isEmpty())
        chinese = english;
    return L10n::text({ .en = english, .zh = chinese });
}

// `thumbnails` is used during construction and not stored.
QLSystemPreview::QLSystemPreview(const QString &path, FileThumbnailService &thumbnails,
                                 QWidget *parent)
    : QWidget(parent)
    , m_path(path)
{
    setObjectName(QStringLiteral("fileInfoPreview"));
    const QFileInfo info(path);
    const bool folder = info.isDir();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(6);
    column->addStretch(1);

    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("filePicture"));
    m_picture->setAlignment(Qt::AlignCenter);
    column->addWidget(m_picture, 0, Qt::AlignHCenter);
    column->addSpacing(8);

    // A path ending in a slash has an empty file name; the whole path is shown then.
    m_name = plain(info.fileName().isEmpty() ? path : info.fileName(), QStringLiteral("fileName"),
                   this);
    m_name->setFont(Fonts::system(kNameSize, QFont::DemiBold));
    column->addWidget(m_name);

    const QMimeDatabase mimes;
    // Only a regular file's content is looked at; anything else is named by its path alone.
    const QMimeType mime = folder ? mimes.mimeTypeForName(QStringLiteral("inode/directory"))
        : info.isFile()           ? mimes.mimeTypeForFile(info)
                                  : mimes.mimeTypeForFile(info, QMimeDatabase::MatchExtension);
    const QString kind = folder ? L10n::text({ .en = u"Folder", .zh = u"資料夾" })
                                : kindOf(mime.name(), mime.comment());
    const QColor secondary = DynamicColors::resolved(DynamicColors::secondaryText(), *this);
    const auto detail = [&](const QString &text, const QString &name) {
        QLabel *label = plain(text, name, this);
        label->setFont(Fonts::system(kDetailSize));
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText, secondary);
        label->setPalette(colours);
        // An empty fact hides its label but still creates it, so the text accessors have a label
        // to read and the hidden one takes no room.
        label->setVisible(!text.isEmpty());
        column->addWidget(label);
        return label;
    };
    m_kind = detail(kind, QStringLiteral("fileKind"));
    m_size = detail(info.isFile() ? ImagePreview::byteSizeText(info.size()) : QString(),
                    QStringLiteral("fileSize"));
    const QDateTime modified = info.lastModified();
    m_date = detail(modified.isValid()
                        ? modified.toLocalTime().toString(QStringLiteral("yyyy/M/d HH:mm"))
                        : QString(),
                    QStringLiteral("fileDate"));
    column->addStretch(1);

    // Tries the type's own icon, then its generic one, then the icon provider's.
    QIcon icon = QIcon::fromTheme(folder ? QStringLiteral("folder") : mime.iconName(),
                                  QIcon::fromTheme(mime.genericIconName()));
    if (icon.isNull())
        icon = QFileIconProvider().icon(folder ? QFileIconProvider::Folder : QFileIconProvider::File);
    showPicture(icon.pixmap(QSize(kSystemPreviewIconSize, kSystemPreviewIconSize), devicePixelRatioF()));

    // Nothing to wait for: settled at once, without thumbnailSettled().
    if (!info.isFile()) {
        m_settled = true;
        return;
    }
    // The preview may be closed before the thumbnail arrives; the weak pointer is null then, and
    // nothing is touched.
    QPointer<QLSystemPreview> self(this);
    thumbnails.thumbnail(path).then(this, [self](const std::optional<QImage> &image) {
        if (!self)
            return;
        // Settled even without an image: the icon stays and the signal still goes out.
        self->m_thumbnail = image;
        self->m_settled = true;
        if (image && !image->isNull()) {
            QPixmap pixmap = QPixmap::fromImage(*image);
            const QSizeF logical = pixmap.deviceIndependentSize();
            // Shrinks to fit 420×300 but does not enlarge: 840×900 becomes 280×300, while 200×100
            // would grow to 420×210, so the width test leaves it as it is. The scaling works in
            // device pixels, hence the factor: at ratio 2, 280×300 means 560×600.
            const QSizeF fitted = logical.scaled(QSizeF(kPictureMaxWidth, kPictureMaxHeight),
                                                 Qt::KeepAspectRatio);
            if (fitted.width() < logical.width())
                pixmap = pixmap.scaled((fitted * pixmap.devicePixelRatio()).toSize(),
                                       Qt::KeepAspectRatio, Qt::SmoothTransformation);
            self->showPicture(pixmap);
        }
        Q_EMIT self->thumbnailSettled();
    });
}

QLSystemPreview::~QLSystemPreview() = default;

void QLSystemPreview::showPicture(const QPixmap &pixmap)
{
    m_picture->setPixmap(pixmap);
}

QString QLSystemPreview::nameText() const
{
    return m_name->text();
}
QString QLSystemPreview::kindText() const
{
    return m_kind->text();
}
QString QLSystemPreview::sizeText() const
{
    return m_size->text();
}
QString QLSystemPreview::dateText() const
{
    return m_date->text();
}

} // namespace mopsel
