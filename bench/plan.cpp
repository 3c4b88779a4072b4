// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "plan.h"

#include "fixture.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <stdexcept>

namespace kivbench
{

// Settles how often each figure is run and makes the program folders the runs read. Counts come
// from the quick flag at construction, or from a size or key at call time; Folders writes the rows
// of the same plan into a temporary directory and hands out their paths. quick is declared first
// in Plan because the other initializers read it. A whole run gives historyStartRuns max(3, 7 - 2)
// = 5, a quick one 3.
Plan::Plan(bool quickRuns)
    : quick(quickRuns), historyStartRuns(std::max(3, (quick ? 3 : 7) - 2)),
      collatedSortRuns(quick ? 1 : 5), alarmRuns(quick ? 2 : 5), returnRuns(quick ? 3 : 7),
      polls(quick ? 2000 : 20000), idleSeconds(quick ? 10 : 60),
      afterRingSettleSeconds(quick ? 10 : 30), cycles(quick ? 100 : 1000)
{
}

std::vector<int> Plan::outsideKeys() const
{
    std::vector<int> keys = sizes;
    if (outsideHistory)
        keys.push_back(kHistory);
    return keys;
}

int Plan::startRuns(int n) const
{
    return n >= 100000 ? historyStartRuns : quick ? 3 : 7;
}

int Plan::loadRuns(int n) const
{
    return quick ? 3 : n >= 100000 ? 5 : n >= 10000 ? 9 : 15;
}

// kHistory is -1, so without its own test it would count as a small size and get 9 runs instead of
// 5.
int Plan::outsideRuns(int key) const
{
    // More runs at the small sizes, where a few ms of noise move the ratio.
    return quick ? 2 : (key == kHistory || key >= 100000) ? 5 : 9;
}

Folders::Folders() : dir_(QDir(QDir::tempPath()).filePath(QStringLiteral("kivbench-XXXXXX")))
{
    if (!dir_.isValid())
        throw std::runtime_error("cannot make a temporary folder");
}

void Folders::make(const Plan& plan, const QDate& today) const
{
    for (int n : plan.sizes)
        makeProgramFolder(list(n), Rows::List, n, today);
    makeProgramFolder(pending(), Rows::PendingToday, plan.alarmTasks, today);
    makeProgramFolder(done(), Rows::DoneToday, plan.alarmTasks, today);
    makeProgramFolder(history(), Rows::History, plan.historyTasks, today);
}

void Folders::makeLists(const Plan& plan, const QDate& today) const
{
    for (int n : plan.sizes)
        makeProgramFolder(list(n), Rows::List, n, today);
}

QString Folders::list(int n) const
{
    return path(QStringLiteral("list-%1").arg(n));
}

void copyProgramFiles(const QString& from, const QString& to)
{
    // QFile::copy does not overwrite: a file already in the target folder stays as it is.
    for (const char* file : {"kiv.mdb", "bell.txt"})
        QFile::copy(QDir(from).filePath(QString::fromLatin1(file)),
                    QDir(to).filePath(QString::fromLatin1(file)));
}

} // namespace kivbench
