// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The measurements, each run in a process of its own (so its peak memory is its own). A probe
// prints its results as "key=value" lines on standard output and returns the exit status.
namespace kivbench
{

// argv: kivbench --probe NAME ARGS...
int runProbe(int argc, char** argv);

// The probes, each given Qt's argc and argv (the program name alone). A start and a ring, and
// the programs measured from outside (probestart.cpp):
int probeStartApp(int argc, char** argv, const QString& folder);
int probeStartBare(int argc, char** argv, const QString& folder);
int probeShowBare(int argc, char** argv, const QString& folder, bool trayIcon);
int probeRing(int argc, char** argv, const QString& folder);
int probeAfterRing(int argc, char** argv, const QString& folder);
// A warm program's load, sort, return, alarms, poll and window cycles (probeload.cpp):
int probeLoad(int argc, char** argv, const QString& folder, int runs, int sortRuns);
int probeReturn(int argc, char** argv, const QString& folder, int runs);
int probeAlarms(int argc, char** argv, const QString& pending, const QString& done, int runs);
int probePoll(int argc, char** argv, const QString& folder, int polls);
int probeCycles(int argc, char** argv, const QString& folder, const QString& which, int count);

} // namespace kivbench
