// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alarm/clock.h"
#include "alarm/sound.h"
#include "alarm/wake.h"

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <optional>

// Fakes of the core's services and a program folder, for the tests that need no window.
namespace kiv::test
{

// A clock the test sets and moves. set() and advance() are time passing (the monotonic and
// boot-time clocks move with it); jump() is the clock being changed, suspend() a sleep.
class FakeClock : public Clock
{
public:
    QDateTime now() const override { return now_; }
    qint64 monotonicMs() const override { return monotonic_; }
    qint64 boottimeMs() const override { return boottime_; }
    void set(const QDateTime& now)
    {
        pass(now_.msecsTo(now));
        now_ = now;
    }
    void set(const QString& isoDateTime) { set(QDateTime::fromString(isoDateTime, Qt::ISODate)); }
    void advance(int seconds) { set(now_.addSecs(seconds)); }
    // The clock set to another time; no time passes.
    void jump(const QDateTime& now) { now_ = now; }
    void jump(const QString& isoDateTime) { jump(QDateTime::fromString(isoDateTime, Qt::ISODate)); }
    // Asleep for some seconds: the monotonic clock stands still.
    void suspend(int seconds)
    {
        now_ = now_.addSecs(seconds);
        boottime_ += qint64(seconds) * 1000;
    }

private:
    void pass(qint64 ms)
    {
        // Time set back is a clock change, not time passing.
        if (ms > 0) {
            monotonic_ += ms;
            boottime_ += ms;
        }
    }
    QDateTime now_ = QDateTime(QDate(2026, 12, 22), QTime(8, 0, 0));
    qint64 monotonic_ = 1000000;
    qint64 boottime_ = 1000000;
};

// Records every sound call.
class FakeSound : public Sound
{
public:
    struct Call {
        QString name;
        unsigned flags;
    };
    bool sndPlaySound(const QString& name, unsigned flags) override
    {
        calls << Call{name, flags};
        return true;
    }
    void prepare(const QString& name) override { prepared << name; }
    QStringList names() const;
    QList<Call> calls;
    // The names made ready, one per call.
    QStringList prepared;
};

// The wake-up at the scheduler's next moment: the test sees what is armed and fires it.
class FakeWake : public Wake
{
public:
    bool arm(const QDateTime& moment) override
    {
        ++arms;
        // A wake-up that cannot be kept (no real-time timer): the caller polls.
        if (!keeps)
            return false;
        armed = moment;
        return true;
    }
    void disarm() override { armed.reset(); }
    // The moment came (or the clock was set, or the computer woke): fired once, disarmed.
    void fire()
    {
        armed.reset();
        if (fired)
            fired();
    }
    std::optional<QDateTime> armed;
    // Every call of arm, kept or not.
    int arms = 0;
    bool keeps = true;
};

// A program folder in a temporary directory, with a task database made in code.
class TaskFolder
{
public:
    // Creates kiv.mdb (both tables, three grades) and bell.txt holding "Bell 1".
    TaskFolder();

    QString folder() const { return dir_.path(); }
    QString databasePath() const;
    QString bellFilePath() const;

    // Runs SQL directly on kiv.mdb, outside the program (values bound in order).
    void exec(const QString& sql, const QVariantList& values = {});
    // Rows of a query as text (Null as "<null>"), columns joined by "|".
    QStringList rows(const QString& sql, const QVariantList& values = {});
    QString value(const QString& sql, const QVariantList& values = {});
    void addTask(const QString& id, const QString& desc,
                 const QString& grade = QStringLiteral("Normal"),
                 const QString& alarm = QStringLiteral("No"), const QVariant& date = {},
                 const QVariant& time = {}, const QString& snooze = QStringLiteral("0"));
    // Every task in id order, as "id|desc|grade|alarm|date|time|snooze"; one task as
    // "desc|grade|alarm|date|time|snooze" (no row when there is no such task).
    QStringList tasks();
    QStringList task(const QString& id);
    // Writes 64 bytes over the grade table's root page, which the start, the list and the
    // alarms read nothing of; false when the page was not found or not written.
    bool damageGradePage();

private:
    QTemporaryDir dir_;
};

} // namespace kiv::test
