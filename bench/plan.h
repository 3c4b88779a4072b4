// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDate>
#include <QString>
#include <QTemporaryDir>
#include <vector>

// What the benchmark measures: on which rows, at which sizes, how many runs of each figure
// and of its baseline (quick or whole), and the program folders those rows live in.
namespace kivbench
{

// The key of the history's folder among the sizes (100,000 tasks with history).
inline constexpr int kHistory = -1;

struct Plan {
    explicit Plan(bool quickRuns);

    bool quick;
    // The task lists every size-bound figure runs on.
    std::vector<int> sizes{0, 1000, 10000, 100000};
    // The starts from outside: every size, then the history.
    std::vector<int> outsideKeys() const;
    // The sizes idle side by side from outside.
    std::vector<int> idleSizes{0, 1000};
    // The sizes whose starts from outside are also measured beside the bare list with a tray
    // icon (a third process, by turns with the other two).
    std::vector<int> traySizes{0, 1000};
    // Whether the starts from outside include the history (not in --memory).
    bool outsideHistory = true;
    // The alarm scan's rows: pending alarms of today (against the same rows, all done).
    int alarmTasks = 10000;
    int historyTasks = 100000;
    // The collation the sort is measured with besides the system's.
    const char* collation = "en_US.UTF-8";

    // Starts of the program in a fresh process, each beside a start of the bare list
    // ("start-app" against "start-bare").
    int startRuns(int n) const;
    int historyStartRuns;
    // Loads in a warm process, each beside the bare read and fill; sort clicks at 100,000, in
    // the system's collation and in the other.
    int loadRuns(int n) const;
    int sortRuns(int n) const { return n >= 100000 ? collatedSortRuns : 0; }
    int collatedSortRuns;
    int alarmRuns;
    int returnRuns;
    int polls;
    // Starts from outside of the kiv binary, each beside "show-bare", after one not counted.
    int outsideRuns(int key) const;
    // perf stat's while for the idle rows and the rows after a ring; the wait after the snooze.
    int idleSeconds;
    int afterRingSettleSeconds;
    // Opening and closing a window.
    int cycles;
};

// The program folders of a run, in a temporary directory: the task lists of every size, the
// pending and done alarms of today, and the history.
class Folders
{
public:
    Folders();
    // Makes every folder the plan's rows need (not measured).
    void make(const Plan& plan, const QDate& today) const;
    // Only the task lists of the plan's sizes (for --memory).
    void makeLists(const Plan& plan, const QDate& today) const;
    QString path(const QString& name) const { return dir_.filePath(name); }
    QString list(int n) const;
    QString pending() const { return path(QStringLiteral("pending")); }
    QString done() const { return path(QStringLiteral("done")); }
    QString history() const { return path(QStringLiteral("history")); }
    // list(key), or the history for kHistory.
    QString source(int key) const { return key == kHistory ? history() : list(key); }

private:
    QTemporaryDir dir_;
};

// Copies a program folder's kiv.mdb and bell.txt into another, which must exist.
void copyProgramFiles(const QString& from, const QString& to);

} // namespace kivbench
