// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/syncwatch.h"

#include "base/error.h"
#include "calendar/sync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <utility>

namespace kiv
{

SyncWatch::SyncWatch(QString programFolder, std::function<void(const QString&)> tell)
    : programFolder_(std::move(programFolder)), tell_(std::move(tell))
{
    soon_.setSingleShot(true);
    soon_.setInterval(300);
    connect(&soon_, &QTimer::timeout, this, [this] { syncNow(); });
    // Each event starts the 300 ms again, so the sync waits for a quiet spell: events at 0, 100
    // and 250 ms give one sync at 550 ms.
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { soon_.start(); });
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] { soon_.start(); });
}

QString SyncWatch::settingPath(const QString& programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral("sync.txt"));
}

void SyncWatch::start()
{
    QFile setting(settingPath(programFolder_));
    if (!setting.open(QIODevice::ReadOnly))
        return;
    const QString line = QString::fromUtf8(setting.readLine()).trimmed();
    if (line.isEmpty())
        return;
    // An absolute line is kept as it is. Until this is set, syncNow does nothing and reports
    // success.
    folder_ = QDir(programFolder_).absoluteFilePath(line);
    syncNow();
}

bool SyncWatch::syncNow()
{
    if (folder_.isEmpty())
        return true;
    bool ok = true;
    try {
        const auto result = calendar::FolderSync(programFolder_, folder_).run();
        // A run that finishes but leaves notes counts as failed too, with all its notes told in
        // one message.
        if (!result.notes.isEmpty()) {
            ok = false;
            failed(result.notes.join(QLatin1Char('\n')));
        }
    } catch (const Error& error) {
        ok = false;
        failed(error.message());
    }
    // Forgetting the last message lets the same failure be told again if it returns after a
    // success.
    if (ok)
        told_.clear();
    // Done after a failed sync as well, so that a later change can still start the next attempt.
    watch();
    return ok;
}

void SyncWatch::watch()
{
    // A file replaced by a rename, or a folder made again, is watched afresh.
    const QString database = QDir(programFolder_).filePath(QStringLiteral("kiv.mdb"));
    // QFileSystemWatcher drops a file once it is removed or renamed away, so the path has to be
    // added again.
    if (!watcher_.files().contains(database))
        watcher_.addPath(database);
    const QString folder = QFileInfo(folder_).isDir() ? folder_
                                                      // for the folder's coming back
                                                      : QFileInfo(folder_).absolutePath();
    // Leaves one directory watched at most, either the folder or its parent; directories() returns
    // a list of its own, so removing paths inside the loop does not disturb it.
    for (const QString& old : watcher_.directories())
        if (old != folder)
            watcher_.removePath(old);
    if (!watcher_.directories().contains(folder))
        watcher_.addPath(folder);
}

void SyncWatch::failed(const QString& why)
{
    const QString text =
        QStringLiteral("The tasks could not be synced with %1:\n%2").arg(folder_, why);
    std::fprintf(stderr, "kiv: %s\n", text.toLocal8Bit().constData());
    // The whole text is compared, so a new reason is told even without a success in between;
    // stderr gets every failure.
    if (text == told_)
        return;
    told_ = text;
    tell_(text);
}

} // namespace kiv
