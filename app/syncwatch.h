// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

namespace kiv
{

// The running program's side of the folder sync: when the program folder's "sync.txt" names a
// folder of .ics files (its first line: a leading "~" is the home folder, a relative path is
// taken from the program folder, any other as it is), the tasks and that folder are synced at
// the start, whenever the database changes (databaseChanged, called by the program's one watch
// of kiv.mdb) and whenever the folder changes; a sync.txt written or changed while the program
// runs is followed. Each sync is "kivdb sync" run as a child process: nothing of it runs on the
// window thread, and the program itself needs no calendar library. The child commits its work
// in one transaction, which the program's watch of kiv.mdb then sees. One child at a time:
// changes meanwhile make one more run after it. A child that runs longer than timeLimitMs is
// ended and told. A failing sync is told once, until one succeeds again; the program goes on.
class SyncWatch : public QObject
{
public:
    // kivdb: the path of the kivdb program (beside the program's own).
    SyncWatch(QString programFolder, QString kivdb, std::function<void(const QString&)> tell);
    ~SyncWatch() override;

    static QString settingPath(const QString& programFolder);
    // The folder the setting names, as an absolute path; empty when there is none.
    static QString folderOf(const QString& line, const QString& programFolder, const QString& home);
    // The folder the setting names; empty when there is no setting.
    QString folder() const { return folder_; }
    // Reads the setting, syncs once and watches both sides.
    void start();
    // The task database changed (by anyone): a sync soon.
    void databaseChanged();
    // One sync now (after the one running, when one runs).
    void syncNow();
    bool running() const { return process_ != nullptr; }

    int timeLimitMs = 120000;
    // After each run: whether it synced whole (tests wait for it).
    std::function<void(bool ok)> ended;
    // The first run that synced whole after a failure was told: that telling can go.
    std::function<void()> recovered;

private:
    void readSetting();
    void watch();
    void finished(int code, QProcess::ExitStatus status);
    void failed(const QString& why);

    QString programFolder_;
    QString kivdb_;
    QString folder_;
    std::function<void(const QString&)> tell_;
    QFileSystemWatcher watcher_;
    // A burst of events (a sync's own writes, vdirsyncer's files) makes one sync.
    QTimer soon_;
    QTimer limit_;
    std::unique_ptr<QProcess> process_;
    bool again_ = false;
    bool overTime_ = false;
    QString told_;
    bool failureShown_ = false;
};

} // namespace kiv
