// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/soundplayer.h"

#include "alarm/bellsynth.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibrary>
#include <QtEndian>

namespace kiv
{

namespace
{

// Reads through a copy, so the address need not be aligned; the caller makes sure both bytes lie
// within the file.
quint16 le16(const char* p)
{
    return qFromLittleEndian<quint16>(p);
}

quint32 le32(const char* p)
{
    return qFromLittleEndian<quint32>(p);
}

} // namespace

// Walks the chunks first and judges the format afterwards, so "fmt " and "data" may come in either
// order; of repeated ones the last counts.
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
        // A chunk that claims more than the file holds is cut to what is there: with the body at
        // 44 in a file of 1044 bytes, a stated size of 5000 gives 1000.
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
        // Chunks start at even offsets: one at 12 with 5 bytes of body ends at 25, and the next
        // starts at 26. The stated size counts here, not the cut one, so an overlong chunk ends
        // the loop.
        at = body + size + (size & 1);
    }
    const bool intBits = code == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool floatBits = code == 3 && bits == 32;
    // Passing this also means that align is at least 1, which the remainder below needs as its
    // divisor.
    if (!haveData || !(intBits || floatBits) || channels < 1 || channels > 8 || rate < 1000 ||
        rate > 384000 || align != channels * bits / 8)
        return std::nullopt;
    // Only whole frames are kept: 1003 bytes of 16-bit stereo, 4 bytes a frame, become 1000.
    data.truncate(data.size() - data.size() % align);
    if (data.isEmpty())
        return std::nullopt;

    Wave w;
    w.rate = rate;
    w.channels = channels;
    if (floatBits) {
        w.format = Wave::Format::Float;
        w.pcm = data;
    } else if (bits == 8) {
        w.format = Wave::Format::UInt8;
        w.pcm = data;
    } else if (bits == 16) {
        w.format = Wave::Format::Int16;
        w.pcm = data;
    } else if (bits == 32) {
        w.format = Wave::Format::Int32;
        w.pcm = data;
    } else {
        // 24 bits: widened to 32, the low byte zero.
        w.format = Wave::Format::Int32;
        const qsizetype n = data.size() / 3;
        w.pcm.resize(n * 4);
        // The bytes 01 02 03 become 00 01 02 03. The sign stays in the top byte, so each value is
        // simply multiplied by 256.
        for (qsizetype i = 0; i < n; ++i) {
            w.pcm[4 * i] = 0;
            w.pcm[4 * i + 1] = data[3 * i];
            w.pcm[4 * i + 2] = data[3 * i + 1];
            w.pcm[4 * i + 3] = data[3 * i + 2];
        }
    }
    return w;
}

QStringList soundLibraryPlaces()
{
    const QString dir = QCoreApplication::applicationDirPath();
    return {dir + QStringLiteral("/kivsound.so"),
            dir + QStringLiteral("/../lib/kiv/sound/kivsound.so")};
}

SoundPlayer::SoundPlayer(QString programFolder, QStringList libraries)
    : programFolder_(std::move(programFolder)), libraries_(std::move(libraries))
{
}

SoundPlayer::~SoundPlayer() = default;

SoundOutput* SoundPlayer::output()
{
    if (tried_)
        return output_.get();
    // Set before the search, so that a failed one is not repeated at every sound; later calls then
    // get null at once.
    tried_ = true;
    for (const QString& path : libraries_) {
        // Never unloaded: Qt Multimedia keeps global state until the process ends.
        QLibrary library(path);
        // resolve loads the library itself and gives null when the file or the symbol is missing,
        // which moves the search on to the next place.
        const auto make = reinterpret_cast<MakeSoundOutput>(library.resolve(kMakeSoundOutput));
        if (make) {
            output_.reset(make());
            break;
        }
    }
    return output_.get();
}

bool SoundPlayer::sndPlaySound(const QString& name, unsigned flags)
{
    // Only ever played in the background: a call that would wait for the sound's end is
    // refused rather than hold up the program.
    if (flags != SND_ASYNC)
        return false;
    lastFile_ = soundFileFor(programFolder_, name);
    auto [wave, isDefault] = soundOf(name);
    playingIsDefault_ = isDefault;
    // The state is set before the output is asked for, so bellActive and defaultActive follow this
    // call even when nothing can be heard.
    playing_ = std::make_shared<const Wave>(std::move(wave));
    since_.start();
    SoundOutput* out = output();
    return out && out->play(playing_);
}

// Reads the bell file anew at each call, so a changed file counts from the next one, while the
// default sound is decoded once and handed out as a copy.
std::pair<Wave, bool> SoundPlayer::soundOf(const QString& name)
{
    const QString file = soundFileFor(programFolder_, name);
    std::optional<Wave> wave;
    if (!file.isEmpty()) {
        QFile f(file);
        if (f.open(QIODevice::ReadOnly))
            wave = readWave(f.readAll());
    }
    if (wave)
        return {std::move(*wave), false};
    // A missing bell, and one that does not decode, give the default sound.
    if (!chime_)
        chime_ = readWave(bellsynth::wave(0));
    return {*chime_, true};
}

void SoundPlayer::prepare(const QString& name)
{
    if (SoundOutput* out = output())
        out->prepare(soundOf(name).first);
}

bool SoundPlayer::bellActive() const
{
    // Goes by the clock, not the device: a sound of 2000 ms is active at 1999 ms and no longer at
    // 2000.
    return playing_ && !playingIsDefault_ && since_.elapsed() < playing_->durationMs();
}

bool SoundPlayer::defaultActive() const
{
    return playing_ && playingIsDefault_ && since_.elapsed() < playing_->durationMs();
}

qsizetype SoundPlayer::streamsAlive() const
{
    // Looks at output_ directly, since output() would load the library just to count.
    return output_ ? output_->streamsAlive() : 0;
}

} // namespace kiv
