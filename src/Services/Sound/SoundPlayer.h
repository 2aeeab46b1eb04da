// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

class QSoundEffect;

namespace mopsel {

// The program's own sounds, bundled with it and played by name: "mopsel-copy" (a capture),
// "mopsel-paste" (a paste) and "mopsel-save" (a finished save, export or restore; it stands for
// the system sound the other platforms call "Glass"). Each sound is loaded once, on its first
// play. Without an audio device a play does nothing and reports nothing. An unknown name is
// ignored.
//
// One instance, owned by AppDelegate. GUI thread only.
class SoundPlayer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SoundPlayer)

public:
    explicit SoundPlayer(QObject *parent = nullptr);
    ~SoundPlayer() override;

    static const QStringList &soundNames();
    // "qrc:/mopsel/sounds/<name>.wav".
    static QString resourcePath(const QString &name);

    void play(const QString &name);

private:
    // Children of the player.
    QHash<QString, QSoundEffect *> m_effects;
};

} // namespace mopsel
