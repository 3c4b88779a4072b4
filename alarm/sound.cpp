#include "alarm/sound.h"

namespace kiv
{

SoundPlayer::SoundPlayer(QString programFolder) : programFolder_(std::move(programFolder)) {}

bool SoundPlayer::sndPlaySound(const QString&, unsigned)
{
    return false;
}

} // namespace kiv
