// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <sys/types.h>

// From outside: the real kiv binary (or a probe) as a process of its own on an X server of the
// benchmark's own, as a user starts it; its CPU time, memory and wake-ups read from outside.
namespace kivbench
{

struct Outside {
    double cpuS = 0;
    double peakMb = 0;
};

// Starts program with args on the X display, in workDir.
pid_t spawnOnDisplay(const QString& program, const QStringList& args, const QString& display,
                     const QString& workDir);

// Waits until the process's CPU time has not moved for 600 ms (and 800 ms have passed).
void waitUntilIdle(pid_t pid);

// Ends a process started by spawnOnDisplay; its CPU time (all threads, ended ones too, the
// count perf stat reads as task-clock) in seconds. Throws when it had ended by itself.
double endProcess(pid_t pid, const QString& program);

// Starts program with args on the X display, waits until it is idle, ends it and takes its
// CPU time and peak resident memory (VmHWM: wait4's figure would count the spawning
// parent's memory before exec).
Outside runOutside(const QString& program, const QStringList& args, const QString& display,
                   const QString& workDir);

// What a process did over a while: context switches (each wake-up from a sleep is one) and
// CPU time of all its threads, threads that end in between included, as perf stat counts
// them (task-clock).
struct Counters {
    long long switches = -1;
    double cpuMs = -1;
};

// perf stat attached to pid for the given seconds; started, not yet finished.
std::unique_ptr<QProcess> startPerf(const QString& perf, pid_t pid, int seconds,
                                    const QString& output);
Counters readPerf(const QString& output);

// An X server of our own for the measurement from outside; empty when Xvfb is missing.
class XServer
{
public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    const QString& display() const { return display_; }

private:
    QProcess server_;
    QString display_;
};

// After a ring and its snooze, for the measurement from outside.
struct AfterRing {
    Counters kiv, bare;
    qint64 rssBeforeKb = 0, rssAfterKb = 0, threadsBefore = 0, threadsAfter = 0;
    QString told;
};

// The program (the probe "after-ring" in the program folder RUN, a copy of SOURCE) and the bare
// list of SOURCE on DISPLAY: the alarm of the next minute rings and is snoozed, then after
// SETTLE seconds perf stat counts both for SECONDS. Nothing when no ring came.
std::optional<AfterRing> measureAfterRing(const QString& source, const QString& run,
                                          const QString& display, const QString& perf, int seconds,
                                          int settle);

} // namespace kivbench
