// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alarm/sound.h"

#include <QElapsedTimer>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class QProcess;
class QTimer;

namespace kiv
{

// Where the sound player (kivplay) is looked for: beside the program (the build's and the
// portable program folder), then in the package's folder for it.
QStringList soundPlayerPlaces();

// Plays the bells of the program folder through the sound player, a process of its own
// (sound/kivplay.cpp) that it starts at the first call and ends (closing its input) a few quiet
// seconds after the last sound: the program never loads Qt Multimedia or the sound server's
// client, and once the bells have ended nothing of them is left in it. Every call returns at
// once and cuts off a sound still playing; the player reads each bell once. A player that is
// missing, cannot start, crashes or does not answer within a few seconds (it is killed then)
// leaves the bell silent, and so does a missing sound server: the problem hook tells each such
// cause once.
class SoundPlayer : public Sound
{
public:
    explicit SoundPlayer(QString programFolder, QStringList players = soundPlayerPlaces());
    ~SoundPlayer() override;
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    // True unless the bell is known not to be heard (no player, or the player's last answer
    // said there is no sound device); the player answers later.
    bool sndPlaySound(const QString& name, unsigned flags) override;
    void prepare(const QString& name) override;

    // The file the last call asked for, empty for the default sound.
    const QString& lastFile() const { return lastFile_; }

    // For tests and the benchmark, after the player has answered every call so far (waited
    // for): whether the last call's bell file or the default sound lasts until now (by its
    // length since the call), and the output streams open in the player.
    bool bellActive();
    bool defaultActive();
    qsizetype streamsAlive();
    // The player process running now (0: none), and whether it has ever been started.
    qint64 playerPid() const;
    bool playerStarted() const { return started_ > 0; }
    // How long the player is kept after the last sound ends, and a prepared stream for its
    // sound; how long it may take to answer; how long it may take to end once told.
    static constexpr int kQuietMs = 3000;
    static constexpr int kPreparedMs = 10'000;
    static constexpr int kAnswerMs = 5000;
    static constexpr int kEndMs = 3000;

private:
    QProcess* player();
    void send(const QByteArray& line);
    void readAnswers();
    void answered(qint64 keepMs);
    void ended(QProcess* process, bool crashed, int code);
    void keepUntil(qint64 msFromNow);
    void quietOver();
    void hung();
    void tell(const QString& words);
    void settle();

    QString programFolder_;
    QStringList players_;
    QString lastFile_;
    // The running player, and the one that was told to end and has not yet ended.
    QProcess* process_ = nullptr;
    QProcess* ending_ = nullptr;
    QTimer* quiet_ = nullptr;
    QTimer* answer_ = nullptr;
    // When each call still unanswered was made.
    QList<qint64> awaiting_;
    QElapsedTimer clock_;
    qint64 keepUntil_ = 0;
    // The last call's sound, as the player answered: default or not, its length, since when.
    bool playing_ = false;
    bool playingDefault_ = false;
    qint64 playingMs_ = 0;
    qint64 playedAt_ = 0;
    qsizetype streams_ = 0;
    bool noDevice_ = false;
    int started_ = 0;
    QSet<QString> told_;
};

} // namespace kiv
