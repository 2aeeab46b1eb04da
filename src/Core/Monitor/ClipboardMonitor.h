// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include "Core/Content/MusicMetadataService.h"
#include "Core/Model/CapturedContent.h"
#include "Platform/WindowSystem.h"

namespace mopsel {

class AppSettings;
class Pasteboard;
class PasteboardReader;
struct PasteboardPayload;
class SecureInput;

// Watches the clipboard's change count and turns each new change it accepts into exactly one
// CapturedContent, handed with the application that was frontmost to the capture handler. A
// change the platform announces is read at once (one read for a burst of announcements of one
// change); the poll finds the changes nobody announced and paces the retries. Keeps no items
// itself. Created by the composition root at launch (so what the clipboard holds then is never
// captured), started with 0.3 s and stopped at quit. GUI thread.
//
// The program's own writes are marked as seen with resync() (or made with writeString()), so
// they are never captured.
class ClipboardMonitor final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ClipboardMonitor)

public:
    // Receives every capture and answers whether the history takes it (it becomes the newest
    // item, now or once it is stored); that content is then put back on the clipboard if its
    // owner exits.
    using CaptureHandler = std::function<bool(const mopsel::CapturedContent &content,
                                              const std::optional<mopsel::AppIdentity> &app)>;

    // A change that yields nothing is tried again on this many later ticks.
    static constexpr int MaxRetries = 5;
    // The formatting test reads at most this much of an RTF document.
    static constexpr qsizetype RtfScanLimit = 200'000;
    // Images other than PNG are converted only when their pixels take at most this many MB.
    static constexpr int DecodeLimitMB = 512;

    ClipboardMonitor(Pasteboard &pasteboard, WindowSystem &windows, SecureInput &secureInput,
                     const AppSettings &settings,
                     MusicMetadataService::PendingTracks &pendingTracks, QObject *parent = nullptr);
    ~ClipboardMonitor() override;

    // Absent: changes are still handled (and never retried), but nothing is captured.
    void setOnCapture(CaptureHandler handler) { m_onCapture = std::move(handler); }

    // Polls every `interval`; a second call replaces the timer.
    void start(std::chrono::milliseconds interval);
    void stop();
    bool isRunning() const { return m_timer.isActive(); }

    // One poll.
    void tick();
    // Marks the clipboard's current state as handled and drops a pending retry.
    void resync();
    // Puts a text on the clipboard as plain text, then resyncs.
    void writeString(const QString &text);

    qint64 lastChangeCount() const { return m_lastChangeCount; }
    // A change is being read (off the GUI thread where the platform can); ticks meanwhile wait
    // for it to end.
    bool isReading() const { return m_reading; }
    std::optional<qint64> retryChangeCount() const { return m_retryChangeCount; }
    int retriesLeft() const { return m_retriesLeft; }

    // Whether RTF carries bold, italic or underline control words.
    static bool rtfHasFormatting(const QByteArray &rtf);
    // Rich text made from HTML that comes without RTF, with its plain text: `offered`, the
    // clipboard's own plain text, when it is not blank, else the document's text. Nothing when
    // the HTML yields no text, or when `offered` is markdown (which stays plain text).
    struct HtmlRichText
    {
        QByteArray rtf;
        QString plain;
    };

private:
    // RTF made from HTML; nothing when the HTML yields no text.
    static std::optional<QByteArray> rtfFromHTML(const QByteArray &html);
    static std::optional<HtmlRichText> richTextFromHTML(const QByteArray &html,
                                                        const std::optional<QString> &offered);
    // Folders of sandboxed applications; files that all lie inside them are not captured.
    static const QStringList &containerRoots();

    struct CaptureRules;
    struct CaptureRead;

    void onChangeAnnounced();
    void onContentRead(qint64 count, const std::optional<mopsel::AppIdentity> &app,
                       const CaptureRead &read);
    void deliver(const CapturedContent &content, const PasteboardPayload &keep,
                 const std::optional<mopsel::AppIdentity> &app);
    static CaptureRead readCapture(PasteboardReader &reader, const CaptureRules &rules);
    static CaptureRead readContent(PasteboardReader &reader, const QStringList &types);
    static bool isConcealed(PasteboardReader &reader, const QStringList &types);
    void dropRetry();

    Pasteboard &m_pasteboard;
    WindowSystem &m_windows;
    SecureInput &m_secureInput;
    const AppSettings &m_settings;
    MusicMetadataService::PendingTracks &m_pendingTracks;
    QTimer m_timer;
    qint64 m_lastChangeCount;
    std::optional<qint64> m_retryChangeCount;
    int m_retriesLeft = 0;
    bool m_announcedReadQueued = false;
    bool m_reading = false;
    bool m_tickedWhileReading = false;
    CaptureHandler m_onCapture;
};

} // namespace mopsel
