// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <vector>

// Clocks, memory readings and the small statistics the benchmark needs.
namespace kivbench
{

// CPU time of the whole process (all threads) since it started, in seconds.
double cpuSeconds();
// A monotonic wall clock, in seconds.
double wallSeconds();

struct Memory {
    double peakMb = 0;     // VmHWM
    double residentMb = 0; // VmRSS
};
Memory memory();

// Bytes the heap has handed out and not got back, in MB (leaks show here first).
double heapInUseMb();
// Gives freed heap pages back so that resident figures compare like with like.
void trimHeap();

double median(std::vector<double> values);

// A file's bytes, read whole (the files of /proc among them); empty when it cannot be read.
QByteArray fileBytes(const QString& path);
// The number of a "Key:   1234 kB" line of a /proc/PID/status text; 0 when it has none.
qint64 statusNumber(const QByteArray& status, const char* key);

// Lets the event loop work off everything already queued: layout, paint, deferred deletes.
void settle();

} // namespace kivbench
