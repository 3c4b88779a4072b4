// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QVector>

// The program's own bell sounds, made by additive synthesis: every sound is a sum of
// inharmonic partials, each struck with a short attack and dying away exponentially.
namespace kiv::bellsynth
{

inline constexpr int kSampleRate = 44100;
inline constexpr int kBellCount = 4;

// Mono 16-bit samples of bell 1 to 4; 0 gives the short chime the program plays when a
// name finds no bell. Always the same samples for the same number; empty for other numbers.
QVector<qint16> samples(int bell);

// A complete RIFF/WAVE file (PCM, 16 bits, mono, kSampleRate) of the samples.
QByteArray waveFile(const QVector<qint16>& samples);

// waveFile(samples(bell)).
QByteArray wave(int bell);

} // namespace kiv::bellsynth
