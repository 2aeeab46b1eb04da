// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QSize>
#include <QThreadPool>

namespace mopsel {

// Keeps a view's worth of blank card layers ready, made and first written on a worker thread
// while the panel is idle. The cards a search or a scroll brings in are then painted into memory
// the process already holds, instead of the frame that shows them paying for the first touch of
// new memory (a quarter of a megabyte per card). GUI thread only; the worker sees no member.
class BlankLayerReserve final : public QObject
{
    Q_OBJECT

public:
    // What the reserve may hold at most, whatever the view asks for.
    static constexpr qint64 budgetBytes = qint64(16) * 1024 * 1024;

    explicit BlankLayerReserve(QObject *parent = nullptr);
    ~BlankLayerReserve() override;

    // A transparent layer of `pixels`, or a null pixmap when none is ready. From now on the
    // reserve keeps `wanted` layers of that size ready (a new size drops the old ones); what was
    // taken is made again once the frame that took it is over.
    QPixmap take(const QSize &pixels, int wanted);
    qsizetype readyCount() const { return m_ready.size(); }
    // How many ready layers were taken since the reserve was made.
    qint64 handedOutCount() const { return m_handedOut; }
    void clear();

Q_SIGNALS:
    // The worker's layers arrived.
    void refilled();

private:
    void refill();
    void onMade();

    // Declared first so that it is destroyed last, once a running job is done.
    QThreadPool m_pool;
    QFutureWatcher<QList<QImage>> m_watcher;
    QList<QImage> m_ready;
    QSize m_pixels;
    int m_wanted = 0;
    qint64 m_handedOut = 0;
    bool m_refillQueued = false;
};

} // namespace mopsel
