// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/app.h"

#include "alarm/bellfile.h"
#include "alarm/expanderlibrary.h"
#include "app/filewatch.h"
#include "app/notifier.h"
#include "app/syncwatch.h"
#include "app/x11.h"
#include "mainwindow/kiv.h"
#include "store/tasks.h"
#include "windows/bell.h"
#include "windows/bellsetup.h"
#include "windows/kiv1.h"
#include "windows/missed.h"
#include "windows/newtask.h"

#include <QApplication>
#include <QDir>
#include <QThreadPool>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace kiv
{

void limitPaintThreads()
{
    QThreadPool::globalInstance()->setMaxThreadCount(2);
}

App::App(QString programFolder, Services services)
    // Each window sees the program only through the host of its kind.
    : kiv(*this, [this]() -> FormWidget* { return new KivWindow(*this, *this); }),
      newtask(*this, [this]() -> FormWidget* { return new NewTaskWindow(*this, *this); }),
      kiv1(*this, [this]() -> FormWidget* { return new Kiv1Window(*this, *this); }),
      bell(*this, [this]() -> FormWidget* { return new BellWindow(*this, *this); }),
      bellsetup(*this, [this]() -> FormWidget* { return new BellSetupWindow(*this, *this); }),
      missed(*this, [this]() -> FormWidget* { return new MissedWindow(*this, *this); }),
      programFolder_(std::move(programFolder)), services_(std::move(services)),
      damageCheck_(std::make_shared<store::DamageCheck>(databasePath()))
{
    scheduler_ = std::make_unique<alarm::Scheduler>(
        clock(), sound(), [this]() -> store::Connection& { return db(); },
        [this] { return bellName_; }, QDir(programFolder_).filePath(QStringLiteral("kiv.state")),
        QStringLiteral("kiv.mdb in %1").arg(QDir::toNativeSeparators(programFolder_)));
    scheduler_->hooks.ring = [this](const QString& taskId) { ring(taskId); };
    scheduler_->hooks.rang = [this](const QString& taskId, const QString& time,
                                    const QString& description) {
        if (!services_.notifier)
            return;
        // Where the server can, the alarm window's two answers are offered on it too.
        services_.notifier->notify(
            QStringLiteral("Alarm %1").arg(time), description, taskId, Notifier::Urgency::Critical,
            {{QString::fromLatin1(kActionRemind10), QStringLiteral("In 10 minutes")},
             {QString::fromLatin1(kActionDone), QStringLiteral("Done")}});
        // Once its minute has rung out, an alarm whose window is closed has nothing left
        // for the notification to tell.
        const int toNextMinute = (60 - clock().now().time().second()) * 1000 + 500;
        QTimer::singleShot(toNextMinute, deferred_.get(), [this, taskId] {
            if (!bell.isLoaded())
                services_.notifier->withdraw(taskId);
        });
    };
    if (services_.notifier)
        services_.notifier->actionInvoked = [this](const QString& tag, const QString& key) {
            notificationAction(tag, key);
        };
    scheduler_->hooks.missedChanged = [this](const QList<alarm::MissedLine>& added) {
        showMissed(added);
    };
    // A tray that comes or goes while the program runs: the main window follows it.
    if (services_.tray)
        services_.tray->onAvailabilityChanged = [this] {
            if (auto* main = kiv.get<KivWindow>(); main && kiv.isLoaded())
                main->trayAvailabilityChanged();
        };
    driver_ = std::make_unique<alarm::Driver>(
        clock(), sound(), [this] { return bellName_; }, *scheduler_, services_.wake);
    driver_->failed = [this](const Error& error) { fatal(error); };
    scheduler_->hooks.changed = [this] {
        std::optional<alarm::MainTimers> timers;
        if (auto* main = kiv.get<KivWindow>(); main && kiv.isLoaded()) {
            main->showAlarmState();
            timers = alarm::MainTimers{main->Timer1, main->Timer2, kiv.isLoading()};
        }
        noteConnection();
        driver_->follow(timers);
    };
    if (services_.sound)
        services_.sound->problem = [this](const QString& words) { soundProblem(words); };
    watch_ = std::make_unique<FileWatch>(databasePath());
    // One watch of the database: the list and the alarms follow it, and so does the sync.
    watch_->touched = [this] {
        databaseTouched();
        if (syncWatch_)
            syncWatch_->databaseChanged();
    };
    watch_->replaced = [this] {
        databaseReplaced();
        if (syncWatch_)
            syncWatch_->databaseChanged();
    };
    // Tasks shared through a folder of .ics files, when sync.txt names one: kivdb, beside the
    // program, runs each sync as a child process.
    const QString kivdb =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("kivdb"));
    syncWatch_ = std::make_unique<SyncWatch>(programFolder_, kivdb, [this](const QString& why) {
        if (services_.notifier)
            services_.notifier->notify(QStringLiteral("Sync failed"), why,
                                       QString::fromLatin1(kSyncTag));
        else
            messages().show(why, MessageBox::Icon::Critical);
    });
    // A sync that works again takes its failure's notification away.
    syncWatch_->recovered = [this] {
        if (services_.notifier)
            services_.notifier->withdraw(QString::fromLatin1(kSyncTag));
    };
    syncWatch_->start();
}

