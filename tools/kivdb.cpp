// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// kivdb init PATH: writes a new, empty task database.
// kivdb init: makes the program folder the installed program uses, when there is none.
// kivdb prepare FOLDER: makes a program folder (a new kiv.mdb and bell.txt unless there are
// ones already, and the four bell sounds), as the program does for a user's own folder.
// kivdb instance-name FOLDER: the single-instance socket the program in FOLDER uses for the
// calling user.
// kivdb export FILE.ics [FOLDER]: writes every task of the program folder as iCalendar.
// kivdb import FILE.ics [FOLDER]: adds and updates tasks from an iCalendar file, all or none.
// kivdb sync ICSFOLDER [FOLDER]: makes the tasks and a folder of .ics files equal both ways.
// kivdb resolve ICSFOLDER A B: vdirsyncer's conflict resolution (tools/kivdb_resolve.cpp).
// Exit 0: synced whole; 3: synced, with files or tasks left out (each named on standard
// output); 4: another sync of the program folder is running (nothing done); 1: nothing done.
// The running program runs this as a child of its own.
// Without FOLDER, the folder the installed program uses (its user's data folder); one that
// is not there is never made but by "kivdb init". Each of the three names its folder first.
#include "base/error.h"
#include "calendar/sync.h"
#include "calendar/transfer.h"
#include "setup/programfolder.h"
#include "store/folder.h"
#include "store/schema.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cstdio>
#include <unistd.h>

namespace
{

void print(std::FILE* stream, const QString& line)
{
    std::fprintf(stream, "%s\n", line.toLocal8Bit().constData());
}

QString installedFolder()
{
    return kiv::setup::programFolderPath(
        QCoreApplication::applicationDirPath(),
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}

// The program folder a command works on: the one given, else the installed program's, which
// must be there already. Empty (and told) when there is none.
QString commandFolder(const QString& given)
{
    QString folder = given;
    if (folder.isEmpty()) {
        folder = installedFolder();
        if (!QFileInfo::exists(folder)) {
            print(stderr, QStringLiteral("kivdb: there is no program folder at %1, so there are "
                                         "no tasks to work on. kiv makes it at its first start; "
                                         "\"kivdb init\" makes it now.")
                              .arg(folder));
            return {};
        }
        try {
            folder = kiv::setup::chooseProgramFolder(
                QCoreApplication::applicationDirPath(),
                QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
        } catch (const kiv::Error& error) {
            print(stderr, QStringLiteral("kivdb: %1").arg(error.message()));
            return {};
        }
    }
    print(stdout, QStringLiteral("Program folder: %1").arg(folder));
    return folder;
}

// "kivdb init" alone: the installed program's folder, made as its first start makes it.
int initFolder()
{
    const QString folder = installedFolder();
    const bool there = QFileInfo::exists(folder);
    try {
        kiv::setup::chooseProgramFolder(
            QCoreApplication::applicationDirPath(),
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    } catch (const kiv::Error& error) {
        print(stderr, QStringLiteral("kivdb: %1").arg(error.message()));
        return 1;
    }
    print(stdout,
          there ? QStringLiteral("Program folder: %1 (there already, kept as it is)").arg(folder)
                : QStringLiteral("Program folder: %1 (made)").arg(folder));
    return 0;
}

int exportOrImport(const QString& command, const QString& file, const QString& folder)
{
    try {
        if (command == QLatin1String("export")) {
            kiv::calendar::exportFolder(folder, file);
            return 0;
        }
        const kiv::calendar::ImportResult result = kiv::calendar::importFile(folder, file);
        for (const QString& note : result.notes)
            print(stdout, QStringLiteral("%1: %2").arg(file, note));
        print(stdout, QStringLiteral("%1: %2 added, %3 updated")
                          .arg(file)
                          .arg(result.added)
                          .arg(result.updated));
    } catch (const kiv::Error& error) {
        print(stderr, QStringLiteral("kivdb: %1").arg(error.message()));
        return 1;
    }
    return 0;
}

int syncFolder(const QString& icsFolder, const QString& folder)
{
    try {
        const auto result = kiv::calendar::FolderSync(folder, icsFolder).run();
        for (const QString& note : result.notes)
            print(stdout, QStringLiteral("%1: %2").arg(icsFolder, note));
        print(stdout, QStringLiteral("%1: %2 files written, %3 tasks taken, %4 files and %5 tasks "
                                     "deleted, %6 conflicts kept")
                          .arg(icsFolder)
                          .arg(result.toFolder)
                          .arg(result.fromFolder)
                          .arg(result.deletedFiles)
                          .arg(result.deletedTasks)
                          .arg(result.conflicts));
        // A file left out is a sync not done whole.
        return result.notes.isEmpty() ? 0 : 3;
    } catch (const kiv::Error& error) {
        print(stderr, QStringLiteral("kivdb: %1").arg(error.message()));
        return error.kind() == kiv::Error::Kind::Locked ? 4 : 1;
    }
}

} // namespace

int resolveCommand(const QStringList& args);

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QString command = args.size() >= 2 ? args.at(1) : QString();
    if (command == QLatin1String("resolve"))
        return resolveCommand(args);
    const bool transfer = command == QLatin1String("export") ||
                          command == QLatin1String("import") || command == QLatin1String("sync");
    const bool valid = transfer
                           ? args.size() == 3 || args.size() == 4
                           : (args.size() == 3 && (command == QLatin1String("init") ||
                                                   command == QLatin1String("prepare") ||
                                                   command == QLatin1String("instance-name"))) ||
                                 (args.size() == 2 && command == QLatin1String("init"));
    if (!valid) {
        std::fprintf(stderr, "usage: kivdb init [PATH] | kivdb prepare FOLDER | kivdb "
                             "instance-name FOLDER | kivdb export FILE.ics [FOLDER] | kivdb "
                             "import FILE.ics [FOLDER] | kivdb sync ICSFOLDER [FOLDER]\n");
        return 2;
    }
    if (transfer) {
        const QString folder = commandFolder(args.size() == 4 ? args.at(3) : QString());
        if (folder.isEmpty())
            return 1;
        if (command == QLatin1String("sync"))
            return syncFolder(args.at(2), folder);
        return exportOrImport(command, args.at(2), folder);
    }
    if (args.size() == 2)
        return initFolder();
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
