// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/MediaPreviews/VideoPlayerView.h"

#include <algorithm>
#include <atomic>
#include <climits>

#if defined(__GLIBC__)
#endif

#include <QAudioOutput>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QPointer>
#include <QSlider>
#include <QThreadPool>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>

#include "Core/Support/FreedMemory.h"
#include "UI/Shared/Fonts.h"
#include "UI/Shared/Symbols.h"

namespace mopsel {

namespace {

// Plays one media file with a bar of controls below the picture, and swaps both for a symbol when
// the file cannot be played. The constructor builds the widgets, connects the player's signals and
// then hands the path to setPath, which can be called again to reuse the player. State changes of
// player and audio output lead to updateControls, which redraws the bar; errors lead to fail. The
// video surface passes from a closing view to a later one through a process-wide spare slot, and
// closing also starts a release of freed memory on a worker.
constexpr int kButtonSymbol = 16;
constexpr int kFailureSymbol = 56;
constexpr qreal kTimeSize = 11;

// 3725000 ms gives "1:02:05" and 65000 gives "1:05"; a negative time counts as 0:00.
QString clock(qint64 milliseconds)
{
    const qint64 seconds = std::max<qint64>(0, milliseconds / 1000);
    if (seconds >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600)
            .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QToolButton *barButton(const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(QSize(kButtonSymbol, kButtonSymbol));
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    return button;
}

// The picture's surface of the last closed player, kept for the next one. Qt 6.4's video widget
// leaves its window's backing store behind when it is destroyed, about a megabyte for every
// video opened in the preview; one surface handed from player to player leaves nothing.
QPointer<QVideoWidget> &spareVideoSurface()
{
    static QPointer<QVideoWidget> spare;
    return spare;
}

// The decoder's threads free their frames and buffers into allocator arenas of their own, which
// keep the memory once the threads have ended: tens of megabytes after a few videos. Once a
// player is gone, the free memory goes back to the system, on a worker; one walk at a time.
void returnFreedMemorySoon()
{
    static std::atomic_bool running = false;
    // exchange() sets the flag and tells whether a walk was under way; a request during one is
    // dropped.
    if (running.exchange(true))
        return;
    QThreadPool::globalInstance()->start([] {
        returnFreedMemory();
        running = false;
    });
}

} // namespace

// Lower case and without the dot, so a suffix must be lowered before it is looked up.
const QSet<QString> &VideoPlayerView::supportedExtensions()
{
    static const QSet<QString> set {
        QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("m4v"),
        QStringLiteral("mp3"), QStringLiteral("m4a"), QStringLiteral("wav"),
        QStringLiteral("aac"), QStringLiteral("aiff"), QStringLiteral("caf"),
    };
    return set;
}

VideoPlayerView::VideoPlayerView(const QString &path, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("videoPlayer"));
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    black.setColor(QPalette::WindowText, Qt::white);
    setPalette(black);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (QVideoWidget *spare = spareVideoSurface()) {
        // The slot is emptied before use, so two open players cannot share one surface.
        spareVideoSurface() = nullptr;
        m_video = spare;
        m_video->setParent(this);
    } else {
        m_video = new QVideoWidget(this);
    }
    column->addWidget(m_video, 1);
    m_failure = new QLabel(this);
    m_failure->setObjectName(QStringLiteral("playerFailure"));
    m_failure->setAlignment(Qt::AlignCenter);
    m_failure->setPixmap(Symbols::pixmap(u"play.slash", kFailureSymbol, QColor(255, 255, 255, 140),
                                         devicePixelRatioF()));
    m_failure->hide();
    // Takes the same place as the video: setPath and fail show one and hide the other, and a
    // hidden widget gets no room.
    column->addWidget(m_failure, 1);

    m_controls = new QWidget(this);
    m_controls->setObjectName(QStringLiteral("playerControls"));
    auto *bar = new QHBoxLayout(m_controls);
    bar->setContentsMargins(10, 6, 10, 8);
    bar->setSpacing(8);
    m_playPause = barButton(QStringLiteral("playPause"), m_controls);
    bar->addWidget(m_playPause);
    m_position = new QSlider(Qt::Horizontal, m_controls);
    m_position->setObjectName(QStringLiteral("playerPosition"));
    m_position->setFocusPolicy(Qt::NoFocus);
    bar->addWidget(m_position, 1);
    m_time = new QLabel(m_controls);
    m_time->setObjectName(QStringLiteral("playerTime"));
    m_time->setFont(Fonts::system(kTimeSize));
    m_time->setTextFormat(Qt::PlainText);
    bar->addWidget(m_time);
    m_mute = barButton(QStringLiteral("playerMute"), m_controls);
    bar->addWidget(m_mute);
    m_volume = new QSlider(Qt::Horizontal, m_controls);
    m_volume->setObjectName(QStringLiteral("playerVolume"));
    m_volume->setFocusPolicy(Qt::NoFocus);
    m_volume->setRange(0, 100);
    // Not yet connected, so this does not reach the audio output, whose volume starts at full as
    // well.
    m_volume->setValue(100);
    m_volume->setFixedWidth(70);
    bar->addWidget(m_volume);
    column->addWidget(m_controls);

