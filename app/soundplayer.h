// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alarm/sound.h"

#include <QAudioFormat>
#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

class QAudioSink;
class QIODevice;

namespace kiv
{

// The samples of a wave file, in the format they are stored in.
struct Wave {
    QAudioFormat format;
    QByteArray pcm;
};

// Reads a RIFF/WAVE file of integer (8, 16, 24 or 32 bits) or 32-bit float samples; 24-bit
// samples come back as 32-bit. Nothing for anything else.
std::optional<Wave> readWave(const QByteArray& file);

// Plays the bells of the program folder with Qt Multimedia. Every call returns at once and
// cuts off a sound still playing. Without a sound device nothing is heard and nothing fails.
//
// Each sample format has one output stream that lives as long as the player, fed from a timer
// with the sound and, between sounds, with silence; after a few quiet seconds it is corked
// (paused), never closed. The bells' format has its stream from the start. Closing a PulseAudio
// stream and opening the next one (what QSoundEffect does at every play) lets a sink that runs at a
// long latency render ahead without any stream of ours, and the next stream then loses everything
// written after its first buffer: every ring after the first was cut to about 0.12 s.
class SoundPlayer : public Sound
{
public:
    explicit SoundPlayer(QString programFolder);
    ~SoundPlayer() override;
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    bool sndPlaySound(const QString& name, unsigned flags) override;

    // The file the last call asked for, empty for the default sound.
    const QString& lastFile() const { return lastFile_; }
    // Whether a bell file or the default sound is playing now (by its length since the call).
    bool bellActive() const;
    bool defaultActive() const;
    // Output streams open now, corked or not: one per sample format played so far.
    qsizetype streamsAlive() const;

private:
    struct Stream;
    void feed();
    Stream* streamFor(const QAudioFormat& format);

    QString programFolder_;
    QString lastFile_;
    std::optional<Wave> chime_;
    // The sound of the last call, and since when it plays.
    std::shared_ptr<const Wave> playing_;
    bool playingIsDefault_ = false;
    QElapsedTimer since_;
    std::vector<std::unique_ptr<Stream>> streams_;
    QTimer feeder_;
};

} // namespace kiv