void App::mainUnloaded()
{
    // An alarm does not wait for a task window: it rings in front of it.
    driver_->mainUnloaded();
}

void App::tasksWritten(const QStringList& ids)
{
    fatalGuard([&] { scheduler_->tasksWritten(ids); });
}

void App::returnToMain()
{
    // Loaded hidden by a snooze meanwhile: its list was filled before the window's writes.
    if (kiv.isLoaded() && !kiv.isLoading())
        kiv.unload();
    kiv.show();
}

const alarm::Expander& App::expander()
{
    return services_.expander ? services_.expander() : alarm::ExpanderLibrary::loadBesideProgram();
}

App::~App()
{
    if (services_.tray)
        services_.tray->onAvailabilityChanged = nullptr;
    if (services_.sound)
        services_.sound->problem = nullptr;
    if (services_.notifier)
        services_.notifier->actionInvoked = nullptr;
    // While the connection is still open: an alarm ringing now is marked done.
    if (scheduler_)
        scheduler_->shutdown();
}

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

QString App::loadBellName()
{
    bellName_ = bellfile::read(bellFilePath());
    return bellName_;
}

void App::chooseBell(const QString& name)
{
    bellfile::write(bellFilePath(), name);
    bellName_ = name;
}

void App::editTask(const QString& taskId)
{
    editTaskId_ = taskId;
    kiv1.show();
    kiv.unload();
}

void App::createTask()
{
    newtask.show();
    kiv.unload();
}

void App::openBellSetup()
{
    bellsetup.show();
}

void App::exitProgram()
{
    // The end of the program ends a ringing alarm's ringing: it is marked done. The event
    // loop then returns to main, and the program's objects go in order.
    scheduler_->shutdown();
    QCoreApplication::exit(0);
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

void App::bringToFront(QWidget* window, bool asked) const
{
    if (!window)
        return;
    if (services_.remapToRaise && window->isVisible() && (asked || !window->isActiveWindow())) {
        window->hide();
        window->show();
    }
    window->raise();
    window->activateWindow();
}

void App::bringBack()
{
    for (Form* form : {&newtask, &kiv1}) {
        if (form->isLoaded() && form->widget()) {
            form->widget()->show();
            bringToFront(form->widget(), true);
            return;
        }
    }
    if (kiv.isLoaded() && !kiv.isLoading())
        if (auto* window = kiv.get<KivWindow>())
            window->TrayIcon_MouseMove(NotifyIcon::Activation::DoubleClick);
}

Form* App::form(QStringView objectName)
{
    const std::pair<QStringView, Form*> forms[] = {
        {u"kiv", &kiv},   {u"newtask", &newtask},     {u"kiv1", &kiv1},
        {u"bell", &bell}, {u"bellsetup", &bellsetup}, {u"missed", &missed}};
    for (const auto& [name, form] : forms)
        if (name == objectName)
            return form;
    return nullptr;
}

void App::report(const QString& message)
{
    std::fprintf(stderr, "kiv: %s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    messages().show(message, MessageBox::Icon::Critical);
}

void App::fatal(const QString& message)
{
    report(message);
    services_.exit(1);
    // The exit service does not return.
    std::abort();
}

void App::report(const Error& error)
{
    if (!error.detail().isEmpty())
        std::fprintf(stderr, "kiv: (%s)\n", error.detail().toLocal8Bit().constData());
    report(error.message());
}

void App::fatal(const Error& error)
{
    if (!error.detail().isEmpty())
        std::fprintf(stderr, "kiv: (%s)\n", error.detail().toLocal8Bit().constData());
    fatal(error.message());
}

} // namespace kiv
