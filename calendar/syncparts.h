// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calendar/ical.h"
#include "store/synctables.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

// What the steps of the folder sync share (calendar/sync*.cpp): for calendar/ alone, callers
// use calendar/sync.h.
namespace kiv::calendar::detail
{

// What the last sync saw of one task and its file.
struct Pair {
    QString id;
    QString file;
    QByteArray dbPrint;
    QByteArray filePrint;
};

struct Memory {
    QString folder;
    QList<Pair> pairs;
};

// One file of the sync folder holds one task: larger ones are refused by name.
constexpr qint64 kMaxFile = 16 * 1024 * 1024;

// A file as the folder has it now.
struct FileItem {
    bool good = false;
    Entry entry;
    QByteArray print;
    QDateTime modified;
    QByteArray data; // as read: a task written back to it changes only what kiv owns of it
};

// The memory an earlier version kept in the side file kiv.sync.
Memory loadMemory(const QString& path);
QList<store::calendar::Pair> rowsOf(const QList<Pair>& pairs);
QList<Pair> pairsOf(const QList<store::calendar::Pair>& rows);

// One sync per program folder at a time: a lock on the folder itself (flock, let go by the
// system when the process ends, however it ends), taken before anything is read.
class FolderLock
{
public:
    FolderLock(const QString& folder, int waitMs);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_ = -1;
};

// When the program's side last changed: kiv.mdb, or its write-ahead log in WAL mode.
QDateTime databaseModified(const QString& dbPath);

// The folder as it is now: regular files only, each within its bounds; the others are named
// in the notes and kept as not good, so that they and their tasks are left as they are.
QMap<QString, FileItem> readFolder(const QDir& dir, const QDateTime& now, QStringList* notes);

// A name as vdirsyncer's filesystem storage makes them: the UID when its characters are safe in
// any file name, else one made from it.
QString fileNameFor(const QString& uid, const QSet<QString>& taken);

} // namespace kiv::calendar::detail
