// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QFuture>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>

namespace mopsel {

// Finds the payloads of QR, Aztec, PDF417 and Data Matrix codes in image files (ZXing), and
// remembers them per path for the life of the process. Created once by AppDelegate; the memo is
// read and written on the GUI thread only, scans run on the service's own low-priority pool.
// ZXing lives in the recognition module, which the first scan loads on its worker; without the
// module every image reads as one without codes. The destructor waits for running scans.
class QRCodeService final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QRCodeService)

public:
    // What the barcode preview shows for the first payload, carried exactly as scanned.
    struct Resolved
    {
        enum class Kind {
            url,
            text,
        };
        Kind kind;
        QString payload;
        bool operator==(const Resolved &) const = default;
    };

    explicit QRCodeService(QObject *parent = nullptr);
    ~QRCodeService() override;

    // The payloads of the image at the path: from the memo, else scanned once on the pool and
    // stored (an empty answer too) when the scan is back on the GUI thread. Calls for one path
    // are not merged. The future finishes on the GUI thread. GUI thread only.
    QFuture<QStringList> warm(const QString &path);
    // The same from the file's image already decoded (orientation applied), so that a preview
    // that decodes the picture anyway does not decode it twice; an image larger than the scan's
    // size is scaled down first. Someone waits for this one: it runs at normal priority, on a
    // pool of its own. GUI thread only.
    QFuture<QStringList> warm(const QString &path, const QImage &decoded);

    // The memo entry; nothing when the path was never scanned. GUI thread only.
    std::optional<QStringList> cached(const QString &path) const;

    // Forgets a path, for an image that was edited or removed. GUI thread only.
    void remove(const QString &path);
    // Forgets every path (a restore replaced the history). GUI thread only.
    void clear();

    // Nothing for no payloads, else the first payload as a link or as text.
    static std::optional<Resolved> resolve(const QStringList &payloads);

    // The trimmed payload as a URL when it parses and its scheme is http or https.
    static std::optional<QUrl> asOpenableURL(const QString &payload);

    // The synchronous scan behind warm(): payloads in the decoder's order, without empty ones
    // or repeats; an empty list for an unreadable image.
    static QStringList scan(const QString &path);

    // The image scan() works on: orientation applied, longer side at most 2000 pixels.
    static std::optional<QImage> downsampledImage(const QString &path);

    // The payloads found in an image already in memory. Loads the recognition module on first
    // use: call it off the GUI thread.
    static QStringList payloads(const QImage &image);

private:
    QHash<QString, QStringList> m_cache;
    QThreadPool m_pool;
    QThreadPool m_waitedForPool;
};

} // namespace mopsel
