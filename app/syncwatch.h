// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

namespace kiv
{

// The running program's side of the folder sync: when the program folder's "sync.txt" names a
// folder of .ics files (its first line, absolute or relative to the program folder), the tasks
// and that folder are synced at the start and whenever kiv.mdb or the folder changes (file
// events only: nothing wakes the program while both stay as they are). A failing sync is told
// once, until one succeeds again; the program goes on.
class SyncWatch : public QObject
{
public:
    SyncWatch(QString programFolder, std::function<void(const QString&)> tell);

    static QString settingPath(const QString& programFolder);
    // The folder the setting names; empty when there is no setting.
    QString folder() const { return folder_; }
    // Reads the setting, syncs once and watches both sides.
    void start();
    // One sync now; false when it failed (told unless told before).
    bool syncNow();

private:
    void watch();
    void failed(const QString& why);

    QString programFolder_;
    QString folder_;
    std::function<void(const QString&)> tell_;
    QFileSystemWatcher watcher_;
    // A burst of events (a sync's own writes, vdirsyncer's files) makes one sync.
    QTimer soon_;
    QString told_;
};

} // namespace kiv
