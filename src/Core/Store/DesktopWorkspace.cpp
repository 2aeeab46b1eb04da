// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Store/DesktopWorkspace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>

#include "Core/Support/Logging.h"

namespace mopsel {

// Passes addresses to the desktop's URL handler and asks the file manager over D-Bus to show
// files. Both reveal methods run through revealFilesAndReport, which opens the parent folders
// instead when the session bus is not connected or the call ends in an error. Its callback gets
// false in those two cases.
DesktopWorkspace::DesktopWorkspace(QObject *parent)
    : QObject(parent)
{
}

DesktopWorkspace::~DesktopWorkspace() = default;

void DesktopWorkspace::openURL(const QUrl &url)
{
    if (!QDesktopServices::openUrl(url))
        qCWarning(lcUi) << "open: the desktop found no application for the address";
}

void DesktopWorkspace::revealFiles(const QList<QUrl> &fileURLs)
{
    revealFilesAndReport(fileURLs, {});
}

void DesktopWorkspace::revealFilesAndReport(const QList<QUrl> &fileURLs, RevealFinished finished)
{
    if (fileURLs.isEmpty()) {
        // An empty list counts as shown. Here and without a bus the callback runs before this
        // method returns; otherwise it runs when the reply arrives.
        if (finished)
            finished(true);
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCInfo(lcUi) << "reveal: no session bus; opening the folder";
        openFolders(fileURLs);
        if (finished)
            finished(false);
        return;
    }
    QStringList uris;
    // The call takes URIs, not paths: a file named "a b.png" goes out ending in "a%20b.png".
    for (const QUrl &url : fileURLs)
        uris.append(QString::fromUtf8(url.toEncoded()));
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    // Asynchronous, so a file manager that is slow to start never stalls the panel.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    // The list is captured by value because the reply comes after the caller has moved on. If this
    // object is destroyed first, the callback is never run.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, fileURLs, finished = std::move(finished)](QDBusPendingCallWatcher *done) {
                // The watcher is still emitting this signal, so its deletion waits for the event
                // loop.
                done->deleteLater();
                const QDBusPendingReply<> reply = *done;
                const bool shown = !reply.isError();
                if (!shown) {
                    qCInfo(lcUi) << "reveal: no file manager answered on D-Bus; opening the "
                                    "folder";
                    openFolders(fileURLs);
                }
                if (finished)
                    finished(shown);
            });
}

QList<QUrl> DesktopWorkspace::parentFolders(const QList<QUrl> &fileURLs)
{
    QList<QUrl> folders;
    for (const QUrl &url : fileURLs) {
        // For example, /a/x.png, /b/y.png and /a/z.png give /a, then /b, so each folder opens
        // once.
        const QUrl folder = QUrl::fromLocalFile(QFileInfo(url.toLocalFile()).absolutePath());
        if (!folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

void DesktopWorkspace::openFolders(const QList<QUrl> &fileURLs)
{
    for (const QUrl &folder : parentFolders(fileURLs))
        openURL(folder);
}

} // namespace mopsel
