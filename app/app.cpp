// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/app.h"

#include "app/notifier.h"
#include "app/syncwatch.h"
#include "mainwindow/kiv.h"
#include "store/tasks.h"
#include "windows/bell.h"
#include "windows/bellsetup.h"
#include "windows/kiv1.h"
#include "windows/missed.h"
#include "windows/newtask.h"

#include <QApplication>
#include <QDir>
#include <QScopeGuard>
#include <QThreadPool>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace kiv
{

namespace
{

// The ICCCM urgency hint on an X11 window. Qt's alert sets only _NET_WM_STATE_DEMANDS_ATTENTION,
// which XWayland's window manager (sway's) does not read; WM_HINTS' urgency it does, and
// panels and window managers on plain X11 read both.
void setUrgencyHint(QWidget* window)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !window || !window->isVisible())
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* xcb = x11 ? x11->connection() : nullptr;
    if (!xcb)
        return;
    const auto id = xcb_window_t(window->winId());
    constexpr uint32_t kUrgency = 1u << 8;
    constexpr int kHintWords = 9;
    uint32_t hints[kHintWords] = {};
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        xcb, xcb_get_property(xcb, 0, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, kHintWords),
        nullptr);
    if (reply) {
        const int words = std::min(xcb_get_property_value_length(reply) / 4, kHintWords);
        std::memcpy(hints, xcb_get_property_value(reply), std::size_t(words) * 4);
        std::free(reply);
    }
    if (hints[0] & kUrgency)
        return;
    hints[0] |= kUrgency;
    xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32,
                        kHintWords, hints);
    xcb_flush(xcb);
}

} // namespace

void limitPaintThreads()
{
    QThreadPool::globalInstance()->setMaxThreadCount(2);
}

