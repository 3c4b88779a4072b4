// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// What each kind of window may ask of the program. App implements them all; a window is
// given only its own, so what it can reach is read from its constructor.
#pragma once

#include "alarm/remindagain.h"
#include "base/error.h"
#include "kit/services.h"

#include <QString>
#include <QStringList>

class QWidget;

namespace kiv
{

class TrayHost;

namespace alarm
{
class Driver;
class Expander;
class Scheduler;
} // namespace alarm
namespace store
{
class Connection;
}

// Every window: the open connection, the clock, the message boxes and the two ways a
// failure is handled.
class FormHost
{
public:
    virtual ~FormHost() = default;

    // The open connection; throws kiv::Error when there is none yet.
    virtual store::Connection& db() const = 0;
    virtual Clock& clock() const = 0;
    virtual MessageBox& messages() const = 0;

    // Shows the failure in a critical message box, writes it to standard error and ends the
    // program with status 1 (start-up, window loads and the scheduler).
    [[noreturn]] virtual void fatal(const Error& error) = 0;
    // The same message for a write the user asked for; the program goes on.
    virtual void report(const Error& error) = 0;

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
};

// The main window.
class MainWindowHost
{
public:
    virtual ~MainWindowHost() = default;
    // A fresh connection on kiv.mdb; the main window loaded and shown.
    virtual void Main() = 0;
    // The alarm scheduler the window's hidden labels show, and what drives it: the window's
    // timers hand their ticks to it.
    virtual alarm::Scheduler& scheduler() const = 0;
    virtual alarm::Driver& alarmDriver() const = 0;
    // The bell read afresh from bell.txt, and the one last read or chosen.
    virtual QString loadBellName() = 0;
    virtual QString bellName() const = 0;
    virtual Sound& sound() const = 0;
    // The notification area, if the desktop has one, and whether the program's icon is
    // registered there.
    virtual TrayHost* tray() const = 0;
    virtual bool trayShown() const = 0;
    virtual void setTrayShown(bool shown) = 0;
    // "Edit" and "Create Task": the task window opens and the main window is unloaded.
    virtual void editTask(const QString& taskId) = 0;
    virtual void createTask() = 0;
    // "B e l l" opens the bell setup beside the main window.
    virtual void openBellSetup() = 0;
    // The main window is unloaded: the alarms go on ringing.
    virtual void mainUnloaded() = 0;
    virtual void bringToFront(QWidget* window, bool asked) const = 0;
    // "&Exit": the ringing alarm marked done, the state file written, the program ended.
    virtual void exitProgram() = 0;
};

// The new task window.
class TaskWindowHost
{
public:
    virtual ~TaskWindowHost() = default;
    // These tasks were written: the alarms follow at once.
    virtual void tasksWritten(const QStringList& ids) = 0;
    // The main window loaded afresh and shown, as the task window closes.
    virtual void returnToMain() = 0;
    // What expands a repeating alarm's rule, loaded at the first call (the window asks only
    // when the user gives the alarm a rule). Throws kiv::Error naming the library it lacks.
    virtual const alarm::Expander& expander() = 0;
};

// The task editor: a task window for the task "Edit" chose.
class TaskEditorHost : public TaskWindowHost
{
public:
    virtual QString editedTaskId() const = 0;
};

// The alarm window.
class BellHost
{
public:
    virtual ~BellHost() = default;
    virtual QString ringingTaskId() const = 0;
    // The ringing task marked done and the next alarm loaded. Throws kiv::Error when the
    // database refuses the mark.
    virtual void snooze() = 0;
    // "Remind me again": the ringing task's alarm moved to that moment and pending, its
    // ringing ended without a mark, its notification withdrawn. Throws kiv::Error when the
    // database refuses the move, nothing changed.
    virtual void remindAgain(alarm::RemindAgain choice) = 0;
};

// The bell setup window.
class BellSetupHost
{
public:
    virtual ~BellSetupHost() = default;
    virtual QString loadBellName() = 0;
    // Writes the bell to bell.txt (throws kiv::Error when it cannot); alarms then ring it.
    virtual void chooseBell(const QString& name) = 0;
    // Where the bells' sound files are.
    virtual const QString& programFolder() const = 0;
    virtual Sound& sound() const = 0;
};

// The missed alarms window.
class MissedHost
{
public:
    virtual ~MissedHost() = default;
    // What it lists: a problem writing the marks, then the missed alarms' lines.
    virtual QString writeProblem() const = 0;
    virtual QStringList missedLines() const = 0;
    // "OK": the list is cleared and the window unloaded.
    virtual void clearMissed() = 0;
};

} // namespace kiv
