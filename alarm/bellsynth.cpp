// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "alarm/bellsynth.h"

#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>
#include <vector>

namespace kiv::bellsynth
{

namespace
{

struct Partial {
    double ratio;  // frequency as a multiple of the strike's fundamental
    double amp;    // relative amplitude at the strike
    double decay;  // exponential decay rate, 1/s
    double beatHz; // a second, slightly sharper copy beats against it (warmth); 0 for none
};

struct Strike {
    double at;          // seconds from the start
    double fundamental; // Hz
    double gain;
};

struct Voice {
    double seconds;
    std::vector<Strike> strikes;
    std::vector<Partial> partials;
};

// The voices by bell number, in rows of partials (ratio, amp, decay, beatHz).
// clang-format off
const Voice kVoices[] = {
    // 0, the program's default: a short rising two-note chime, unlike any of the bells.
    {0.7, {{0.0, 880.0, 0.8}, {0.12, 1318.5, 1.0}},
     {{1.0, 1.00, 5.5, 0.0}, {2.0, 0.20, 9.0, 0.0}, {3.0, 0.08, 13.0, 0.0}}},
    // 1: the ratios of a tuned church bell: hum, prime, minor-third tierce, quint, nominal and
    // the upper partials, the lower ones ringing longest.
    {1.9, {{0.0, 392.0, 1.0}},
     {{0.5, 0.35, 1.3, 0.6}, {1.0, 0.55, 1.8, 0.9}, {1.19, 0.45, 2.2, 0.0}, {1.5, 0.22, 2.9, 0.0},
      {2.0, 0.80, 2.4, 1.3}, {2.51, 0.28, 3.6, 0.0}, {2.66, 0.18, 4.2, 0.0}, {3.01, 0.22, 5.0, 0.0},
      {4.1, 0.12, 7.5, 0.0}, {5.43, 0.07, 11.0, 0.0}}},
    // 2: a bright hand bell, nearly harmonic, quick to fade.
    {1.4, {{0.0, 784.0, 1.0}},
     {{1.0, 1.00, 2.3, 1.1}, {2.0, 0.30, 3.2, 0.0}, {3.0, 0.45, 3.8, 0.0}, {4.2, 0.22, 6.0, 0.0},
      {5.43, 0.14, 8.5, 0.0}, {6.8, 0.08, 13.0, 0.0}}},
    // 3: a tubular chime, the partials of a free bar (1, 2.76, 5.40, 8.93, 13.34).
    {1.8, {{0.0, 330.0, 1.0}},
     {{1.0, 0.45, 1.6, 0.0}, {2.756, 0.70, 1.9, 0.7}, {5.404, 0.45, 3.0, 0.0},
      {8.933, 0.22, 5.5, 0.0}, {13.34, 0.09, 9.0, 0.0}}},
    // 4: a door chime, two bars struck one after the other: E5, then C5.
    {1.9, {{0.0, 659.25, 1.0}, {0.55, 523.25, 0.9}},
     {{1.0, 1.00, 2.2, 0.0}, {2.0, 0.18, 4.0, 0.0}, {3.93, 0.10, 7.0, 0.0}, {6.9, 0.05, 14.0, 0.0}}},
};
// clang-format on
static_assert(std::size(kVoices) == kBellCount + 1);

const Voice* voice(int bell)
{
    return bell >= 0 && bell <= kBellCount ? &kVoices[bell] : nullptr;
}

// Appends a number in little-endian byte order.
template <class T> void appendLittle(QByteArray& out, T v)
{
    char b[sizeof(T)];
    qToLittleEndian(v, b);
    out.append(b, sizeof(T));
}

std::vector<double> render(const Voice& v)
{
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    constexpr double kAttack = 0.004; // a few milliseconds: no click at the strike
    constexpr double kRelease = 0.25; // fade to silence before the end
    const auto count = static_cast<std::size_t>(v.seconds * kSampleRate);
    std::vector<double> out(count, 0.0);
    for (const Strike& s : v.strikes) {
        const auto first = static_cast<std::size_t>(s.at * kSampleRate);
        for (const Partial& p : v.partials) {
            const double f = s.fundamental * p.ratio;
            if (f >= kSampleRate / 2.0)
                continue;
            for (std::size_t i = first; i < count; ++i) {
                const double t = static_cast<double>(i - first) / kSampleRate;
                double x = std::sin(kTwoPi * f * t);
                if (p.beatHz > 0.0)
                    x = 0.6 * x + 0.4 * std::sin(kTwoPi * (f + p.beatHz) * t);
                double env = s.gain * p.amp * std::exp(-p.decay * t);
                if (t < kAttack)
                    env *= std::sin(0.5 * std::numbers::pi * t / kAttack);
                out[i] += env * x;
            }
        }
    }
    const auto release = static_cast<std::size_t>(kRelease * kSampleRate);
    for (std::size_t i = count > release ? count - release : 0; i < count; ++i) {
        const double left = static_cast<double>(count - i) / static_cast<double>(release);
        out[i] *= 0.5 - 0.5 * std::cos(std::numbers::pi * left);
    }
    return out;
}

} // namespace

QVector<qint16> samples(int bell)
{
    const Voice* v = voice(bell);
    if (!v)
        return {};
    const std::vector<double> signal = render(*v);
    double peak = 0.0;
    for (double x : signal)
        peak = std::max(peak, std::abs(x));
    const double scale = peak > 0.0 ? 0.85 * 32767.0 / peak : 0.0;
    QVector<qint16> pcm;
    pcm.reserve(static_cast<qsizetype>(signal.size()));
    for (double x : signal)
        pcm.append(static_cast<qint16>(std::lround(x * scale)));
    return pcm;
}

QByteArray waveFile(const QVector<qint16>& pcm)
{
    const auto dataBytes = static_cast<quint32>(pcm.size() * 2);
    QByteArray out;
    out.reserve(44 + static_cast<qsizetype>(dataBytes));
    const auto u32 = [&out](quint32 v) { appendLittle(out, v); };
    const auto u16 = [&out](quint16 v) { appendLittle(out, v); };
    out.append("RIFF", 4);
    u32(36 + dataBytes);
    out.append("WAVE", 4);
    out.append("fmt ", 4);
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(kSampleRate);
    u32(kSampleRate * 2); // bytes per second
    u16(2);               // bytes per frame
    u16(16);              // bits per sample
    out.append("data", 4);
    u32(dataBytes);
    for (qint16 s : pcm)
        u16(static_cast<quint16>(s));
    return out;
}

QByteArray wave(int bell)
{
    return waveFile(samples(bell));
}

} // namespace kiv::bellsynth
