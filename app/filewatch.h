// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/folder.h"

#include <QFileSystemWatcher>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

namespace kiv
{

// Tells that the task database may have been written, by anyone: kiv.mdb, its -wal and its
// -journal changed, came or went. The kernel's file watch costs nothing while the files stay
// as they are; the caller tells others' writes from the program's own. It also tells when the
// name kiv.mdb has come to stand for another file (a restore, a sync tool or an editor that
// saves by rename): the program's connection and the data version it reads stay on the old,
// deleted file until the program opens the new one.
class FileWatch
{
public:
    explicit FileWatch(QString databasePath);
    // Once a burst of changes has settled.
    std::function<void()> touched;
    // Once a burst of changes has settled and kiv.mdb is another file (another device and
    // inode) than before: instead of touched.
    std::function<void()> replaced;

private:
    // The files as they are now: one replaced (a new inode) is watched afresh.
    void arm();
    void changed();
    void settled();
    QString path_;
    QFileSystemWatcher watcher_;
    QTimer settle_;
    // The file the name stood for when last looked at.
    std::optional<store::FileIdentity> identity_;
};

} // namespace kiv
