// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "support/drive.h"
#include "support/schedulerdriver.h"

#include <QObject>
#include <QWidget>
#include <memory>
#include <source_location>

class QLineEdit;
class QTreeWidget;

namespace kiv
{
class BellWindow;
class BellSetupWindow;
} // namespace kiv

namespace kiv::test
{

// Fails the running test at `where`: the window has no control of that type and name.
void missingControl(const QWidget* window, const char* type, const char* name,
                    const std::source_location& where);

// A window's control found as a user finds it, by its name. When there is none the test
// fails at the caller's line and a stand-in is returned, so the steps after it do not crash.
template <class T>
T* control(QWidget* window, const char* name,
           const std::source_location& where = std::source_location::current())
{
    if (T* found = window ? window->findChild<T*>(QString::fromLatin1(name)) : nullptr)
        return found;
    missingControl(window, T::staticMetaObject.className(), name, where);
    return new T(window);
}

// Replaces a field's text key by key, as a user who selected it all and typed.
void typeInto(QLineEdit* field, const QString& text);

// A list's rows, sorted, each the first four cells joined by "|".
QStringList listedRows(const QTreeWidget* list);

// The first `count` controls the Tab key reaches from `first` (itself included), skipping
// the controls that take no focus and the parts of a composite control.
QList<QWidget*> focusChain(QWidget* first, int count);

// Where the option menu opens: at the centre of the "O p t i o n" label, on the screen.
QPoint optionMenuSpot(const KivWindow* kiv);

// The base of a widget suite: each test function gets a fresh program folder in fx, with a
// scheduler driver over it, and nothing of an earlier test's windows lingers. Derived suites
// do not declare init()/cleanup().
class GuiTest : public QObject
{
    Q_OBJECT
protected:
    // The program started as a user starts it, the main window's timers running; or also shown,
    // as the user sees it.
    KivWindow* startMain();
    KivWindow* startMainShown();
    // The main window loaded, its timers stopped; "Create Task" pressed; a task's "Edit".
    KivWindow* loadMain();
    NewTaskWindow* openNewTask();
    Kiv1Window* openEditor(const QString& id);
    // The alarm window opened for a task, as a ring opens it.
    BellWindow* showBell(const QString& id);
    // The bell setup window opened and active; null when it did not become active.
    BellSetupWindow* openBellSetup();
    // Types into a field while watching for a message box; the field's text at the moment
    // the box opened, null when none did.
    QString typeSeeingBox(QLineEdit* field, const QString& text);
    // The stored bell file's bytes.
    void writeBellFile(const QByteArray& bytes);
    QByteArray bellFile() const;
    // A task with its bell on, today unless a day is given.
    void addAlarm(const QString& id, const QString& desc, const QString& time,
                  const QString& day = {});

    std::unique_ptr<Fixture> fx;
    std::unique_ptr<SchedulerDriver> sched;

private slots:
    void init();
    void cleanup();
};

} // namespace kiv::test
