// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <memory>

// What the program and its sound library share. The library (kivsound.so, Qt Multimedia and
// the sound server's client) is loaded at the first play, so that a start that plays nothing
// maps none of it; this header therefore needs Qt Core alone.

namespace kiv
{

// The samples of a sound, in the format they are stored in.
struct Wave {
    enum class Format { UInt8, Int16, Int32, Float };
    int rate = 0;
    int channels = 0;
    Format format = Format::Int16;
    QByteArray pcm;

    int bytesPerFrame() const
    {
        return channels * (format == Format::UInt8 ? 1 : format == Format::Int16 ? 2 : 4);
    }
    qint64 durationMs() const
    {
        const qint64 frame = bytesPerFrame();
        return frame > 0 && rate > 0 ? pcm.size() / frame * 1000 / rate : 0;
    }
    bool sameFormat(const Wave& other) const
    {
        return rate == other.rate && channels == other.channels && format == other.format;
    }
};

// The sound device. play() returns at once, cuts off a sound still playing and says whether
// the sound went to a device.
class SoundOutput
{
public:
    virtual ~SoundOutput() = default;
    virtual bool play(std::shared_ptr<const Wave> sound) = 0;
    // Opens (or keeps open) the stream that SOUND would play on, running silent.
    virtual void prepare(const Wave& sound) = 0;
    // Output streams open now, corked or not: one per sample format played so far.
    virtual qsizetype streamsAlive() const = 0;
};

// The library's one entry point, looked up by this name.
using MakeSoundOutput = SoundOutput* (*)();
inline constexpr char kMakeSoundOutput[] = "kivMakeSoundOutput";

} // namespace kiv
