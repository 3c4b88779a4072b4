// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// kivbench: how fast the program is, against bare Qt doing the same work on the same data.
//
// The parent makes the program folders (not measured), runs every measurement as a child
// process of its own on the offscreen platform, and prints one table: each figure's median,
// its baseline from the same run on the same rows, the ratio, the target and whether it is met.
// The plan says what is measured (plan.h), the runner measures it (runner.h, outside.h), the
// report prints it (report.h, table.h); the probes are the measurements (probes.h).
#include "fixture.h"
#include "outside.h"
#include "plan.h"
#include "probes.h"
#include "report.h"
#include "runner.h"
#include "table.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace
{

int bench(bool quick)
{
    const kivbench::Plan plan(quick);
    const kivbench::Folders folders;
    kivbench::progress(QStringLiteral("making the task databases"));
    folders.make(plan, QDate::currentDate());
    return kivbench::report(plan, kivbench::measure(plan, folders));
}

// kivbench --memory: only the starts from outside at 0 and 1,000 tasks, beside the bare list
// and the bare list with a tray icon.
int memoryOnly()
{
    kivbench::Plan plan(false);
    plan.sizes = {0, 1000};
    plan.outsideHistory = false;
    const kivbench::Folders folders;
    kivbench::progress(QStringLiteral("making the task databases"));
    folders.makeLists(plan, QDate::currentDate());
    return kivbench::reportOutsideStarts(plan, kivbench::measureOutsideStarts(plan, folders));
}

// kivbench --after-ring: only the rows after a ring, in about two minutes.
int afterRingOnly()
{
    QTemporaryDir dir(QDir(QDir::tempPath()).filePath(QStringLiteral("kivbench-XXXXXX")));
    if (!dir.isValid())
        throw std::runtime_error("cannot make a temporary folder");
    const QString source = dir.filePath(QStringLiteral("list-1000"));
    kivbench::makeProgramFolder(source, kivbench::Rows::List, 1000, QDate::currentDate());
    const QString run = dir.filePath(QStringLiteral("run"));
    QDir().mkpath(run);
    kivbench::copyProgramFiles(source, run);
    const QString perf = QStandardPaths::findExecutable(QStringLiteral("perf"));
    kivbench::XServer x;
    if (perf.isEmpty() || x.display().isEmpty())
        throw std::runtime_error("the rows after a ring need perf and Xvfb");
    kivbench::progress(QStringLiteral("a ring, its snooze, 30 s, then idle"));
    const int seconds = 60;
    const std::optional<kivbench::AfterRing> a =
        kivbench::measureAfterRing(source, run, x.display(), perf, seconds, 30);
    kivbench::Table t;
    kivbench::afterRingRows(t, a, seconds);
    t.print();
    std::printf("\n%d target(s) missed\n", t.missed());
    return a ? 0 : 3;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--probe") == 0)
        return kivbench::runProbe(argc, argv);
    QCoreApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const bool afterRing = args == QStringList{QStringLiteral("--after-ring")};
    const bool memory = args == QStringList{QStringLiteral("--memory")};
    if (!args.isEmpty() && args != QStringList{QStringLiteral("--quick")} && !afterRing &&
        !memory) {
        std::fprintf(stderr, "usage: kivbench [--quick | --after-ring | --memory]\n");
        return 2;
    }
    try {
        if (afterRing)
            return afterRingOnly();
        if (memory)
            return memoryOnly();
        return bench(!args.isEmpty());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kivbench: %s\n", error.what());
        return 1;
    }
}
