// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alarm/clock.h"
#include "alarm/moment.h"
#include "alarm/sound.h"
#include "alarm/wake.h"
#include "base/error.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <optional>

namespace kiv::alarm
{

class Scheduler;

// The bell's lead time: the wake-up a few seconds short of an alarm's minute, when the bell is
// made ready (the sound device takes a moment to open: the first ring must not wait for it).
class BellLead
{
public:
    // How long before an alarm's minute its bell is made ready.
    static constexpr int kPrepareSecs = 5;

    // The moment to wake at, for the scheduler's next moment; prepareNow is set when the bell
    // is to be made ready at once. Once the bell is ready the wake is the minute itself, never
    // the bell's moment again (a moment already past is not armed again and again).
    std::optional<QDateTime> plan(const std::optional<NextMoment>& next, const QDateTime& now,
                                  bool& prepareNow);
    // The wake-up came: true when it was the bell's (it is made ready now), false when it is
    // the scheduler's.
    bool fired(const QDateTime& now);

private:
    // The wait is a few seconds short of this alarm's minute: the bell is made ready then.
    std::optional<QDateTime> prepareFor_;
    // The alarm minute the bell was last made ready for.
    QDateTime prepared_;
};

// The main window's two timers while it is loaded: Timer1 polls, Timer2 checks the day.
struct MainTimers {
    QTimer* poll = nullptr;
    QTimer* dayCheck = nullptr;
    // Its load runs: the poll starts if the scheduler needs it.
    bool loading = false;
};

// What drives the scheduler: the 2 s poll and the 3 s day check while it needs them (an alarm
// rings), otherwise one wake-up at its next moment, a few seconds earlier for an alarm's
// minute to make the bell ready. The poll runs on the main window's Timer1 and Timer2 while it
// is loaded (they hand their ticks here) and on the driver's own timers while a task window has
// unloaded it. Without a wake-up (none given, or it cannot be armed) the poll runs all the time.
class Driver
{
public:
    static constexpr int kPollMs = 2000;
    static constexpr int kDayCheckMs = 3000;

    // bellName: the bell the alarms ring, made ready before their minute.
    Driver(Clock& clock, Sound& sound, std::function<QString()> bellName, Scheduler& scheduler,
           Wake* wake);
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // A scheduler's error in a tick or a wake-up (the program ends with its message); without
    // it the error goes on to the caller.
    std::function<void(const Error&)> failed;

    // After every call into the scheduler (its Hooks::changed): while it has a next moment,
    // no timer runs and the wake-up waits for it; otherwise the poll and the day check run.
    // main: the main window's timers, while it is loaded.
    void follow(const std::optional<MainTimers>& main);
    // The main window is unloaded: the driver's own timers poll from now on, when polled.
    void mainUnloaded() { follow(std::nullopt); }

    // A tick of the poll and of the day check (Timer1's and Timer2's, or the driver's own).
    void poll();
    void dayCheck();

    // Whether it sleeps until a wake-up rather than polling.
    bool sleeping() const { return waiting_; }
    // The driver's own timers (named "standbyPoll" and "standbyDayCheck").
    const QTimer& ownPoll() const { return ownPoll_; }
    const QTimer& ownDayCheck() const { return ownDayCheck_; }

private:
    void fired();
    template <class F> void guard(F&& body);

    Clock& clock_;
    Sound& sound_;
    std::function<QString()> bellName_;
    Scheduler& scheduler_;
    Wake* wake_;
    QTimer ownPoll_;
    QTimer ownDayCheck_;
    // The main window's timers while it is loaded.
    QPointer<QTimer> mainPoll_;
    QPointer<QTimer> mainDayCheck_;
    // The poll's timers were stopped for the wake-up.
    bool waiting_ = false;
    BellLead lead_;
};

} // namespace kiv::alarm
