// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFileSystemWatcher>
#include <QString>
#include <QTimer>
#include <functional>

namespace kiv
{

// Tells that the task database may have been written, by anyone: kiv.mdb, its -wal and its
// -journal changed, came or went. The kernel's file watch costs nothing while the files stay
// as they are; the caller tells others' writes from the program's own.
class FileWatch
{
public:
    explicit FileWatch(QString databasePath);
    // Once a burst of changes has settled.
    std::function<void()> touched;

private:
    // The files as they are now: one replaced (a new inode) is watched afresh.
    void arm();
    void changed();
    QString path_;
    QFileSystemWatcher watcher_;
    QTimer settle_;
};

} // namespace kiv
