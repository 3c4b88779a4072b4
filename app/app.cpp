// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/app.h"

#include "alarm/bellfile.h"
#include "alarm/expanderlibrary.h"
#include "app/filewatch.h"
#include "app/notifier.h"
#include "app/syncwatch.h"
#include "mainwindow/kiv.h"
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