    m_player = new QMediaPlayer(this);
    m_audio = new QAudioOutput(this);
    m_player->setAudioOutput(m_audio);
    m_player->setVideoOutput(m_video);

    connect(m_playPause, &QToolButton::clicked, this, [this] {
        if (m_player->playbackState() == QMediaPlayer::PlayingState)
            m_player->pause();
        else
            m_player->play();
    });
    connect(m_mute, &QToolButton::clicked, this, [this] { m_audio->setMuted(!m_audio->isMuted()); });
    connect(m_volume, &QSlider::valueChanged, this,
            [this](int value) { m_audio->setVolume(float(value) / 100.0f); });
    // While the handle is held, updateControls leaves it alone; the jump happens on release, not
    // during the drag.
    connect(m_position, &QSlider::sliderPressed, this, [this] { m_seeking = true; });
    connect(m_position, &QSlider::sliderReleased, this, [this] {
        m_seeking = false;
        m_player->setPosition(m_position->value());
    });
    // Handles steps such as a click beside the handle. The slider has not taken the new value when
    // this signal comes, so sliderPosition() is read instead of value().
    connect(m_position, &QSlider::actionTriggered, this, [this](int action) {
        if (action != QAbstractSlider::SliderMove && !m_seeking)
            m_player->setPosition(m_position->sliderPosition());
    });
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, &VideoPlayerView::updateControls);
    connect(m_player, &QMediaPlayer::positionChanged, this, &VideoPlayerView::updateControls);
    connect(m_player, &QMediaPlayer::durationChanged, this, &VideoPlayerView::updateControls);
    connect(m_audio, &QAudioOutput::mutedChanged, this, &VideoPlayerView::updateControls);
    connect(m_player, &QMediaPlayer::errorOccurred, this, &VideoPlayerView::fail);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::InvalidMedia)
            fail();
    });
    // Comes last, since a bad file can call for fail() at once and the widgets and connections
    // must exist.
    setPath(path);
}

VideoPlayerView::~VideoPlayerView()
{
    // The player goes first: it still uses the audio output and the surface, and stopping it can
    // call updateControls, which reads m_audio.
    if (m_player) {
        m_player->stop();
        m_player->setSource(QUrl());
        delete m_player;
    }
    delete m_audio;
    // The surface outlives this view, blank, in no window, for the next player.
    if (!spareVideoSurface()) {
        // Without a parent the surface is not deleted with this view. If the slot is taken, as
        // when two players were open, the surface stays a child and goes with the view.
        m_video->videoSink()->setVideoFrame(QVideoFrame());
        m_video->hide();
        m_video->setParent(nullptr);
        spareVideoSurface() = m_video;
    }
    returnFreedMemorySoon();
}

void VideoPlayerView::setPath(const QString &path)
{
    // m_hasPath lets the first call through even for an empty path, which would equal the unset
    // m_path.
    if (!m_player || (m_hasPath && path == m_path))
        return;
    m_path = path;
    m_hasPath = true;
    m_player->pause();
    // Undoes an earlier fail(), as the same view may go from a bad file to a good one.
    m_failed = false;
    m_failure->hide();
    m_controls->show();
    m_video->show();
    // A FIFO named "song.mp3" would hold a decoder thread for good.
    if (!QFileInfo(path).isFile()) {
        m_player->setSource(QUrl());
        fail();
        return;
    }
    m_player->setSource(QUrl::fromLocalFile(path));
    updateControls();
}

// May run twice for one file, from errorOccurred and from InvalidMedia; a repeat changes nothing.
void VideoPlayerView::fail()
{
    m_failed = true;
    if (m_player)
        m_player->stop();
    m_video->hide();
    m_controls->hide();
    m_failure->show();
}

void VideoPlayerView::updateControls()
{
    if (!m_player)
        return;
    const bool playing = m_player->playbackState() == QMediaPlayer::PlayingState;
    const QColor white(255, 255, 255, 230);
    const qreal ratio = devicePixelRatioF();
    m_playPause->setIcon(QIcon(
        Symbols::pixmap(playing ? u"pause.fill" : u"play.fill", kButtonSymbol, white, ratio)));
    m_playPause->setProperty("playing", playing);
    m_mute->setIcon(QIcon(Symbols::pixmap(
        m_audio->isMuted() ? u"speaker.slash.fill" : u"speaker.wave.2.fill", kButtonSymbol, white,
        ratio)));
    const qint64 duration = m_player->duration();
    // The slider counts milliseconds in an int, so longer times are capped at INT_MAX, close to 25
    // days. The range comes before the value, which the slider would clamp to the old range.
    m_position->setRange(0, int(std::min<qint64>(duration, INT_MAX)));
    // Setting the value in code does not raise actionTriggered, so following playback does not
    // seek.
    if (!m_seeking)
        m_position->setValue(int(std::min<qint64>(m_player->position(), INT_MAX)));
    m_time->setText(clock(m_player->position()) + QStringLiteral(" / ") + clock(duration));
}

} // namespace mopsel
