#pragma once

#include "alarm/sound.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <memory>

class QSoundEffect;
class QTemporaryFile;

namespace kiv
{

// Plays the bells of the program folder with Qt Multimedia. Every call returns at once and
// cuts off a sound still playing. Without a sound device nothing is heard and nothing fails.
//
// Every play has an effect of its own: Qt 6.4's QSoundEffect keeps one PulseAudio stream and
// restarts it at every play, and after a handful of restarts that stream stays silent while
// the effect still says it plays. The effect cut off is kept until the next play, so that a
// bell played again finds its samples still loaded.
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
    // Sound effects alive now, whether playing, cut off or holding the default chime.
    qsizetype effectsAlive() const;

private:
    void prepare();
    void start(const QUrl& source, bool isDefault);
    void playDefault();

    QString programFolder_;
    QString lastFile_;
    // Parent of every effect, so that none can outlive the player unnoticed. Declared before
    // the effects' owners below: it is destroyed after them.
    std::unique_ptr<QObject> home_;
    std::unique_ptr<QSoundEffect> current_;
    bool currentIsDefault_ = false;
    std::unique_ptr<QSoundEffect> cutOff_;
    // Never played: holds the default chime's samples, read once from a temporary file.
    std::unique_ptr<QSoundEffect> chime_;
    QUrl chimeUrl_;
    QSet<QUrl> undecodable_;
    std::unique_ptr<QTemporaryFile> chimeFile_;
};

} // namespace kiv
