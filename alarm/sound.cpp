#include "alarm/sound.h"

#include "alarm/bellsynth.h"

#include <QDir>
#include <QFileInfo>
#include <QSoundEffect>
#include <QTemporaryFile>
#include <QUrl>

namespace kiv
{

namespace
{
QString bellFileName(int bell)
{
    return QStringLiteral("Bell %1.wav").arg(bell);
}

bool readable(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isReadable();
}
} // namespace

QString soundFileFor(const QString& programFolder, const QString& name)
{
    // The name is only compared with the fixed texts, never turned into a path itself.
    const QString prefix = programFolder + QLatin1Char('/');
    for (int bell = 1; bell <= bellsynth::kBellCount; ++bell) {
        const QString file = bellFileName(bell);
        if (name == QStringLiteral("Bell %1").arg(bell) || name == prefix + file) {
            const QString path = QDir(programFolder).filePath(file);
            return readable(path) ? path : QString();
        }
    }
    return {};
}

SoundPlayer::SoundPlayer(QString programFolder) : programFolder_(std::move(programFolder)) {}

void SoundPlayer::prepare()
{
    // Made at the first call, so that a program that plays nothing never asks for a device.
    if (bell_)
        return;
    bell_ = std::make_unique<QSoundEffect>();
    default_ = std::make_unique<QSoundEffect>();
    // A bell file that exists but does not decode gives the default sound, as a missing one.
    QObject::connect(bell_.get(), &QSoundEffect::statusChanged, bell_.get(), [this] {
        if (bell_->status() == QSoundEffect::Error && !lastFile_.isEmpty() &&
            bell_->source() == QUrl::fromLocalFile(lastFile_))
            playDefault();
    });

    // The default sound is the program's own: written once to a temporary file and dropped
    // again as soon as it has been read into memory.
    defaultFile_ = std::make_unique<QTemporaryFile>(QDir::tempPath() +
                                                    QStringLiteral("/kiv-chime-XXXXXX.wav"));
    if (defaultFile_->open() && defaultFile_->write(bellsynth::wave(0)) > 0 &&
        defaultFile_->flush()) {
        defaultFile_->close();
        QObject::connect(default_.get(), &QSoundEffect::statusChanged, default_.get(), [this] {
            if (default_->status() == QSoundEffect::Ready ||
                default_->status() == QSoundEffect::Error)
                defaultFile_.reset();
        });
        default_->setSource(QUrl::fromLocalFile(defaultFile_->fileName()));
    } else {
        defaultFile_.reset();
    }
}

SoundPlayer::~SoundPlayer()
{
    // The effects' handlers use the members: end them first.
    bell_.reset();
    default_.reset();
}

bool SoundPlayer::sndPlaySound(const QString& name, unsigned)
{
    const QString file = soundFileFor(programFolder_, name);
    lastFile_ = file;
    prepare();
    if (file.isEmpty()) {
        playDefault();
        return true;
    }
    bell_->stop();
    default_->stop();
    const QUrl url = QUrl::fromLocalFile(file);
    if (bell_->source() != url) {
        bell_->setSource(url);
    } else if (bell_->status() == QSoundEffect::Error) {
        playDefault();
        return true;
    }
    bell_->play();
    return true;
}

void SoundPlayer::playDefault()
{
    bell_->stop();
    default_->stop();
    default_->play();
}

bool SoundPlayer::bellActive() const
{
    return bell_ && bell_->isPlaying();
}

bool SoundPlayer::defaultActive() const
{
    return default_ && default_->isPlaying();
}

} // namespace kiv
