#pragma once

#include "app/services.h"

namespace kiv
{

// Plays the bells of the program folder.
class SoundPlayer : public Sound
{
public:
    explicit SoundPlayer(QString programFolder);
    bool sndPlaySound(const QString& name, unsigned flags) override;

private:
    QString programFolder_;
};

} // namespace kiv
