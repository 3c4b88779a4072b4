// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The alarm scheduler hosted by the main window: its timers hand their ticks to the alarm
// driver and its hidden labels show the scheduler's state (Label1 clockText, Label2
// nextBellTaskId, Label3 nextBellTime, Label7 scanMark, Label8 alarmDay).
#include "mainwindow/kiv.h"

#include "alarm/driver.h"
#include "alarm/scheduler.h"

#include <QLocale>

namespace kiv
{

void KivWindow::LoadBellTime()
{
    app.fatalGuard([&] { host_.scheduler().LoadBellTime(); });
    showAlarmState();
}

void KivWindow::RefreshAlarms()
{
    host_.scheduler().load();
}

void KivWindow::showAlarmState()
{
    const alarm::Scheduler& scheduler = host_.scheduler();
    Label1->setText(scheduler.clockText());
    Label2->setText(scheduler.nextBellTaskId());
    Label3->setText(scheduler.nextBellTime());
    Label7->setText(scheduler.scanMark());
    // The date's text only when the day changes: this runs at every poll.
    const QDate day = scheduler.alarmDay();
    if (day != labelDay_ || Label8->text().isEmpty()) {
        labelDay_ = day;
        Label8->setText(day.isValid() ? QLocale::system().toString(day, QLocale::ShortFormat)
                                      : QString());
    }
}

void KivWindow::Timer1_Timer()
{
    host_.alarmDriver().poll();
}

void KivWindow::Timer2_Timer()
{
    host_.alarmDriver().dayCheck();
}

} // namespace kiv
