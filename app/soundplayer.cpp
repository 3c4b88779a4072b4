// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/soundplayer.h"

#include "sound/protocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

namespace kiv
{

namespace
{
// Drives a child process over pipes: a command line goes out for each call, and answers come back
// in the same order, so the queue of call times in awaiting_ pairs them up. The child is started
// by the first call that needs it, and one timer bounds the wait for answers while another retires
// the child once its last sound has passed. A retired child moves from process_ to ending_, so a
// new call can start a fresh one while the old one finishes. The event loop drives all this,
// except in settle(), which blocks until the answers are in.
constexpr auto kCannot = "The bell could not be played: ";
} // namespace

QStringList soundPlayerPlaces()
{
    const QString dir = QCoreApplication::applicationDirPath();
    return {dir + QStringLiteral("/kivplay"), dir + QStringLiteral("/../lib/kiv/kivplay")};
}

SoundPlayer::SoundPlayer(QString programFolder, QStringList players)
    : programFolder_(std::move(programFolder)), players_(std::move(players))
{
    // Call times, keepUntil_ and playedAt_ are all milliseconds on this one clock, so it must run
    // before any call.
    clock_.start();
}

SoundPlayer::~SoundPlayer()
{
    for (QProcess* p : {process_, ending_}) {
        if (!p)
            continue;
        // Disconnected first, so that ended() neither reports this exit nor schedules a second
        // deletion.
        p->disconnect();
        p->closeWriteChannel();
        if (!p->waitForFinished(500)) {
            p->kill();
            p->waitForFinished(500);
        }
        delete p;
    }
    delete quiet_;
    delete answer_;
}

QProcess* SoundPlayer::player()
{
    if (process_)
        return process_;
    QString program;
    for (const QString& place : players_) {
        const QFileInfo info(place);
        if (info.isFile() && info.isExecutable()) {
            program = info.absoluteFilePath();
            break;
        }
    }
    if (program.isEmpty()) {
        tell(QString::fromLatin1(kCannot) + QStringLiteral("the sound player %1 is missing.")
                                                .arg(QDir::toNativeSeparators(players_.value(0))));
        return nullptr;
    }
    // Made once and reused by later players; whenever process_ is set, both timers exist, which
    // send() and ended() rely on.
    if (!quiet_) {
        quiet_ = new QTimer;
        quiet_->setSingleShot(true);
        QObject::connect(quiet_, &QTimer::timeout, [this] { quietOver(); });
        answer_ = new QTimer;
        answer_->setSingleShot(true);
        answer_->setInterval(kAnswerMs);
        QObject::connect(answer_, &QTimer::timeout, [this] { hung(); });
    }
    auto* p = new QProcess;
    p->setProgram(program);
    // Its complaints go where the program's go; its answers come to the program.
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(p, &QProcess::readyReadStandardOutput, p, [this, p] {
        if (p == process_)
            readAnswers();
    });
    QObject::connect(p, &QProcess::finished, p, [this, p](int code, QProcess::ExitStatus status) {
        ended(p, status == QProcess::CrashExit, code);
    });
    QObject::connect(p, &QProcess::errorOccurred, p, [this, p, program](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart)
            return;
        tell(QString::fromLatin1(kCannot) +
             QStringLiteral("the sound player %1 does not start (%2).")
                 .arg(QDir::toNativeSeparators(program), p->errorString()));
        // Emptied before ended(), which would otherwise add a second message about a player that
        // ended before it answered.
        awaiting_.clear();
        ended(p, false, 0);
    });
    process_ = p;
    ++started_;
    awaiting_.clear();
    // The old player's keep time must not hold the new one.
    keepUntil_ = 0;
    streams_ = 0;
    p->start(QIODevice::ReadWrite);
    return p;
}

void SoundPlayer::send(const QByteArray& line)
{
    QProcess* p = player();
    if (!p)
        return;
    // Only the first waiting call starts the limit; answered() restarts it while others wait. With
    // calls at 0 and 4000 and an answer at 4500, the second has until 9500.
    if (awaiting_.isEmpty())
        answer_->start();
    awaiting_ << clock_.elapsed();
    p->write(line);
}

bool SoundPlayer::sndPlaySound(const QString& name, unsigned flags)
{
    // Only ever played in the background: a call that would wait for the sound's end is
    // refused rather than hold up the program.
    if (flags != SND_ASYNC)
        return false;
    lastFile_ = soundFileFor(programFolder_, name);
    // Until the player answers, the call's sound counts as playing from now.
    playing_ = false;
    send(soundproto::line("play", lastFile_));
    return process_ && !noDevice_;
}

void SoundPlayer::prepare(const QString& name)
{
    send(soundproto::line("prepare", soundFileFor(programFolder_, name)));
}

