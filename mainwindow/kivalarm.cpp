// The alarm scheduler hosted by the main window. Its state lives in the hidden labels:
// Label1 clockText, Label2 nextBellTaskId, Label3 nextBellTime, Label7 scanMark,
// Label8 alarmDay (with alarmDay_ the date it shows).
#include "mainwindow/kiv.h"

#include "alarm/schedule.h"
#include "app/app.h"
#include "store/tasks.h"
#include "windows/bell.h"

#include <QLocale>

namespace kiv
{

namespace
{
const QString kStop = QStringLiteral("Stop");
}

void KivWindow::LoadNextAlarm()
{
    const QDate today = app.clock().now().date();
    Label3->setText(
        store::boundText(store::tasks::earliestPendingTime(app.db(), today), QStringLiteral("tt")));
    Label2->setText(store::boundText(store::tasks::taskAtTime(app.db(), today, Label3->text()),
                                     QStringLiteral("t_id")));
}

void KivWindow::LoadBellTime()
{
    LoadNextAlarm();
    SkipPastAlarm();
}

void KivWindow::SkipPastAlarm()
{
    if (Label3->text().isEmpty())
        return;
    // A time that does not read counts as past, so it can neither stop the scan nor hold
    // back the alarms after it.
    if (schedule::isPast(Label3->text(), app.clock().now().time()))
        store::tasks::markDone(app.db(), Label2->text());
    else
        Label7->setText(kStop);
}

void KivWindow::ScanAlarms()
{
    while (!Label3->text().isEmpty() && Label7->text() != kStop)
        LoadBellTime();
}

void KivWindow::RefreshAlarms()
{
    // A fresh scan each time: at a day change every past alarm of the new day is skipped.
    Label7->clear();
    LoadBellTime();
    ScanAlarms();
}

void KivWindow::CatchUpStaleAlarm()
{
    // The loaded alarm's minute is over (it rang without a snooze, or no poll fell in it),
    // or its time does not read: mark it done and load on until an alarm of this minute or
    // later, or none. An alarm of the current minute is left for the comparison.
    const QString clock = Label1->text();
    while (schedule::isStale(Label3->text(), clock)) {
        store::tasks::markDone(app.db(), Label2->text());
        LoadNextAlarm();
    }
}

void KivWindow::Ring()
{
    PlayBell();
    app.bellTaskId = Label2->text();
    // An open alarm window shows the task that rings, so the snooze marks what the user reads.
    if (app.bell.isLoaded()) {
        auto* bell = app.bell.get<BellWindow>();
        if (bell && bell->shownTaskId() != app.bellTaskId)
            bell->LoadDescription();
    }
    app.bell.show();
}

void KivWindow::Timer1_Timer()
{
    app.fatalGuard([&] {
        Label1->setText(schedule::clockText(app.clock().now().time()));
        CatchUpStaleAlarm();
        if (Label1->text() == Label3->text())
            Ring();
    });
}

void KivWindow::Timer2_Timer()
{
    app.fatalGuard([&] {
        const QDate today = app.clock().now().date();
        // The date itself is kept beside its short text, which may carry a two-digit year.
        if (alarmDay_ < today) {
            RefreshAlarms();
            alarmDay_ = today;
            Label8->setText(QLocale::system().toString(today, QLocale::ShortFormat));
        }
    });
}

} // namespace kiv
