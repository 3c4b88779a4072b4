// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alarm/sound.h"
#include "sound/output.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace kiv
{

// Reads a RIFF/WAVE file of integer (8, 16, 24 or 32 bits) or 32-bit float samples; 24-bit
// samples come back as 32-bit. Nothing for anything else.
std::optional<Wave> readWave(const QByteArray& file);

// Where the sound library is looked for: beside the program (the build's and the portable
// program folder), then in the package's library folder.
QStringList soundLibraryPlaces();

// Plays the bells of the program folder. Every call returns at once and cuts off a sound still
// playing. The sound library (the first place of LIBRARIES that loads) and the default chime
// are only made at the first call: most starts play nothing. Without the library or a sound
// device nothing is heard and the calls say so.
class SoundPlayer : public Sound
{
public:
    explicit SoundPlayer(QString programFolder, QStringList libraries = soundLibraryPlaces());
    ~SoundPlayer() override;
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    bool sndPlaySound(const QString& name, unsigned flags) override;
    void prepare(const QString& name) override;

    // The file the last call asked for, empty for the default sound.
    const QString& lastFile() const { return lastFile_; }
    // Whether the last call's bell file or the default sound lasts until now (by its length
    // since the call).
    bool bellActive() const;
    bool defaultActive() const;
    // Output streams open now, corked or not: one per sample format played so far.
    qsizetype streamsAlive() const;
    // Whether the sound library has been loaded.
    bool libraryLoaded() const { return output_ != nullptr; }

private:
    SoundOutput* output();
    // The sound NAME plays; whether it is the default.
    std::pair<Wave, bool> soundOf(const QString& name);

    QString programFolder_;
    QStringList libraries_;
    QString lastFile_;
    std::optional<Wave> chime_;
    // The sound of the last call, and since when it plays.
    std::shared_ptr<const Wave> playing_;
    bool playingIsDefault_ = false;
    QElapsedTimer since_;
    bool tried_ = false;
    std::unique_ptr<SoundOutput> output_;
};

} // namespace kiv
