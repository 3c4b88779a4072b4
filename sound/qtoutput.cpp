// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The player's sound output: plays the program's sounds with Qt Multimedia.
//
// Each sample format has one output stream that lives as long as the player process, fed from a
// timer with the sound and, between sounds, with silence. The program ends the player a few
// quiet seconds after the last sound, and with it the stream, the sound server's connection and
// Qt Multimedia's threads. A sink that renders far ahead takes a
// new stream's first buffer and then nothing more for up to a second, so the stream is opened
// when a sound is expected (prepare), not with the sound. Closing a PulseAudio stream and opening
// the next one (what QSoundEffect does at every play) lets a sink that runs at a long latency
// render ahead without any stream of ours, and the next stream then loses everything written
// after its first buffer: every ring after the first was cut to about 0.12 s.
#include "sound/output.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QTimer>
#include <cstdio>
#include <vector>

namespace kiv
{

namespace
{

// What a stream holds ahead: the longest a new sound waits behind the one it cuts off, and
// the longest the program may stall before a ring breaks up.
constexpr qint64 kBufferUs = 200'000;
constexpr int kFeedMs = 20;
// Quiet this long after its last sound, a stream is corked: a minute of rings (one every 2 s)
// keeps it running, and soon after it the program wakes for nothing.
constexpr qint64 kCorkAfterMs = 2500;
// A prepared stream runs this long for its sound to come.
constexpr qint64 kPreparedMs = 10'000;
// A new stream starts with this much silence: the sound server, taking the stream into a sink
// that renders far ahead, rewinds it, and what it rendered first would be heard twice.
constexpr qint64 kLeadUs = 100'000;

// Qt's sample formats in the order of Wave::Format.
constexpr QAudioFormat::SampleFormat kSampleFormats[] = {QAudioFormat::UInt8, QAudioFormat::Int16,
                                                         QAudioFormat::Int32, QAudioFormat::Float};
static_assert(static_cast<int>(Wave::Format::Float) == 3);

QAudioFormat formatOf(const Wave& w)
{
    QAudioFormat f;
    f.setSampleRate(w.rate);
    f.setChannelCount(w.channels);
    f.setSampleFormat(kSampleFormats[static_cast<int>(w.format)]);
    return f;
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

class QtSoundOutput : public SoundOutput
{
public:
    QtSoundOutput()
    {
        feeder_.setInterval(kFeedMs);
        feeder_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&feeder_, &QTimer::timeout, &feeder_, [this] { feed(); });
    }

    ~QtSoundOutput() override { close(); }

    void close() override
    {
        feeder_.stop();
        for (auto& s : streams_)
            s->sink->stop();
        streams_.clear();
    }

    bool play(std::shared_ptr<const Wave> sound) override
    {
        Stream* target = sound ? streamFor(*sound) : nullptr;
        for (auto& s : streams_) {
            if (s.get() != target && s->sound) {
                s->sound.reset();
                s->quiet.start();
            }
        }
        if (!target)
            return false;
        if (target->corked) {
            target->sink->resume();
            target->corked = false;
            target->lead = target->format.bytesForDuration(kLeadUs);
        }
        target->sound = std::move(sound);
        target->pos = 0;
        feed();
        feeder_.start();
        return true;
    }

    bool prepare(const Wave& sound) override
    {
        Stream* s = streamFor(sound);
        if (!s)
            return false;
        if (s->corked) {
            s->sink->resume();
            s->corked = false;
        }
        // Running silent until the sound comes: a sink that renders far ahead takes a new
        // stream's first buffer and then nothing for up to a second.
        if (!s->sound)
            s->quiet.start();
        s->keepUntil.start();
        feed();
        feeder_.start();
        return true;
    }

    qsizetype streamsAlive() const override { return qsizetype(streams_.size()); }

private:
    struct Stream {
        QAudioFormat format;
        std::unique_ptr<QAudioSink> sink;
        QIODevice* io = nullptr;
        std::shared_ptr<const Wave> sound;
        qsizetype pos = 0;
        // Silence still to be written before the sound.
        qsizetype lead = 0;
        // Since the last byte of a sound was written (or the sound was cut off).
        QElapsedTimer quiet;
        bool corked = false;
        // Since it was last prepared: kept running a while for the sound to come.
        QElapsedTimer keepUntil;
    };

    Stream* streamFor(const Wave& wave)
    {
        const QAudioFormat format = formatOf(wave);
        for (auto it = streams_.begin(); it != streams_.end(); ++it) {
            if ((*it)->format != format)
                continue;
            // A sound server that went away leaves the stream stopped: it is opened again.
            if ((*it)->sink->state() != QAudio::StoppedState &&
                (*it)->sink->error() != QAudio::FatalError)
                return it->get();
            // A sink's destructor runs an event loop of its own (where the feeder may tick):
            // it goes once this call has returned.
            (*it)->sink.release()->deleteLater();
            streams_.erase(it);
            break;
        }
        // Without a sound server Qt says so on standard error the first time it looks; the
        // player tells the program instead (a failed play), which tells the user once.
        const bool first = !looked_;
        looked_ = true;
        if (first)
            quietUntilLater = qInstallMessageHandler(dropNoServer);
        auto s = open(format);
        if (first) {
            qInstallMessageHandler(quietUntilLater);
            quietUntilLater = nullptr;
        }
        if (!s)
            return nullptr;
        streams_.push_back(std::move(s));
        return streams_.back().get();
    }

    static std::unique_ptr<Stream> open(const QAudioFormat& format)
    {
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
        s->lead = format.bytesForDuration(kLeadUs);
        s->quiet.start();
        return s;
    }

    static void writeSilence(Stream& s, qsizetype bytes)
    {
        const char fill = s.format.sampleFormat() == QAudioFormat::UInt8 ? char(0x80) : 0;
        s.io->write(QByteArray(bytes, fill));
    }

    void feed()
    {
        bool running = false;
        for (auto& s : streams_) {
            if (s->corked)
                continue;
            const int frame = std::max(1, s->format.bytesPerFrame());
            qsizetype room = s->sink->bytesFree() / frame * frame;
            if (s->lead > 0 && room > 0) {
                const qsizetype n = std::min(room, s->lead / frame * frame);
                writeSilence(*s, n);
                s->lead -= n;
                room -= n;
                if (s->lead < frame)
                    s->lead = 0;
            }
            if (s->sound && s->lead == 0 && room > 0) {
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
                const bool kept = s->keepUntil.isValid() && s->keepUntil.elapsed() < kPreparedMs;
                if (!kept && s->quiet.elapsed() > kCorkAfterMs) {
                    s->sink->suspend();
                    s->corked = true;
                    continue;
                }
                // Silence between the sounds: the stream never runs dry, so the sound server
                // never has to catch up with it when the next sound comes.
                if (room > 0)
                    writeSilence(*s, room);
            }
            running = true;
        }
        if (!running)
            feeder_.stop();
    }

    std::vector<std::unique_ptr<Stream>> streams_;
    QTimer feeder_;
    bool looked_ = false;
};

} // namespace

} // namespace kiv

std::unique_ptr<kiv::SoundOutput> kiv::makeQtSoundOutput()
{
    return std::make_unique<QtSoundOutput>();
}
