// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "probes.h"

#include "fixture.h"
#include "probekit.h"

#include <QCoreApplication>
#include <QDate>
#include <cstdio>

// The probes by name, for kivbench --probe.
namespace kivbench
{

// Compares the name in argv[2] with the known ones in turn and hands the words after it to the
// probe that matches, whose status it returns. Numbers go through toInt, so a missing or
// unreadable one arrives as 0.
int runProbe(int argc, char** argv)
{
    quietPlatform();
    // An argument past the end of argv reads as an empty string. So "load DIR 5" runs five timed
    // loads with sortRuns 0, which leaves the sort clicks out.
    const auto arg = [&](int i) { return i < argc ? QString::fromLocal8Bit(argv[i]) : QString(); };
    const QString name = arg(2);
    // Qt gets only the program name, so the probe's own arguments stay out of its way.
    int qtArgc = 1;
    if (name == QLatin1String("start-app"))
        return probeStartApp(qtArgc, argv, arg(3));
    if (name == QLatin1String("start-bare"))
        return probeStartBare(qtArgc, argv, arg(3));
    if (name == QLatin1String("load"))
        return probeLoad(qtArgc, argv, arg(3), arg(4).toInt(), arg(5).toInt());
    if (name == QLatin1String("alarms"))
        return probeAlarms(qtArgc, argv, arg(3), arg(4), arg(5).toInt());
    if (name == QLatin1String("poll"))
        return probePoll(qtArgc, argv, arg(3), arg(4).toInt());
    if (name == QLatin1String("return"))
        return probeReturn(qtArgc, argv, arg(3), arg(4).toInt());
    // One probe serves both names; the second comparison is its trayIcon flag.
    if (name == QLatin1String("show-bare") || name == QLatin1String("show-bare-tray"))
        return probeShowBare(qtArgc, argv, arg(3), name == QLatin1String("show-bare-tray"));
    if (name == QLatin1String("ring"))
        return probeRing(qtArgc, argv, arg(3));
    if (name == QLatin1String("after-ring"))
        return probeAfterRing(qtArgc, argv, arg(3));
    if (name == QLatin1String("cycles"))
        return probeCycles(qtArgc, argv, arg(3), arg(4), arg(5).toInt());
    if (name == QLatin1String("make-folder")) {
        // For profiling one probe by hand:
        // kivbench --probe make-folder DIR list|pending|done|history N
        QCoreApplication application(qtArgc, argv);
        const QString kind = arg(4);
        // A kind other than the three named here gives the plain list. The folder is made for
        // today's date, the day to which probeAlarms and probeRing set their clocks.
        makeProgramFolder(arg(3),
                          kind == QLatin1String("pending")   ? Rows::PendingToday
                          : kind == QLatin1String("done")    ? Rows::DoneToday
                          : kind == QLatin1String("history") ? Rows::History
                                                             : Rows::List,
                          arg(5).toInt(), QDate::currentDate());
        return 0;
    }
    std::fprintf(stderr, "kivbench: unknown probe %s\n", argv[2]);
    // Differs from the 5, 6 and 7 that probes return when they cannot measure.
    return 2;
}

} // namespace kivbench
