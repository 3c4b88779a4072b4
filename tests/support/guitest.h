#pragma once

#include "support/drive.h"

#include <QObject>
#include <memory>

class QLineEdit;
class QTreeWidget;

namespace kiv::test
{

// Replaces a field's text key by key, as a user who selected it all and typed.
void typeInto(QLineEdit* field, const QString& text);

// A list's rows, sorted, each the first four cells joined by "|".
QStringList listedRows(const QTreeWidget* list);

// The base of a widget suite: each test function gets a fresh program folder in fx, and
// nothing of an earlier test's windows lingers. Derived suites do not declare init()/cleanup().
class GuiTest : public QObject
{
    Q_OBJECT
protected:
    // The main window loaded, its timers stopped; "Create Task" pressed; a task's "Edit".
    KivWindow* loadMain();
    NewTaskWindow* openNewTask();
    Kiv1Window* openEditor(const QString& id);
    // Types into a field while watching for a message box; the field's text at the moment
    // the box opened, null when none did.
    QString typeSeeingBox(QLineEdit* field, const QString& text);

    std::unique_ptr<Fixture> fx;

private slots:
    void init();
    void cleanup();
};

} // namespace kiv::test
