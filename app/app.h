// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alarm/driver.h"
#include "alarm/scheduler.h"
#include "alarm/wake.h"
#include "base/error.h"
#include "kit/form.h"
#include "kit/hosts.h"
#include "kit/services.h"
#include "store/connection.h"
#include "store/damagecheck.h"

#include <QDateTime>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace kiv
{

class FileWatch;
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
    // Wakes the scheduler at its next moment; without it the alarms are polled all the time.
    Wake* wake = nullptr;
    // On a Wayland compositor a raise request is not enough to put a window back on top
    // (sway gives it the focus only): a window that is not active is mapped afresh.
    bool remapToRaise = false;
    // The fatal end: ends the process with a status and never returns (a test's records the
    // status and throws, which ends the handler that failed). "&Exit" ends the event loop.
    std::function<void(int)> exit;
    // kiv.mdb was replaced by another file of its name and the program follows it: the
    // single-instance lock follows it too.
    std::function<void()> databaseReplaced;
    // The expander of repeating alarms; without it, the library beside the program.
    std::function<const alarm::Expander&()> expander;
};

// The program: the windows, the values they share and the two ways a failure is handled.
// The windows are made here, each given only the host it needs.
class App : public FormHost,
            public MainWindowHost,
            public TaskEditorHost,
            public BellHost,
            public BellSetupHost,
            public MissedHost
{
public:
    App(QString programFolder, Services services);
    ~App() override;
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Opens a fresh connection on kiv.mdb (replacing the shared one), loads the main window
    // and shows it; the call from the load it starts keeps that connection. Throws kiv::Error when
    // the database cannot be opened. The first call starts the file's damage check, which every
    // write through the connection waits for.
    void Main() override;

    // FormHost's two ends of a failure, for a message of the program's own.
    [[noreturn]] void fatal(const QString& message);
    void report(const QString& message);
    // The error's words in the box; its detail goes to standard error beside them.
    [[noreturn]] void fatal(const Error& error) override;
    void report(const Error& error) override;

    const QString& programFolder() const override { return programFolder_; }
    QString databasePath() const;
    QString bellFilePath() const;
    const Services& services() const { return services_; }
    Clock& clock() const override { return *services_.clock; }
    MessageBox& messages() const override { return *services_.messages; }
    Sound& sound() const override { return *services_.sound; }
    TrayHost* tray() const override { return services_.tray; }

    store::Connection& db() const override;

    // The alarm scheduler and what drives it: the main window's timers while it is loaded,
    // the driver's own while a task window has unloaded it, a wake-up while nothing rings.
    alarm::Scheduler& scheduler() const override { return *scheduler_; }
    alarm::Driver& alarmDriver() const override { return *driver_; }
    void mainUnloaded() override;
    void tasksWritten(const QStringList& ids) override;
    // When a snooze had loaded the main window meanwhile, it is loaded afresh so that its
    // list shows what was written.
    void returnToMain() override;
    const alarm::Expander& expander() override;
    // An alarm rings: the alarm window shows the task, in front of the program's windows.
    void ring(const QString& taskId);
    QString ringingTaskId() const override { return bellTaskId_; }
    // "S n o o z e": the main window is loaded for the next alarm, hidden, when a task
    // window is open.
    void snooze() override;
    void remindAgain(alarm::RemindAgain choice) override;
    QString writeProblem() const override;
    QStringList missedLines() const override;
    void clearMissed() override;
    QString loadBellName() override;
    QString bellName() const override { return bellName_; }
    void chooseBell(const QString& name) override;
    bool trayShown() const override { return trayShown_; }
    void setTrayShown(bool shown) override { trayShown_ = shown; }
    void editTask(const QString& taskId) override;
    QString editedTaskId() const override { return editTaskId_; }
    void createTask() override;
    void openBellSetup() override;
    void exitProgram() override;
    // Shows a window in front of the program's other windows and activates it. asked: the user
    // asked for it (a second start, the tray); on a Wayland compositor it is then mapped afresh
    // even while the toolkit still takes it for the active window, which it learns late.
    void bringToFront(QWidget* window, bool asked = false) const override;
    // What a second start asks for: the window back as a double-click on the icon would
    // bring it, or, while the new task window or the editor is open, that window raised.
    void bringBack();
    // A window by the object name its class gives it ("kiv", "newtask", "kiv1", "bell",
    // "bellsetup", "missed"), loaded or not; null for any other name.
    Form* form(QStringView objectName);

private:
    // The windows.
    Form kiv;
    Form newtask;
    Form kiv1;
    Form bell;
    Form bellsetup;
    Form missed;
    void showMissed(const QList<alarm::MissedLine>& added);
    // A task's alarm moved to a moment from now ("Remind me again"): written, its
    // notification withdrawn, and the scheduler told as for any task written.
    void remindTaskAgain(const QString& taskId, alarm::RemindAgain choice);
    // The user chose an action of a ringing alarm's notification.
    void notificationAction(const QString& taskId, const QString& key);
    // A bell that cannot be played: told once, by a notification or the missed window's note.
    void soundProblem(const QString& words);
    QString soundProblem_;
    // The shared connection; replaced at every run of Main, released by its last user.
    std::shared_ptr<store::Connection> dbConnection_;
    // The task "Edit" chose, the task whose alarm rings, the bell and the tray icon's state.
    QString editTaskId_;
    QString bellTaskId_;
    QString bellName_;
    bool trayShown_ = false;
    // kiv.mdb was touched: when another program wrote it (its data version moved on this
    // connection, which does not count its own writes), the day's alarms are read again and
    // the list refilled.
    void databaseTouched();
    // kiv.mdb is another file now: a fresh connection on it (what a task window holds is
    // kept), then the day's alarms and the list are read from it.
    void databaseReplaced();
    // A new connection: its data version is where others' writes are counted from.
    void noteConnection();
    std::optional<qint64> dataVersion() const;
    std::unique_ptr<FileWatch> watch_;
    std::weak_ptr<store::Connection> versionOf_;
    std::optional<qint64> dataVersion_;
    std::unique_ptr<alarm::Scheduler> scheduler_;
    // After every call into the scheduler, with the main window's timers while it is loaded.
    std::unique_ptr<alarm::Driver> driver_;
    // The minute of the ringing alarm's first ring in the alarm window.
    QDateTime ringMinute_;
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
