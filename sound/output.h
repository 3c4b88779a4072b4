// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sound/wave.h"

#include <QtGlobal>
#include <memory>

// The sound device of the player process (kivplay): Qt Multimedia and the sound server's
// client live there only, never in the program, and go with the process.

namespace kiv
{

// The sound device. play() returns at once, cuts off a sound still playing and says whether
// the sound went to a device.
class SoundOutput
{
public:
    virtual ~SoundOutput() = default;
    virtual bool play(std::shared_ptr<const Wave> sound) = 0;
    // Opens (or keeps open) the stream that SOUND would play on, running silent; whether it is
    // open.
    virtual bool prepare(const Wave& sound) = 0;
    // Output streams open now: one per sample format played so far.
    virtual qsizetype streamsAlive() const = 0;
    // Ends every stream at once.
    virtual void close() = 0;
};

// Qt Multimedia's output (sound/qtoutput.cpp).
std::unique_ptr<SoundOutput> makeQtSoundOutput();

} // namespace kiv
