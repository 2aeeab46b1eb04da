// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>

#include "Platform/Pasteboard.h"

class QClipboard;
class QMimeData;

namespace mopsel {

namespace x11 {
class X11SelectionReader;
}

// The CLIPBOARD selection through QClipboard. Qt reports every owner change of the selection
// (through XFIXES), which raises the change count; the program's own writes raise it once, when
// they are made. X11 loses the content with its owner, so when the selection is emptied because
// its owner went away (not when an owner empties it on purpose), the keep-alive payload (the newest
// item the program captured or wrote) is put back, which is not counted as a change; never over a
// copy another program made meanwhile, however old the time it claimed with. Learning of a
// change asks nothing of the new owner; the monitor's readings of the content run on
// X11SelectionReader's thread. Created by the composition root; GUI thread only.
class X11Pasteboard final : public QObject, public Pasteboard
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(X11Pasteboard)

public:
    explicit X11Pasteboard(QObject *parent = nullptr);
    ~X11Pasteboard() override;

    qint64 changeCount() const override;
    QStringList types() const override;
    std::optional<QByteArray> data(const QString &type) const override;
    std::optional<QString> string() const override;
    bool isOwnContent() const override;
    bool ownerLeft(qint64 changeCount) const override;
    // Reads on X11SelectionReader's thread, through its own connection.
    void readContent(ReadTask task) override;
    void write(const PasteboardPayload &payload) override;
    void writeAsCopy(const PasteboardPayload &payload) override;
    void writeHeld(const PasteboardPayload &payload, const QStringList &heldTypes) override;
    void releaseHeld(const PasteboardPayload &finalFormats) override;
    void setKeepAlive(const PasteboardPayload &payload) override;

    // Runs just before the newest item is put back on an emptied clipboard; the tests let another
    // program take the clipboard at that moment.
    void setBeforePutBackHandler(std::function<void()> handler)
    {
        m_beforePutBack = std::move(handler);
    }

private:
    // Builds the QMimeData that offers a payload, with the legacy text targets for plain text.
    static std::unique_ptr<QMimeData> mimeDataFor(const PasteboardPayload &payload);

    class EventWatcher;

    void onClipboardChanged();
    void restoreIfEmptied();
    // Offers the keep-alive payload unless the clipboard has an owner; true when it was offered.
    bool putBackIfUnowned();
    // Ends a hold: the requests kept waiting go back to Qt's clipboard owner, which answers them
    // from what the clipboard holds now.
    void answerWaiting();
    bool isEmptied() const;
    // The X server's answer, not Qt's belief (see EventWatcher::ownsClipboard()).
    bool ownsSelection() const;
    // After a write: a write the server refused is read as the other owner's copy, or tried
    // again while nobody owns the clipboard, a few times, then given up with a log line.
    void checkWritten();
    void retryWrite();

    static constexpr int MaxWriteAttempts = 3;
    // Long enough for Qt to handle the server's events in between.
    static constexpr std::chrono::milliseconds RetryDelay { 100 };

    QClipboard *m_clipboard;
    // Several X events of one owner change (selection clear, XFIXES notify) arrive together; they
    // are folded into one step of the counter, taken when the counter is next read.
    mutable qint64 m_changeCount = 0;
    mutable bool m_changePending = false;
    bool m_writing = false;
    bool m_restoreQueued = false;
    int m_failedWrites = 0;
    PasteboardPayload m_keepAlive;
    // Set from the XFIXES notification that precedes Qt's change signal; without XFIXES events
    // every emptying counts as an owner that went away.
    bool m_ownerWentAway = true;
    // Whether the clipboard has an owner, from the newest XFIXES notification; without one known
    // the owner's format list tells.
    std::optional<bool> m_hasOwner;
    // The change whose owner went away with its content, once one has.
    std::optional<qint64> m_ownerLeftChange;
    std::unique_ptr<EventWatcher> m_eventWatcher;
    // The data the clipboard offers while this program owns it (QClipboard owns the object).
    QPointer<QMimeData> m_ownMime;
    // The data of a write made as the user's copy, while the clipboard still offers it.
    QPointer<QMimeData> m_copyMime;
    std::function<void()> m_beforePutBack;
    // While a held write is current: the formats it holds back, as X11 targets.
    QStringList m_heldTypes;
    // Declared last: destroyed first, so no reading outlives what its answers reach.
    std::unique_ptr<x11::X11SelectionReader> m_reader;
};

} // namespace mopsel