App::App(QString programFolder, Services services)
    : kiv(*this, [](App& app) -> FormWidget* { return new KivWindow(app); }),
      newtask(*this, [](App& app) -> FormWidget* { return new NewTaskWindow(app); }),
      kiv1(*this, [](App& app) -> FormWidget* { return new Kiv1Window(app); }),
      bell(*this, [](App& app) -> FormWidget* { return new BellWindow(app); }),
      bellsetup(*this, [](App& app) -> FormWidget* { return new BellSetupWindow(app); }),
      missed(*this, [](App& app) -> FormWidget* { return new MissedWindow(app); }),
      programFolder_(std::move(programFolder)), services_(std::move(services)),
      damageCheck_(std::make_shared<store::DamageCheck>(databasePath()))
{
    scheduler_ = std::make_unique<alarm::Scheduler>(
        clock(), sound(), [this]() -> store::Connection& { return db(); },
        [this] { return bellName; }, QDir(programFolder_).filePath(QStringLiteral("kiv.state")),
        QStringLiteral("kiv.mdb in %1").arg(QDir::toNativeSeparators(programFolder_)));
    scheduler_->hooks.ring = [this](const QString& taskId) { ring(taskId); };
    scheduler_->hooks.rang = [this](const QString& taskId, const QString& time,
                                    const QString& description) {
        if (!services_.notifier)
            return;
        services_.notifier->notify(QStringLiteral("Alarm %1").arg(time), description, taskId);
        // Once its minute has rung out, an alarm whose window is closed has nothing left
        // for the notification to tell.
        const int toNextMinute = (60 - clock().now().time().second()) * 1000 + 500;
        QTimer::singleShot(toNextMinute, deferred_.get(), [this, taskId] {
            if (!bell.isLoaded())
                services_.notifier->withdraw(taskId);
        });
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
    scheduler_->hooks.changed = [this] {
        if (auto* main = kiv.get<KivWindow>(); main && kiv.isLoaded())
            main->showAlarmState();
    };
    standbyPoll_ = new QTimer(deferred_.get());
    standbyPoll_->setInterval(2000);
    QObject::connect(standbyPoll_, &QTimer::timeout, deferred_.get(), [this] { standbyPoll(); });
    standbyDayCheck_ = new QTimer(deferred_.get());
    standbyDayCheck_->setInterval(3000);
    QObject::connect(standbyDayCheck_, &QTimer::timeout, deferred_.get(),
                     [this] { standbyDayCheck(); });
    // Tasks shared through a folder of .ics files, when sync.txt names one.
    syncWatch_ = std::make_unique<SyncWatch>(programFolder_, [this](const QString& why) {
        if (services_.notifier)
            services_.notifier->notify(QStringLiteral("Sync failed"), why, QStringLiteral("sync"));
        else
            messages().show(why, MessageBox::Icon::Critical);
    });
    syncWatch_->start();
}

void App::mainUnloaded()
{
    // An alarm does not wait for a task window: it rings in front of it.
    standbyPoll_->start();
    standbyDayCheck_->start();
}

void App::standbyPoll()
{
    // The main window's own timers take over again once it is loaded.
    if (kiv.isLoaded()) {
        standbyPoll_->stop();
        return;
    }
    fatalGuard([&] { scheduler_->poll(); });
}

void App::standbyDayCheck()
{
    if (kiv.isLoaded()) {
        standbyDayCheck_->stop();
        return;
    }
    fatalGuard([&] { scheduler_->dayCheck(); });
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

App::~App()
{
    if (services_.tray)
        services_.tray->onAvailabilityChanged = nullptr;
    // While the connection is still open: an alarm ringing now is marked done.
    if (scheduler_)
        scheduler_->shutdown();
}

QString App::databasePath() const
{
    return QDir(programFolder_).filePath(QStringLiteral("kiv.mdb"));
}

QString App::bellFilePath() const
{
    return QDir(programFolder_).filePath(QStringLiteral("bell.txt"));
}

store::Connection& App::db() const
{
    if (!dbConnection)
        throw Error(QStringLiteral("The task database %1 is not open").arg(databasePath()));
    return *dbConnection;
}

void App::Main()
{
    // The window's load runs Main again at once when this call loads it: that nested call
    // uses the connection opened a moment ago instead of opening a second one.
    const bool reuse = justOpened_;
    justOpened_ = false;
    // The previous connection is released once its last user lets go of it.
    if (!reuse)
        dbConnection = store::Connection::Open(databasePath(), damageCheck_);
    // A damaged file is reported before anything is written to it. The check reads every
    // page of the file: it runs once, in a thread, while the first load reads the list, and
    // the end of that load waits for it (Form_Load).
    damageCheck_->start();
    if (kiv.isLoaded())
        dbConnection->requireUndamaged();
    justOpened_ = !reuse;
    const auto done = qScopeGuard([this] { justOpened_ = false; });
    kiv.load();
    kiv.show();
}

void App::ring(const QString& taskId)
{
    // A later ring of the same alarm: the same task, in the same minute, rings into the window
    // still open. An alarm moved to a later minute rings there as a first ring again.
    const QDateTime now = clock().now();
    const QDateTime minute(now.date(), QTime(now.time().hour(), now.time().minute()));
    const bool again = bellTaskId == taskId && ringMinute_ == minute && bell.isLoaded() &&
                       bell.widget() && bell.widget()->isVisible();
    bellTaskId = taskId;
    ringMinute_ = minute;
    // An open alarm window shows the task that rings, so the snooze marks what the user reads.
    if (bell.isLoaded()) {
        auto* window = bell.get<BellWindow>();
        if (window && window->shownTaskId() != bellTaskId)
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
            setUrgencyHint(bell.widget());
    }
}

void App::snooze()
{
    scheduler_->snooze(bellTaskId);
    if (services_.notifier)
        services_.notifier->withdraw(bellTaskId);
    // Loading an unloaded main window leaves it hidden with its tray icon; its load loads
    // the alarms itself.
    if (!kiv.isLoaded()) {
        kiv.load();
        scheduler_->LoadBellTime();
    }
}

void App::clearMissed()
{
    scheduler_->clearMissed();
    missed.unload();
}

void App::showMissed(const QList<alarm::MissedLine>& added)
{
    if (services_.notifier && !added.isEmpty())
        services_.notifier->notify(QString::fromLatin1(kMissedTitle),
                                   missedNotificationBody(added));
    if (scheduler_->missed().isEmpty() && scheduler_->writeProblem().isEmpty()) {
        missed.unload();
        return;
    }
    // Shown once the handler that found them has ended, so that it comes up in front of the
    // window that is being loaded.
    QTimer::singleShot(0, deferred_.get(), [this] {
        if (scheduler_->missed().isEmpty() && scheduler_->writeProblem().isEmpty())
            return;
        if (auto* window = missed.get<MissedWindow>(); window && missed.isLoaded())
            window->showLines();
        missed.show();
        bringToFront(missed.widget());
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
