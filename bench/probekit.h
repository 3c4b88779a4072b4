// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/app.h"
#include "app/qtservices.h"
#include "support/corefakes.h"
#include "support/fakes.h"

#include <QApplication>
#include <QString>
#include <QTreeWidget>
#include <array>
#include <vector>

namespace kiv
{
class KivWindow;
}

// What the probes share: their output, the program set up as main() sets it up on the tests'
// fakes, the windows they drive, and the bare Qt list they are measured against.
namespace kivbench
{

// One result line, "key=value".
void put(const char* key, double value);
void put(const QString& key, double value);

// The offscreen platform's words about raising windows and a missing runtime folder, which say
// nothing about the figures, kept out of the output.
void quietPlatform();

// Any message box means a measured path went wrong: say so and go on (the box answers Ok).
class QuietMessages : public kiv::test::FakeMessageBox
{
public:
    QuietMessages();
    int count() const { return static_cast<int>(shown.size()); }
};

// The program's services for a probe: the given clock, boxes and sound, a notification area
// that is there but draws nothing, and an exit that ends the probe.
kiv::Services services(kiv::Clock& clock, kiv::MessageBox& messages, kiv::Sound& sound);

// The application object as main() sets it up, the paint threads limited.
class ProbeApplication : public QApplication
{
public:
    ProbeApplication(int& argc, char** argv);
};

// The program over a folder in a warm process, set up as main() does, with quiet services.
struct WarmProgram {
    WarmProgram(int& argc, char** argv, const QString& folder);
    // The main window loaded as the program's start loads it; null when it did not load.
    kiv::KivWindow* start();
    // The figure every probe ends with (message boxes shown) and its status.
    int finish() const;

    ProbeApplication application;
    kiv::SystemClock clock;
    QuietMessages messages;
    kiv::test::FakeSound sound;
    kiv::App app;
};

// The program's windows, reached through App's forms: these are the only lines of the probes
// that know how. Each is null when the window is not loaded.
kiv::KivWindow* mainWindow(kiv::App& app);
void unloadMainWindow(kiv::App& app);
QWidget* newTaskWindow(kiv::App& app);
QWidget* editorWindow(kiv::App& app);
QWidget* bellWindow(kiv::App& app);
// The rows of the main window's list; -1 when it is not loaded.
int listRows(kiv::App& app);

using Row = std::array<QString, 4>;
// The baseline read: the list's four columns of every row, straight from the driver.
std::vector<Row> bareRows(const QString& folder);
// The baseline list: a bare QTreeWidget with the same columns and the same strings.
QTreeWidget* bareList(const std::vector<Row>& rows);
// The bare read and fill of a folder's rows, shown and drawn, in seconds. With the window's
// column widths (for comparison only) it shows the horizontal scroll bar the window's list
// does: the columns are a pixel wider than its viewport.
double timedBareFill(const QString& folder, bool windowColumnWidths = false);
// The texts of a list's cells, row by row.
std::vector<QString> rowTexts(QTreeWidget* list);

// Runs the event loop until it has been idle for a few turns, then records the process's CPU
// time and memory: the "start to idle" figure.
int runUntilIdle(QWidget* window);

// Writes a file whole under a new name, then puts it in place.
void writeFile(const QString& path, const QByteArray& text);

} // namespace kivbench
