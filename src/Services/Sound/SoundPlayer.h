// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

namespace mopsel {

// The program's own sounds, bundled with it and played by name: "mopsel-copy" (a capture),
// "mopsel-paste" (a paste) and "mopsel-save" (a finished save, export or restore; it stands for
// the system sound the other platforms call "Glass"). Each sound is loaded once, on its first
// play or by prepare(). Without an audio device a play does nothing, and the log says "no audio
// device: sounds are off" once a run. An unknown name is ignored.
//
// The sounds load and play on a thread of the player's own: the first sound of a run connects
// to the sound server and every play opens an audio stream, which together block for tens of
// milliseconds, and a copy must not stall the panel for that. play() only hands the name over.
//
// One instance, owned by AppDelegate. Its functions are called on the GUI thread.
class SoundPlayer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SoundPlayer)

public:
    explicit SoundPlayer(QObject *parent = nullptr);
    // Waits for the sound thread, which drops the sounds.
    ~SoundPlayer() override;

    static const QStringList &soundNames();
    // "qrc:/mopsel/sounds/<name>.wav".
    static QString resourcePath(const QString &name);

    void play(const QString &name);
    // Loads every sound and sets up the audio output ahead of the first play, without a sound.
    void prepare();

private:
    class Voice;

    // Starts the sound thread on first use.
    Voice *voice();

    QThread m_thread;
    // Lives on m_thread; deleted there.
    Voice *m_voice = nullptr;
};

} // namespace mopsel
