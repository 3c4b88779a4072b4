// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "outside.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

// Runs what the plan says: every measurement as a child process of its own (the probes, on
// the offscreen platform) or, from outside, the real binary on an X server of its own; each
// figure beside its baseline, by turns.
namespace kivbench
{

class Folders;
struct Plan;

// What one probe printed: its "key=value" lines.
using Results = QMap<QString, double>;
// The program's runs and, taken by turns with them, its baseline's.
using Runs = std::pair<std::vector<Results>, std::vector<Results>>;

// The value of key in each run.
std::vector<double> values(const std::vector<Results>& runs, const char* key);
// The value of key in one probe's results (0 when it printed none).
double at(const Results& results, const char* key);

// The starts of the kiv binary from outside, and of the bare program by turns with them.
struct OutsideRuns {
    std::vector<double> cpu, peak, bareCpu, barePeak;
    // The bare list with a tray icon, at the plan's tray sizes (else empty); kiv's peak of the
    // same turns is peak.
    std::vector<double> trayPeak;
};

// The program and the bare list idle side by side.
struct Idle {
    Counters kiv, bare;
};

struct Measured {
    // By task count.
    QMap<int, Runs> start;
    Runs historyStart;
    QMap<int, Results> load;
    Results sortCollated, alarms, backToList, poll;
    // From outside: false when there was no Xvfb or no kiv binary. By task count, the history
    // under kHistory.
    bool outside = false;
    QMap<int, OutsideRuns> out;
    // Empty, and no after-ring, without perf.
    QMap<int, Idle> idle;
    std::optional<AfterRing> afterRing;
    Results ring, newtask, editor;
    // Probes that showed a message box (each is said on standard error).
    int probesWithMessages = 0;
};

Measured measure(const Plan& plan, const Folders& folders);
// Only the starts from outside (kivbench --memory); outside stays false without Xvfb.
Measured measureOutsideStarts(const Plan& plan, const Folders& folders);

// Progress on standard error.
void progress(const QString& what);

} // namespace kivbench
