#pragma once

#include "app/services.h"

#include <QString>
#include <memory>

class QSoundEffect;
class QTemporaryFile;

namespace kiv
{

// The sound file that a sound name plays: "Bell 1" to "Bell 4", or the program folder, "/"
// and "Bell 1.wav" to "Bell 4.wav", give that file of the program folder when it can be
// read; anything else gives an empty text, the built-in default sound. Only the four fixed
// file names are ever looked up.
QString soundFileFor(const QString& programFolder, const QString& name);

// Plays the bells of the program folder with Qt Multimedia. Every call returns at once and
// cuts off a sound still playing. Without a sound device nothing is heard and nothing fails.
class SoundPlayer : public Sound
{
public:
    explicit SoundPlayer(QString programFolder);
    ~SoundPlayer() override;
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    bool sndPlaySound(const QString& name, unsigned flags) override;

    // The file the last call started, empty for the default sound.
    const QString& lastFile() const { return lastFile_; }
    // Whether a bell file or the default sound is playing (or about to start) now.
    bool bellActive() const;
    bool defaultActive() const;

private:
    void prepare();
    void playDefault();

    QString programFolder_;
    QString lastFile_;
    std::unique_ptr<QSoundEffect> bell_;
    std::unique_ptr<QSoundEffect> default_;
    std::unique_ptr<QTemporaryFile> defaultFile_;
};

} // namespace kiv
