// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/schedulerdriver.h"

#include "alarm/scheduler.h"
#include "mainwindow/kiv.h"
#include "support/drive.h"
#include "windows/bell.h"

#include <QTest>

namespace kiv::test
{

// Drives the main window's alarm scheduler by hand in tests: the simulated clock is set first,
// then a timer handler is called directly or a button clicked, and the outcome is read from the
// window, the scheduler or the database. load() or attach() has to fill kiv before any poll, day
// check or label is asked for.
char* toString(const Rung& rung)
{
    // QTest allocates this text and frees it after printing a failed comparison.
    return QTest::toString(
        QStringLiteral("%1 rings, the last for task \"%2\"").arg(rung.rings).arg(rung.taskId));
}

// Members are initialised in the order of their declaration, so own_ has to be declared before fx.
SchedulerDriver::SchedulerDriver() : own_(std::make_unique<Fixture>()), fx(*own_) {}

SchedulerDriver::SchedulerDriver(Fixture& over) : fx(over) {}

void SchedulerDriver::alarm(const QString& id, const QString& time, const QString& day,
                            const QString& snooze)
{
    alarm(id, QStringLiteral("Task ") + id, time, day, snooze);
}

// An empty day means the simulated today, so the clock has to be right before the call.
void SchedulerDriver::alarm(const QString& id, const QString& desc, const QString& time,
                            const QString& day, const QString& snooze)
{
    fx.addTask(id, desc, QStringLiteral("Normal"), QStringLiteral("Yes"),
               day.isEmpty() ? fx.clock.now().date().toString(Qt::ISODate) : day, time, snooze);
}

KivWindow* SchedulerDriver::load(const At& at)
{
    fx.clock.set(at.time);
    kiv = loadMain(fx);
    return kiv;
}

// Takes over a window that is already open and stops its timers, so that only explicit calls poll.
// Returns null if there is none.
KivWindow* SchedulerDriver::attach()
{
    kiv = fx.app().form(u"kiv")->get<KivWindow>();
    if (kiv) {
        kiv->Timer1->stop();
        kiv->Timer2->stop();
    }
    return kiv;
}

void SchedulerDriver::poll(const At& at)
{
    fx.clock.set(at.time);
    kiv->Timer1_Timer();
}

Rung SchedulerDriver::pollRung(const At& at)
{
    poll(at);
    return rung();
}

void SchedulerDriver::dayCheck(const At& at)
{
    fx.clock.set(at.time);
    kiv->Timer2_Timer();
}

void SchedulerDriver::sleepUntil(const At& at)
{
    fx.clock.suspend(int(fx.clock.now().secsTo(at.time)));
}

// The first missed line naming the task decides; an empty result means it was not told.
QString SchedulerDriver::toldWhy(const QString& id)
{
    for (const alarm::MissedLine& line : fx.app().scheduler().missed()) {
        if (line.taskIds.contains(id))
            return alarm::reasonText(line.reason);
    }
    return {};
}

QString SchedulerDriver::snooze(const QString& id)
{
    return fx.value(QStringLiteral("select t_snooze from kiv_master where t_id = ?"), {id});
}

QString SchedulerDriver::nextBellTime() const
{
    return kiv->Label3->text();
}

QString SchedulerDriver::nextBellTaskId() const
{
    return kiv->Label2->text();
}

BellWindow* SchedulerDriver::bell()
{
    return fx.app().form(u"bell")->get<BellWindow>();
}

void SchedulerDriver::pressSnooze(const At& at)
{
    fx.clock.set(at.time);
    // On failure this leaves only pressSnooze(), and the calling test goes on.
    QVERIFY(bell());
    bell()->Command1->click();
    flushDeletes();
}

} // namespace kiv::test
