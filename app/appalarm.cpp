// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// An alarm's way through the program's windows: its ring, its snooze or its reminder again, a
// bell not heard, the missed alarms told.
#include "app/app.h"

#include "alarm/remindagain.h"
#include "app/notifier.h"
#include "app/x11.h"
#include "mainwindow/kiv.h"
#include "store/tasks.h"
#include "windows/bell.h"
#include "windows/missed.h"

#include <QApplication>
#include <QTimer>

namespace kiv
{

void App::ring(const QString& taskId)
{
    // A later ring of the same alarm: the same task, in the same minute, rings into the window
    // still open. An alarm moved to a later minute rings there as a first ring again.
    const QDateTime now = clock().now();
    const QDateTime minute(now.date(), QTime(now.time().hour(), now.time().minute()));
    const bool again = bellTaskId_ == taskId && ringMinute_ == minute && bell.isLoaded() &&
                       bell.widget() && bell.widget()->isVisible();
    bellTaskId_ = taskId;
    ringMinute_ = minute;
    // An open alarm window shows the task that rings, so the snooze marks what the user reads.
    if (bell.isLoaded()) {
        auto* window = bell.get<BellWindow>();
        if (window && window->shownTaskId() != bellTaskId_)
            window->loadDescription();
    }
    if (!again) {
        // The first ring: in front and active.
        bell.show();
        bringToFront(bell.widget());
    } else {
        // Later rings keep it above the program's own windows, but leave the focus where the
        // user has put it since.
        bell.widget()->raise();
    }
    // Where the window manager keeps it behind (a full-screen window, focus-stealing rules),
    // it is marked as wanting attention for the panels (_NET_WM_STATE_DEMANDS_ATTENTION on
    // X11); nothing happens when it is the active window.
    if (bell.widget()) {
        QApplication::alert(bell.widget());
        if (again)
            x11::setUrgencyHint(bell.widget());
    }
}

void App::snooze()
{
    scheduler_->snooze(bellTaskId_);
    if (services_.notifier)
        services_.notifier->withdraw(bellTaskId_);
    // Loading an unloaded main window leaves it hidden with its tray icon; its load loads
    // the alarms itself.
    if (!kiv.isLoaded()) {
        kiv.load();
        if (auto* main = kiv.get<KivWindow>())
            main->LoadBellTime();
    }
}

void App::remindAgain(alarm::RemindAgain choice)
{
    remindTaskAgain(bellTaskId_, choice);
}

void App::remindTaskAgain(const QString& taskId, alarm::RemindAgain choice)
{
    const alarm::RemindAt at = alarm::remindAgainAt(clock().now(), choice);
    // Refused by the database: nothing changed, the window stays (the caller reports it).
    store::tasks::remindAgain(db(), taskId, at.date, at.time);
    if (services_.notifier)
        services_.notifier->withdraw(taskId);
    // As an edit of a ringing task: the ring that is on ends, its mark leaves the moved row
    // alone, and the new minute rings.
    tasksWritten({taskId});
}

void App::notificationAction(const QString& taskId, const QString& key)
{
    const bool shown = bell.isLoaded() && bellTaskId_ == taskId;
    if (key == QLatin1String(kActionDone)) {
        // The alarm window's own "S n o o z e"; a notification of an alarm that window no
        // longer shows has nothing left to answer (its ringing is over and it was marked).
        if (auto* window = bell.get<BellWindow>(); window && shown)
            window->Command1_Click();
        else if (services_.notifier)
            services_.notifier->withdraw(taskId);
        return;
    }
    if (key != QLatin1String(kActionRemind10))
        return;
    userGuard([&] {
        remindTaskAgain(taskId, alarm::RemindAgain::In10Minutes);
        if (shown)
            bell.unload();
    });
}

QString App::writeProblem() const
{
    QStringList notes;
    for (const QString& note : {scheduler_->writeProblem(), soundProblem_})
        if (!note.isEmpty())
            notes << note;
    return notes.join(QLatin1Char('\n'));
}

void App::soundProblem(const QString& words)
{
    // The alarm window and its notification stay as they are; this is said beside them.
    if (services_.notifier) {
        services_.notifier->notify(QStringLiteral("Bell not heard"), words,
                                   QStringLiteral("sound"));
        return;
    }
    soundProblem_ = words;
    showMissed({});
}

QStringList App::missedLines() const
{
    QStringList lines;
    for (const alarm::MissedLine& line : scheduler_->missed())
        lines << line.text();
    return lines;
}

void App::clearMissed()
{
    scheduler_->clearMissed();
    soundProblem_.clear();
    missed.unload();
    // Read: its notification has nothing left to tell.
    if (services_.notifier)
        services_.notifier->withdraw(QString::fromLatin1(kMissedTag));
}

void App::showMissed(const QList<alarm::MissedLine>& added)
{
    // One notification for the lines not yet read, replaced as they gather.
    if (services_.notifier && !added.isEmpty())
        services_.notifier->notify(QString::fromLatin1(kMissedTitle),
                                   missedNotificationBody(scheduler_->missed()),
                                   QString::fromLatin1(kMissedTag));
    if (scheduler_->missed().isEmpty() && writeProblem().isEmpty()) {
        missed.unload();
        return;
    }
    // Shown once the handler that found them has ended, so that it comes up in front of the
    // window that is being loaded.
    QTimer::singleShot(0, deferred_.get(), [this] {
        if (scheduler_->missed().isEmpty() && writeProblem().isEmpty())
            return;
        if (auto* window = missed.get<MissedWindow>(); window && missed.isLoaded())
            window->showLines();
        // In front, flagged for attention, but never taking the keyboard by itself.
        if (!missed.widget() || !missed.widget()->isVisible())
            missed.show();
        if (QWidget* window = missed.widget()) {
            window->raise();
            QApplication::alert(window);
        }
    });
}

} // namespace kiv