void SoundPlayer::readAnswers()
{
    while (process_ && process_->canReadLine()) {
        const soundproto::Said said = soundproto::parse(process_->readLine());
        if (said.verb == "problem") {
            tell(said.text());
            continue;
        }
        if (said.verb != "played" && said.verb != "prepared")
            continue;
        // A "problem" line answers no call, so only "played" and "prepared" take a time off the
        // queue.
        const qint64 calledAt = awaiting_.isEmpty() ? clock_.elapsed() : awaiting_.takeFirst();
        const bool ok = said.number(0) != 0;
        noDevice_ = !ok;
        if (said.verb == "played") {
            playing_ = true;
            playingDefault_ = said.number(1) != 0;
            playingMs_ = said.number(2);
            playedAt_ = calledAt;
            streams_ = qsizetype(said.number(3));
            // Counted from the call, not from the answer: a 2000 ms bell called at 1000 and
            // answered at 1200 gives 4800 more, so the player is kept until 6000.
            answered(calledAt + playingMs_ + kQuietMs - clock_.elapsed());
        } else {
            streams_ = qsizetype(said.number(1));
            answered(calledAt + kPreparedMs - clock_.elapsed());
        }
    }
}

void SoundPlayer::answered(qint64 keepMs)
{
    if (awaiting_.isEmpty())
        answer_->stop();
    else
        answer_->start();
    keepUntil(keepMs);
}

void SoundPlayer::keepUntil(qint64 msFromNow)
{
    // The time only moves later: a stream prepared at 0 holds the player until 10000, and a 1 s
    // bell called at 2000, which needs 6000, does not shorten that.
    keepUntil_ = std::max(keepUntil_, clock_.elapsed() + std::max<qint64>(0, msFromNow));
    quiet_->start(int(keepUntil_ - clock_.elapsed()));
}

void SoundPlayer::quietOver()
{
    // No restart is needed here while calls wait: their answer sets the timer again, or hung()
    // ends the player.
    if (!process_ || !awaiting_.isEmpty())
        return;
    // A coarse timer may fire a little early; the rest is waited out.
    if (clock_.elapsed() < keepUntil_) {
        quiet_->start(int(keepUntil_ - clock_.elapsed()));
        return;
    }
    // Told to end by the end of its input; killed when it does not within a few seconds.
    if (ending_) {
        ending_->disconnect();
        ending_->kill();
        ending_->waitForFinished(100);
        ending_->deleteLater();
    }
    ending_ = process_;
    process_ = nullptr;
    streams_ = 0;
    ending_->closeWriteChannel();
    // With the process as context, the kill is dropped if the process is deleted first.
    QTimer::singleShot(kEndMs, ending_, [p = ending_] { p->kill(); });
}

void SoundPlayer::hung()
{
    if (!process_ || awaiting_.isEmpty())
        return;
    tell(QString::fromLatin1(kCannot) +
         QStringLiteral("the sound player did not answer within %1 s and was ended.")
             .arg(kAnswerMs / 1000));
    QProcess* p = process_;
    // Without this, the kill would reach ended() and be told as a crash too.
    p->disconnect();
    p->kill();
    p->waitForFinished(1000);
    p->deleteLater();
    process_ = nullptr;
    awaiting_.clear();
    streams_ = 0;
}

void SoundPlayer::ended(QProcess* p, bool crashed, int code)
{
    p->disconnect();
    p->deleteLater();
    // How a retired player ends is not told, since it may have been killed for taking too long.
    if (p == ending_) {
        ending_ = nullptr;
        return;
    }
    if (p != process_)
        return;
    process_ = nullptr;
    streams_ = 0;
    answer_->stop();
    quiet_->stop();
    // A player that ends by itself, answered or not, has failed: the next call starts another.
    if (crashed)
        tell(QString::fromLatin1(kCannot) + QStringLiteral("the sound player crashed."));
    else if (code != 0)
        tell(QString::fromLatin1(kCannot) +
             QStringLiteral("the sound player ended with status %1.").arg(code));
    else if (!awaiting_.isEmpty())
        tell(QString::fromLatin1(kCannot) +
             QStringLiteral("the sound player ended before it answered."));
    awaiting_.clear();
}

void SoundPlayer::tell(const QString& words)
{
    // Each cause once.
    if (words.isEmpty() || told_.contains(words))
        return;
    // Remembered even when no hook is set, so a hook set later does not hear of it.
    told_.insert(words);
    if (problem)
        problem(words);
}

void SoundPlayer::settle()
{
    QElapsedTimer waited;
    waited.start();
    while (process_ && !awaiting_.isEmpty() && waited.elapsed() < kAnswerMs) {
        // Lines already buffered are read without waiting. The wait itself can run ended() and
        // clear process_, which readAnswers() and the loop check again.
        if (!process_->canReadLine())
            process_->waitForReadyRead(50);
        readAnswers();
    }
}

bool SoundPlayer::bellActive()
{
    settle();
    return playing_ && !playingDefault_ && clock_.elapsed() - playedAt_ < playingMs_;
}

bool SoundPlayer::defaultActive()
{
    settle();
    return playing_ && playingDefault_ && clock_.elapsed() - playedAt_ < playingMs_;
}

qsizetype SoundPlayer::streamsAlive()
{
    settle();
    return process_ ? streams_ : 0;
}

qint64 SoundPlayer::playerPid() const
{
    return process_ ? process_->processId() : 0;
}

} // namespace kiv
