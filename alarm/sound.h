// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <functional>

namespace kiv
{

// The sound device, behind an interface so that tests hear what was played.
class Sound
{
public:
    // Play in the background: the call returns at once. The only flag, and every caller's.
    static constexpr unsigned SND_ASYNC = 1;
    virtual ~Sound() = default;
    // Starts a sound by bell name or wave file path and returns at once; a new call cuts off
    // a sound still playing; a name that finds no sound plays the default sound. True when the
    // sound is not known to fail; false when it is known that nothing is heard (no player or
    // sound device), and for flags other than SND_ASYNC (nothing is played then).
    virtual bool sndPlaySound(const QString& name, unsigned flags) = 0;
    // NAME may be played within seconds: what it takes to start at once is made ready now.
    virtual void prepare(const QString& name) { (void)name; }
    // Set by the program: the words for the user when a bell cannot be played as asked (no
    // sound device, the player missing, crashed or hung, a bell file refused), called once for
    // each cause, maybe after the call that met it.
    std::function<void(const QString& words)> problem;
};

// The sound file that a sound name plays: "Bell 1" to "Bell 4", or the program folder, "/"
// and "Bell 1.wav" to "Bell 4.wav", give that file of the program folder when it can be
// read; anything else gives an empty text, the built-in default sound. Only the four fixed
// file names are ever looked up.
QString soundFileFor(const QString& programFolder, const QString& name);

} // namespace kiv
