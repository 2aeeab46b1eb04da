// SPDX-License-Identifier: GPL-3.0-or-later
// Opening items: links in the browser, images in their application, files shown in the file
// manager. Clipboard text is never run: only web addresses are opened, local files are revealed.
#include "Core/Store/ItemOpening.h"

#include <QFileInfo>

#include "Core/Content/MusicMetadataService.h"
#include "Core/Model/FilePaths.h"
#include "Core/Model/ItemType.h"
#include "Core/Model/TextUtils.h"
#include "Core/Panel/SelectionModel.h"
#include "Core/Storage/Storage.h"
#include "Core/Store/Workspace.h"
#include "Core/Support/Logging.h"

namespace mopsel {
namespace {

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

ItemOpening::ItemOpening(Storage &storage, Workspace &workspace, SelectionModel &selection)
    : m_storage(storage)
    , m_workspace(workspace)
    , m_selection(selection)
{
}

void ItemOpening::open(const QList<ClipboardItem> &items)
{
    revealFileItems(items);
    for (const ClipboardItem &item : items) {
        switch (item.type) {
        case ItemType::text:
            if (std::optional<QUrl> album = MusicMetadataService::storeURL(item.mediaMeta)) {
                // No desktop music application answers the store's own scheme; the album's web
                // page plays the track.
                album->setScheme(QStringLiteral("https"));
                m_workspace.openURL(*album);
            }
            break;
        case ItemType::image:
            openImage(item);
            break;
        case ItemType::url:
            openLink(item);
            break;
        case ItemType::rtf:
        case ItemType::file:
            break;
        }
    }
}

void ItemOpening::revealFileItems(const QList<ClipboardItem> &items)
{
    QList<QUrl> urls;
    for (const ClipboardItem &item : items) {
        if (item.type != ItemType::file)
            continue;
        for (const QString &path : FilePaths::split(item.content))
            urls.append(QUrl::fromLocalFile(path));
    }
    if (!urls.isEmpty())
        m_workspace.revealFiles(urls);
}

void ItemOpening::openLink(const ClipboardItem &item)
{
    const QUrl url(TextUtils::trimmed(item.content.toString()), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return;
    if (isWebAddress(url)) {
        m_workspace.openURL(url);
    } else if (url.isLocalFile()) {
        m_workspace.revealFiles({ url });
    } else {
        // The scheme is part of what was copied, so it stays out of the log.
        qCWarning(lcClipboard) << "open: refused a link that is not http, https or file";
    }
}

void ItemOpening::openImage(const ClipboardItem &item)
{
    // Only the program's own attachment is handed to the desktop: a path from a damaged or
    // foreign database could name a launcher or a script.
    if (!m_storage.ownsAttachment(item) || !QFileInfo(item.content).isFile()) {
        qCWarning(lcClipboard) << "open: refused an image that is not one of Mopsel's attachments";
        return;
    }
    m_workspace.openURL(QUrl::fromLocalFile(item.content));
}

bool ItemOpening::canOpen(const ClipboardItem &item)
{
    switch (item.type) {
    case ItemType::image:
    case ItemType::url:
    case ItemType::file:
        return true;
    case ItemType::text:
        return MusicMetadataService::storeURL(item.mediaMeta).has_value();
    case ItemType::rtf:
        return false;
    }
    return false;
}

void ItemOpening::openSelected()
{
    if (const std::optional<ClipboardItem> item = m_selection.primarySelectedItem())
        open({ *item });
}

} // namespace mopsel
