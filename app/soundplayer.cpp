// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/soundplayer.h"

#include "alarm/bellsynth.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QFile>
#include <QMediaDevices>
#include <QtEndian>
#include <cstdio>

namespace kiv
{

namespace
{

// What a stream holds ahead: the longest a new sound waits behind the one it cuts off, and
// the longest the program may stall before a ring breaks up.
constexpr qint64 kBufferUs = 200'000;
constexpr int kFeedMs = 20;
// Quiet this long after its last sound, a stream is corked: a minute of rings (one every
// 2 s) keeps it running, and an idle program leaves the sound device free to sleep.
constexpr qint64 kCorkAfterMs = 4000;

quint16 le16(const char* p)
{
    return qFromLittleEndian<quint16>(p);
}

quint32 le32(const char* p)
{
    return qFromLittleEndian<quint32>(p);
}

QtMessageHandler quietUntilLater = nullptr;

void dropNoServer(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("PulseAudioService:")))
        return;
    if (quietUntilLater)
        quietUntilLater(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

} // namespace

std::optional<Wave> readWave(const QByteArray& file)
{
    if (file.size() < 12 || !file.startsWith("RIFF") || file.mid(8, 4) != "WAVE")
        return std::nullopt;
    int code = -1;
    int channels = 0;
    int rate = 0;
    int bits = 0;
    int align = 0;
    QByteArray data;
    bool haveData = false;
    for (qsizetype at = 12; at + 8 <= file.size();) {
        const QByteArray id = file.mid(at, 4);
        const qint64 size = le32(file.constData() + at + 4);
        const qsizetype body = at + 8;
        const qsizetype avail = std::min<qint64>(size, file.size() - body);
        if (id == "fmt " && avail >= 16) {
            const char* f = file.constData() + body;
            code = le16(f);
            channels = le16(f + 2);
            rate = int(le32(f + 4));
            align = le16(f + 12);
            bits = le16(f + 14);
            // WAVE_FORMAT_EXTENSIBLE: the real format code leads the sub-format GUID.
            if (code == 0xFFFE && avail >= 26)
                code = le16(f + 24);
        } else if (id == "data") {
            data = file.mid(body, avail);
            haveData = true;
        }
        at = body + size + (size & 1);
    }
    const bool intBits = code == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool floatBits = code == 3 && bits == 32;
    if (!haveData || !(intBits || floatBits) || channels < 1 || channels > 8 || rate < 1000 ||
        rate > 384000 || align != channels * bits / 8)
        return std::nullopt;
    data.truncate(data.size() - data.size() % align);
    if (data.isEmpty())
        return std::nullopt;

    Wave w;
    w.format.setSampleRate(rate);
    w.format.setChannelCount(channels);
    if (floatBits) {
        w.format.setSampleFormat(QAudioFormat::Float);
        w.pcm = data;
    } else if (bits == 8) {
        w.format.setSampleFormat(QAudioFormat::UInt8);
        w.pcm = data;
    } else if (bits == 16) {
        w.format.setSampleFormat(QAudioFormat::Int16);
        w.pcm = data;
    } else if (bits == 32) {
        w.format.setSampleFormat(QAudioFormat::Int32);
        w.pcm = data;
    } else {
        // 24 bits: widened to 32, the low byte zero.
        w.format.setSampleFormat(QAudioFormat::Int32);
        const qsizetype n = data.size() / 3;
        w.pcm.resize(n * 4);
        for (qsizetype i = 0; i < n; ++i) {
            w.pcm[4 * i] = 0;
            w.pcm[4 * i + 1] = data[3 * i];
            w.pcm[4 * i + 2] = data[3 * i + 1];
            w.pcm[4 * i + 3] = data[3 * i + 2];
        }
    }
    return w;
}

struct SoundPlayer::Stream {
    QAudioFormat format;
    std::unique_ptr<QAudioSink> sink;
    QIODevice* io = nullptr;
    std::shared_ptr<const Wave> sound;
    qsizetype pos = 0;
    // Since the last byte of a sound was written (or the sound was cut off).
    QElapsedTimer quiet;
    bool corked = false;
};

SoundPlayer::SoundPlayer(QString programFolder) : programFolder_(std::move(programFolder))
{
    chime_ = readWave(bellsynth::wave(0));
    feeder_.setInterval(kFeedMs);
    QObject::connect(&feeder_, &QTimer::timeout, &feeder_, [this] { feed(); });
    // The stream opens soon after the start and runs silent until it is corked: a stream
    // that starts together with its first sound makes the sound server rewind that sound.
    QTimer::singleShot(0, &feeder_, [this] {
        // Without a sound server Qt says so on standard error; at the start that is noise
        // (a play later still says it).
        quietUntilLater = qInstallMessageHandler(dropNoServer);
        Stream* stream = chime_ ? streamFor(chime_->format) : nullptr;
        qInstallMessageHandler(quietUntilLater);
        if (stream)
            feeder_.start();
    });
}

SoundPlayer::~SoundPlayer()
{
    feeder_.stop();
    for (auto& s : streams_)
        s->sink->stop();
}

bool SoundPlayer::sndPlaySound(const QString& name, unsigned)
{
    const QString file = soundFileFor(programFolder_, name);
    lastFile_ = file;
    std::optional<Wave> wave;
    if (!file.isEmpty()) {
        QFile f(file);
        if (f.open(QIODevice::ReadOnly))
            wave = readWave(f.readAll());
    }
    // A missing bell, and one that does not decode, give the default sound.
    playingIsDefault_ = !wave;
    if (!wave)
        wave = chime_;
    playing_ = std::make_shared<const Wave>(std::move(*wave));
    since_.start();

    Stream* target = streamFor(playing_->format);
    for (auto& s : streams_) {
        if (s.get() != target && s->sound) {
            s->sound.reset();
            s->quiet.start();
        }
    }
    if (!target)
        return true;
    if (target->corked) {
        target->sink->resume();
        target->corked = false;
    }
    target->sound = playing_;
    target->pos = 0;
    feed();
    feeder_.start();
    return true;
}

SoundPlayer::Stream* SoundPlayer::streamFor(const QAudioFormat& format)
{
    for (auto it = streams_.begin(); it != streams_.end(); ++it) {
        if ((*it)->format != format)
            continue;
        // A sound server that went away leaves the stream stopped: it is opened again.
        if ((*it)->sink->state() != QAudio::StoppedState &&
            (*it)->sink->error() != QAudio::FatalError)
            return it->get();
        streams_.erase(it);
        break;
    }
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return nullptr;
    auto s = std::make_unique<Stream>();
    s->format = format;
    s->sink = std::make_unique<QAudioSink>(device, format);
    s->sink->setBufferSize(format.bytesForDuration(kBufferUs));
    s->io = s->sink->start();
    if (!s->io || s->sink->error() != QAudio::NoError)
        return nullptr;
    s->quiet.start();
    streams_.push_back(std::move(s));
    return streams_.back().get();
}

void SoundPlayer::feed()
{
    bool running = false;
    for (auto& s : streams_) {
        if (s->corked)
            continue;
        const int frame = std::max(1, s->format.bytesPerFrame());
        qsizetype room = s->sink->bytesFree() / frame * frame;
        if (s->sound && room > 0) {
            const qsizetype n = std::min(room, s->sound->pcm.size() - s->pos);
            const qint64 written = s->io->write(s->sound->pcm.constData() + s->pos, n);
            if (written > 0) {
                s->pos += written;
                room -= written;
            }
            if (s->pos >= s->sound->pcm.size()) {
                s->sound.reset();
                s->quiet.start();
            }
        }
        if (!s->sound) {
            if (s->quiet.elapsed() > kCorkAfterMs) {
                s->sink->suspend();
                s->corked = true;
                continue;
            }
            // Silence between the sounds: the stream never runs dry, so the sound server
            // never has to catch up with it when the next sound comes.
            if (room > 0) {
                const char fill = s->format.sampleFormat() == QAudioFormat::UInt8 ? char(0x80) : 0;
                s->io->write(QByteArray(room, fill));
            }
        }
        running = true;
    }
    if (!running)
        feeder_.stop();
}

bool SoundPlayer::bellActive() const
{
    return playing_ && !playingIsDefault_ &&
           since_.elapsed() < playing_->format.durationForBytes(int(playing_->pcm.size())) / 1000;
}

bool SoundPlayer::defaultActive() const
{
    return playing_ && playingIsDefault_ &&
           since_.elapsed() < playing_->format.durationForBytes(int(playing_->pcm.size())) / 1000;
}

qsizetype SoundPlayer::streamsAlive() const
{
    return qsizetype(streams_.size());
}

} // namespace kiv
