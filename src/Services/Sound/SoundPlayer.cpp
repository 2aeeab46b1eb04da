// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/Sound/SoundPlayer.h"

#include <QSoundEffect>
#include <QUrl>

namespace mopsel {

SoundPlayer::SoundPlayer(QObject *parent)
    : QObject(parent)
{
}

SoundPlayer::~SoundPlayer() = default;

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

void SoundPlayer::play(const QString &name)
{
    if (!soundNames().contains(name))
        return;
    QSoundEffect *&effect = m_effects[name];
    if (!effect) {
        effect = new QSoundEffect(this);
        effect->setSource(QUrl(u"qrc" + resourcePath(name)));
    }
    // A sound still playing starts again from its beginning.
    effect->stop();
    effect->play();
}

} // namespace mopsel
