// SPDX-License-Identifier: GPL-3.0-or-later
// The program's sounds on a machine without an audio output: they are off, and the log says so
// once rather than the sound library's complaint for every sound.
#include <gtest/gtest.h>

#include <QAudioDevice>
#include <QMediaDevices>
#include <QStringList>

#include "Services/Sound/SoundPlayer.h"
#include "support/LogCapture.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

TEST(SoundPlayer, WithoutAnAudioDeviceTheSoundsAreOffAndTheLogSaysSoOnce)
{
    if (!QMediaDevices::defaultAudioOutput().isNull())
        GTEST_SKIP() << "this machine has an audio output";
    test::LogCapture log;
    {
        SoundPlayer player;
        player.prepare();
        for (const QString &name : SoundPlayer::soundNames())
            player.play(name);
        player.play(u"mopsel-copy"_s);
        // The player's end waits for its thread, so every request has been handled.
    }
    const QStringList lines = log.messages();
    EXPECT_EQ(lines.filter(u"no audio device: sounds are off"_s).size(), 1)
        << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.filter(u"No audio device detected"_s).isEmpty())
        << lines.join(u'\n').toStdString();
}

} // namespace
} // namespace mopsel
