// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

// The sounds the player plays: wave files read and bounded. Qt Core alone.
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

// Reads a RIFF/WAVE file of integer (8, 16, 24 or 32 bits) or 32-bit float samples; 24-bit
// samples come back as 32-bit. Nothing for anything else.
std::optional<Wave> readWave(const QByteArray& file);

// What a bell may cost: a file larger than this is not read, a sound longer than this is not
// played (a ring is cut off by the next one two seconds later anyway).
inline constexpr qint64 kMaxBellBytes = 32 * 1024 * 1024;
inline constexpr qint64 kMaxBellMs = 10 * 60 * 1000;

struct Bell {
    // Nothing when the file is missing, does not decode or is refused: the default plays.
    std::optional<Wave> wave;
    // Why a file that is there was refused (too large, too long), for the user; empty else.
    QString refused;
};

// The bell file PATH, read once and bounded: a file too large is never read.
Bell readBell(const QString& path);

} // namespace kiv
