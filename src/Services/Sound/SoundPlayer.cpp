// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/Sound/SoundPlayer.h"

#include <QAudioDevice>
#include <QHash>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

#include "Core/Support/Logging.h"

namespace mopsel {

// The sounds, on the sound thread.
class SoundPlayer::Voice final : public QObject
{
public:
    void play(const QString &name)
    {
        if (!hasDevice())
            return;
        QSoundEffect *effect = this->effect(name);
        // A sound still playing starts again from its beginning.
        effect->stop();
        effect->play();
    }

    void prepare()
    {
        if (!hasDevice())
            return;
        for (const QString &name : soundNames())
            effect(name);
    }

private:
    // Without an output a sound effect complains on every load; the program says it once.
    // Asked on every play, so that a device plugged in later is used.
    bool hasDevice()
    {
        if (!QMediaDevices::defaultAudioOutput().isNull())
            return true;
        if (!m_toldNoDevice) {
            m_toldNoDevice = true;
            Logging::notice(lcApp, QStringLiteral("no audio device: sounds are off"));
        }
        return false;
    }

    QSoundEffect *effect(const QString &name)
    {
        QSoundEffect *&effect = m_effects[name];
        if (!effect) {
            effect = new QSoundEffect(this);
            effect->setSource(QUrl(u"qrc" + resourcePath(name)));
        }
        return effect;
    }

    // Children of the voice.
    QHash<QString, QSoundEffect *> m_effects;
    bool m_toldNoDevice = false;
};

SoundPlayer::SoundPlayer(QObject *parent)
    : QObject(parent)
{
    m_thread.setObjectName(QStringLiteral("mopsel-sound"));
}

SoundPlayer::~SoundPlayer()
{
    if (!m_voice)
        return;
    // The sounds are dropped on the thread that made them, then the thread ends.
    QMetaObject::invokeMethod(m_voice, [voice = m_voice] {
        delete voice;
        QThread::currentThread()->quit();
    });
    m_thread.wait();
}

const QStringList &SoundPlayer::soundNames()
{
    static const QStringList names { QStringLiteral("mopsel-copy"), QStringLiteral("mopsel-paste"),
                                     QStringLiteral("mopsel-save") };
    return names;
}

QString SoundPlayer::resourcePath(const QString &name)
{
    return u":/mopsel/sounds/" + name + u".wav";
}

SoundPlayer::Voice *SoundPlayer::voice()
{
    if (!m_voice) {
        m_voice = new Voice;
        m_voice->moveToThread(&m_thread);
        m_thread.start();
    }
    return m_voice;
}

void SoundPlayer::play(const QString &name)
{
    if (!soundNames().contains(name))
        return;
    Voice *target = voice();
    QMetaObject::invokeMethod(target, [target, name] { target->play(name); });
}

void SoundPlayer::prepare()
{
    Voice *target = voice();
    QMetaObject::invokeMethod(target, [target] { target->prepare(); });
}

} // namespace mopsel
