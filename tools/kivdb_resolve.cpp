// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// kivdb resolve ICSFOLDER A B: vdirsyncer's conflict resolution for kiv's folder of .ics
// files (conflict_resolution = ["command", "kivdb", "resolve", ICSFOLDER]): the later change
// wins and is written into both A and B; the other is kept as a conflicting copy, a new file
// of ICSFOLDER.
#include "base/error.h"
#include "calendar/conflict.h"

#include <QStringList>
#include <cstdio>

int resolveCommand(const QStringList& args)
{
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: kivdb resolve ICSFOLDER A B\n");
        return 2;
    }
    try {
        const kiv::calendar::Resolution r =
            kiv::calendar::resolveConflict(args.at(2), args.at(3), args.at(4));
        std::printf("%s wins%s%s\n",
                    qPrintable(r.winner == QLatin1String("a") ? args.at(3) : args.at(4)),
                    r.copy.isEmpty() ? "" : "; the other is kept in ", qPrintable(r.copy));
    } catch (const kiv::Error& error) {
        std::fprintf(stderr, "kivdb: %s\n", qPrintable(error.message()));
        return 1;
    }
    return 0;
}
