#pragma once

#include "support/fakes.h"

namespace kiv
{
class KivWindow;
class BellWindow;
} // namespace kiv

namespace kiv::test
{

// The program over a fixture, its main window loaded at a set time, the real timers stopped:
// the tests run the handlers themselves. Times are ISO texts ("2026-12-22T09:00:00").
class SchedulerDriver
{
public:
    // A task with its bell on; day defaults to the clock's day.
    void alarm(const QString& id, const QString& time, const QString& day = {},
               const QString& snooze = QStringLiteral("0"));
    void alarm(const QString& id, const QString& desc, const QString& time, const QString& day,
               const QString& snooze);
    KivWindow* load(const QString& at);
    // The main window's poll and day check, run at a time.
    void poll(const QString& at);
    void dayCheck(const QString& at);
    // The machine asleep until `at` (no timer fires), or the clock set to it.
    void sleepUntil(const QString& at);
    void jumpTo(const QString& at) { fx.clock.jump(at); }
    // The reason the missed report gives for a task, empty when it is not in the report.
    QString toldWhy(const QString& id);
    QString snooze(const QString& id);
    QString nextBellTime() const;
    QString nextBellTaskId() const;
    qsizetype rings() const { return fx.sound.calls.size(); }
    BellWindow* bell();
    // "Snooze" pressed in the bell window at a time.
    void pressSnooze(const QString& at);

    Fixture fx;
    KivWindow* kiv = nullptr;
};

} // namespace kiv::test
