#include "app/soundplayer.h"

#include "alarm/bellsynth.h"

#include <QDir>
#include <QSoundEffect>
#include <QTemporaryFile>
#include <QUrl>

namespace kiv
{

SoundPlayer::SoundPlayer(QString programFolder) : programFolder_(std::move(programFolder)) {}

void SoundPlayer::prepare()
{
    // Made at the first call, so that a program that plays nothing never asks for a device.
    if (home_)
        return;
    home_ = std::make_unique<QObject>();

    // The default sound is the program's own: written once to a temporary file and dropped
    // again as soon as it has been read into memory. The chime effect keeps it loaded there
    // for the effects that play it.
    chimeFile_ = std::make_unique<QTemporaryFile>(QDir::tempPath() +
                                                  QStringLiteral("/kiv-chime-XXXXXX.wav"));
    if (!chimeFile_->open() || chimeFile_->write(bellsynth::wave(0)) <= 0 || !chimeFile_->flush()) {
        chimeFile_.reset();
        return;
    }
    chimeFile_->close();
    chimeUrl_ = QUrl::fromLocalFile(chimeFile_->fileName());
    chime_ = std::make_unique<QSoundEffect>(home_.get());
    const auto loaded = [this] {
        if (chime_->status() == QSoundEffect::Ready || chime_->status() == QSoundEffect::Error)
            chimeFile_.reset();
    };
    QObject::connect(chime_.get(), &QSoundEffect::statusChanged, chime_.get(), loaded);
    chime_->setSource(chimeUrl_);
    loaded();
}

SoundPlayer::~SoundPlayer()
{
    // The effects' handlers use the members: end them first.
    current_.reset();
    cutOff_.reset();
    chime_.reset();
}

bool SoundPlayer::sndPlaySound(const QString& name, unsigned)
{
    const QString file = soundFileFor(programFolder_, name);
    lastFile_ = file;
    prepare();
    const QUrl url = QUrl::fromLocalFile(file);
    // Known not to decode: Qt would never finish reading it again, so it is not asked to.
    if (file.isEmpty() || undecodable_.contains(url))
        playDefault();
    else
        start(url, false);
    return true;
}

void SoundPlayer::start(const QUrl& source, bool isDefault)
{
    // The new effect takes its source before the older ones go: the same bell again then
    // shares their loaded samples instead of reading the file anew.
    auto next = std::make_unique<QSoundEffect>(home_.get());
    next->setSource(source);
    if (current_)
        current_->stop();
    // At most one effect cut off is kept; the one before it goes now. (The current one may
    // be the sender of the status change that called this: it is only moved here.)
    cutOff_ = std::move(current_);
    current_ = std::move(next);
    currentIsDefault_ = isDefault;
    if (!isDefault) {
        // A bell file that exists but does not decode gives the default sound, as a missing
        // one.
        QSoundEffect* effect = current_.get();
        QObject::connect(effect, &QSoundEffect::statusChanged, effect, [this, effect] {
            if (effect != current_.get() || effect->status() != QSoundEffect::Error)
                return;
            undecodable_.insert(effect->source());
            playDefault();
        });
        if (effect->status() == QSoundEffect::Error) {
            undecodable_.insert(source);
            playDefault();
            return;
        }
    }
    current_->play();
}

void SoundPlayer::playDefault()
{
    if (chime_)
        start(chimeUrl_, true);
    else if (current_)
        current_->stop();
}

bool SoundPlayer::bellActive() const
{
    return current_ && !currentIsDefault_ && current_->isPlaying();
}

bool SoundPlayer::defaultActive() const
{
    return current_ && currentIsDefault_ && current_->isPlaying();
}

qsizetype SoundPlayer::effectsAlive() const
{
    return home_ ? home_->findChildren<QSoundEffect*>().size() : 0;
}

} // namespace kiv
