// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSet>
#include <QString>
#include <QWidget>

class QAudioOutput;
class QLabel;
class QMediaPlayer;
class QSlider;
class QToolButton;
class QVideoWidget;

namespace mopsel {

// The player of a video or audio file in the preview: the picture, and under it a control bar
// with play and pause, the position with the elapsed and total time, mute and volume. Playback
// starts only when the user asks. A new path pauses the player and gives the same player the new
// source. Only a regular file is handed to the player; one that cannot be played shows a
// crossed-out play symbol. Closing the view stops the player, clears its source and releases it
// with its audio output; the blank picture surface is kept for the next player, and the memory
// the decoder freed goes back to the system. GUI thread only.
class VideoPlayerView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoPlayerView)

public:
    // Lower case, without the dot; callers lower-case a path's extension first. Audio formats are
    // members too. Built once; any thread.
    static const QSet<QString> &supportedExtensions();

    explicit VideoPlayerView(const QString &path, QWidget *parent = nullptr);
    ~VideoPlayerView() override;

    void setPath(const QString &path);
    const QString &path() const { return m_path; }
    QMediaPlayer *player() const { return m_player; }
    // Whether the failure symbol is shown in place of the player.
    bool hasFailed() const { return m_failed; }

private:
    void fail();
    void updateControls();

    QString m_path;
    QMediaPlayer *m_player = nullptr;
    QAudioOutput *m_audio = nullptr;
    QVideoWidget *m_video = nullptr;
    QLabel *m_failure = nullptr;
    QWidget *m_controls = nullptr;
    QToolButton *m_playPause = nullptr;
    QSlider *m_position = nullptr;
    QLabel *m_time = nullptr;
    QToolButton *m_mute = nullptr;
    QSlider *m_volume = nullptr;
    bool m_hasPath = false;
    bool m_failed = false;
    bool m_seeking = false;
};

} // namespace mopsel
