// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "support/fakes.h"

#include <memory>

namespace kiv
{
class KivWindow;
class BellWindow;
} // namespace kiv

namespace kiv::test
{

// A time as an ISO text ("2026-12-22T09:00:00") in local time, or a time in any zone.
struct At {
    At(const QString& iso) : time(QDateTime::fromString(iso, Qt::ISODate)) {}
    At(const QDateTime& t) : time(t) {}
    QDateTime time;
};

// What the program has rung so far: how many rings, and the task of the last one.
struct Rung {
    Rung(qsizetype count, const QString& id) : rings(count), taskId(id) {}
    qsizetype rings;
    QString taskId;
    bool operator==(const Rung&) const = default;
};
// How a failed comparison shows a Rung.
char* toString(const Rung& rung);

// The program over a fixture, its main window loaded at a set time, the real timers stopped:
// the tests run the handlers themselves.
class SchedulerDriver
{
public:
    // Over a fixture of its own, or over a test's.
    SchedulerDriver();
    explicit SchedulerDriver(Fixture& over);

    // A task with its bell on; day defaults to the clock's day.
    void alarm(const QString& id, const QString& time, const QString& day = {},
               const QString& snooze = QStringLiteral("0"));
    void alarm(const QString& id, const QString& desc, const QString& time, const QString& day,
               const QString& snooze);
    KivWindow* load(const At& at);
    // The main window the program has loaded by now, its timers stopped.
    KivWindow* attach();
    // The main window's poll and day check, run at a time.
    void poll(const At& at);
    void dayCheck(const At& at);
    // The machine asleep until `at` (no timer fires), or the clock set to it.
    void sleepUntil(const At& at);
    void jumpTo(const At& at) { fx.clock.jump(at.time); }
    // The reason the missed report gives for a task, empty when it is not in the report.
    QString toldWhy(const QString& id);
    QString snooze(const QString& id);
    QString nextBellTime() const;
    QString nextBellTaskId() const;
    // The task the program rang last.
    QString bellTaskId() const { return fx.app().ringingTaskId(); }
    qsizetype rings() const { return fx.sound.calls.size(); }
    Rung rung() const { return {rings(), bellTaskId()}; }
    // The poll run at a time; what has rung by then.
    Rung pollRung(const At& at);
    BellWindow* bell();
    // "Snooze" pressed in the bell window at a time.
    void pressSnooze(const At& at);

private:
    std::unique_ptr<Fixture> own_;

public:
    Fixture& fx;
    KivWindow* kiv = nullptr;
};

} // namespace kiv::test
