// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alarm/scheduler.h"
#include "app/form.h"
#include "app/services.h"
#include "store/connection.h"
#include "store/damagecheck.h"
#include "store/error.h"

#include <QDateTime>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

namespace kiv
{

class SyncWatch;
class TrayHost;

// Qt's raster painting hands every fill taller than about a hundred lines to the global thread
// pool, which starts as many threads as there are cores for the first window drawn. The
// program's windows are small: two threads draw them as fast, for less CPU at each start.
void limitPaintThreads();

struct Services {
    Clock* clock = nullptr;
    MessageBox* messages = nullptr;
    Sound* sound = nullptr;
    TrayHost* tray = nullptr;
    Notifier* notifier = nullptr;
    // On a Wayland compositor a raise request is not enough to put a window back on top
    // (sway gives it the focus only): a window that is not active is mapped afresh.
    bool remapToRaise = false;
    // Ends the process with a status and never returns (a test's records the status and
    // throws, which ends the handler that failed).
    std::function<void(int)> exit;
};

// The program: its shared values, its windows and the two ways a failure is handled.
class App
{
public:
    App(QString programFolder, Services services);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Opens a fresh connection on kiv.mdb (replacing the shared one), loads the main window
    // and shows it; the call from the load it starts keeps that connection. Throws kiv::Error when
    // the database cannot be opened. The first call starts the file's damage check, which every
    // write through the connection waits for.
    void Main();

    // Shows the failure in a critical message box, writes it to standard error and ends the
    // program with status 1 (start-up, window loads and the scheduler).
    [[noreturn]] void fatal(const QString& message);
    // The same message for a write the user asked for; the program goes on.
    void report(const QString& message);
    // The error's words in the box; its detail goes to standard error beside them.
    [[noreturn]] void fatal(const Error& error);
    void report(const Error& error);

    // Runs body; a kiv::Error ends the program.
    template <class F> void fatalGuard(F&& body)
    {
        try {
            body();
        } catch (const Error& error) {
            fatal(error);
        }
    }
    // Runs body; a kiv::Error is reported and false returned, the windows stay as they are.
    template <class F> bool userGuard(F&& body)
    {
        try {
            body();
            return true;
        } catch (const Error& error) {
            report(error);
            return false;
        }
    }

    const QString& programFolder() const { return programFolder_; }
    QString databasePath() const;
    QString bellFilePath() const;
    const Services& services() const { return services_; }
    Clock& clock() const { return *services_.clock; }
    MessageBox& messages() const { return *services_.messages; }
    Sound& sound() const { return *services_.sound; }
    TrayHost* tray() const { return services_.tray; }

    // The open connection; throws when there is none yet.
    store::Connection& db() const;

    // The alarm scheduler; the main window's timers drive it while it is loaded, the
    // program's own while a task window has unloaded it.
    alarm::Scheduler& scheduler() const { return *scheduler_; }
    // The main window is unloaded (a task window opens): the poll and the day check go on.
    void mainUnloaded();
    // The poll and the day check while the main window is unloaded (every 2 s and 3 s).
    void standbyPoll();
    void standbyDayCheck();
    // A task window wrote these tasks: the scheduler follows at once.
    void tasksWritten(const QStringList& ids);
    // A task window's way back: the main window loaded (or, when a snooze had loaded it
    // meanwhile, loaded afresh so that its list shows what was written) and shown.
    void returnToMain();
    // An alarm rings: the alarm window shows the task, in front of the program's windows.
    void ring(const QString& taskId);
    // "S n o o z e": marks the ringing task done and loads the next alarm (the main window
    // is loaded for it, hidden, when a task window is open). Throws kiv::Error when the
    // database refuses the mark.
    void snooze();
    // "OK" in the missed alarms window.
    void clearMissed();
    // Shows a window in front of the program's other windows and activates it. asked: the user
    // asked for it (a second start, the tray); on a Wayland compositor it is then mapped afresh
    // even while the toolkit still takes it for the active window, which it learns late.
    void bringToFront(QWidget* window, bool asked = false) const;

    // Shared values of the start-up and tray modules.
    std::shared_ptr<store::Connection> dbConnection;
    store::Recordset taskRecordset;
    QString editTaskId;
    QString bellTaskId;
    QString bellName;
    bool trayShown = false;

    // The windows.
    Form kiv;
    Form newtask;
    Form kiv1;
    Form bell;
    Form bellsetup;
    Form missed;

private:
    void showMissed(const QList<alarm::MissedLine>& added);
    std::unique_ptr<alarm::Scheduler> scheduler_;
    // The minute of the ringing alarm's first ring in the alarm window.
    QDateTime ringMinute_;
    QTimer* standbyPoll_ = nullptr;
    QTimer* standbyDayCheck_ = nullptr;
    // Receives the program's deferred calls; they go with it.
    std::unique_ptr<QObject> deferred_ = std::make_unique<QObject>();
    QString programFolder_;
    Services services_;
    // Once for the program's start, not at every load of the main window.
    std::shared_ptr<store::DamageCheck> damageCheck_;
    std::unique_ptr<SyncWatch> syncWatch_;
    // Set while the load that Main started runs: its own call of Main keeps the connection.
    bool justOpened_ = false;
};

} // namespace kiv
