// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// kivdb init PATH: writes a new, empty task database.
// kivdb prepare FOLDER: makes a program folder (a new kiv.mdb and bell.txt unless there are
// ones already, and the four bell sounds), as the program does for a user's own folder.
// kivdb instance-name FOLDER: the single-instance socket the program in FOLDER uses for the
// calling user.
#include "base/error.h"
#include "setup/programfolder.h"
#include "store/folder.h"
#include "store/schema.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <unistd.h>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QString command = args.size() == 3 ? args.at(1) : QString();
    if (command != QLatin1String("init") && command != QLatin1String("prepare") &&
        command != QLatin1String("instance-name")) {
        std::fprintf(stderr, "usage: kivdb init PATH | kivdb prepare FOLDER | kivdb "
                             "instance-name FOLDER\n");
        return 2;
    }
    if (command == QLatin1String("instance-name")) {
        // The folder as the program finds it, from the caller's XDG_RUNTIME_DIR.
        const QString folder =
            kiv::store::instanceFolder(qEnvironmentVariable("XDG_RUNTIME_DIR"), ::getuid());
        if (folder.isEmpty())
            return 1;
        const QString name = kiv::store::instanceSocketName(folder, args.at(2), ::getuid());
        std::printf("%s\n", QFile::encodeName(name).constData());
        return 0;
    }
    try {
        if (command == QLatin1String("init"))
            kiv::store::createDatabase(args.at(2));
        else
            kiv::setup::prepareFolder(args.at(2));
    } catch (const kiv::Error& error) {
        std::fprintf(stderr, "kivdb: %s\n", error.what());
        return 1;
    }
    return 0;
}
