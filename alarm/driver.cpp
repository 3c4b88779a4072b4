// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "alarm/driver.h"

#include "alarm/scheduler.h"

namespace kiv::alarm
{

std::optional<QDateTime> BellLead::plan(const std::optional<NextMoment>& next, const QDateTime& now,
                                        bool& prepareNow)
{
    prepareNow = false;
    prepareFor_.reset();
    if (!next)
        return std::nullopt;
    const QDateTime& wake = next->at;
    // Made ready already: the wake-up is the minute itself (a moment already past is never
    // armed again for the bell).
    // The first ring must not wait for the sound device.
    if (next->kind != NextMoment::Kind::AlarmMinute || prepared_ == wake)
        return wake;
    if (wake.addSecs(-kPrepareSecs) > now) {
        prepareFor_ = wake;
        return wake.addSecs(-kPrepareSecs);
    }
    // Already that close (a start, a write, a clock change): made ready at once.
    prepared_ = wake;
    prepareNow = true;
    return wake;
}

bool BellLead::fired(const QDateTime& now)
{
    if (!prepareFor_ || now >= *prepareFor_)
        return false;
    prepared_ = *prepareFor_;
    return true;
}

Driver::Driver(Clock& clock, Sound& sound, std::function<QString()> bellName, Scheduler& scheduler,
               Wake* wake)
    : clock_(clock), sound_(sound), bellName_(std::move(bellName)), scheduler_(scheduler),
      wake_(wake)
{
    ownPoll_.setObjectName(QStringLiteral("standbyPoll"));
    ownPoll_.setInterval(kPollMs);
    ownDayCheck_.setObjectName(QStringLiteral("standbyDayCheck"));
    ownDayCheck_.setInterval(kDayCheckMs);
    // The main window's own timers take over again once it is loaded.
    QObject::connect(&ownPoll_, &QTimer::timeout, &ownPoll_, [this] {
        if (mainPoll_)
            ownPoll_.stop();
        else
            poll();
    });
    QObject::connect(&ownDayCheck_, &QTimer::timeout, &ownDayCheck_, [this] {
        if (mainDayCheck_)
            ownDayCheck_.stop();
        else
            dayCheck();
    });
    if (wake_)
        wake_->fired = [this] { fired(); };
}

Driver::~Driver()
{
    if (wake_)
        wake_->fired = nullptr;
}

template <class F> void Driver::guard(F&& body)
{
    try {
        body();
    } catch (const Error& error) {
        if (!failed)
            throw;
        failed(error);
    }
}

void Driver::follow(const std::optional<MainTimers>& main)
{
    mainPoll_ = main ? main->poll : nullptr;
    mainDayCheck_ = main ? main->dayCheck : nullptr;
    const bool onMain = mainPoll_ && mainDayCheck_;
    QTimer* poll = onMain ? mainPoll_.data() : &ownPoll_;
    QTimer* dayCheck = onMain ? mainDayCheck_.data() : &ownDayCheck_;
    if (onMain) {
        ownPoll_.stop();
        ownDayCheck_.stop();
    }
    bool prepareNow = false;
    const std::optional<QDateTime> wake =
        lead_.plan(scheduler_.nextMoment(), clock_.now(), prepareNow);
    if (prepareNow)
        sound_.prepare(bellName_());
    if (wake && wake_ && wake_->arm(*wake)) {
        poll->stop();
        dayCheck->stop();
        waiting_ = true;
        return;
    }
    if (wake_)
        wake_->disarm();
    // The timers start with a load, an unload of the main window and the end of a wait; in
    // between they run (or were stopped) as they are.
    const bool start = waiting_ || !onMain || main->loading;
    waiting_ = false;
    if (!start)
        return;
    if (!poll->isActive())
        poll->start();
    if (!dayCheck->isActive())
        dayCheck->start();
}

void Driver::fired()
{
    if (lead_.fired(clock_.now())) {
        // The sound device takes a moment to open: the first ring must not wait for it.
        sound_.prepare(bellName_());
        std::optional<MainTimers> main;
        if (mainPoll_ && mainDayCheck_)
            main = MainTimers{mainPoll_, mainDayCheck_, false};
        follow(main);
        return;
    }
    poll();
    dayCheck();
}

void Driver::poll()
{
    guard([this] { scheduler_.poll(); });
}

void Driver::dayCheck()
{
    guard([this] { scheduler_.dayCheck(); });
}

} // namespace kiv::alarm
