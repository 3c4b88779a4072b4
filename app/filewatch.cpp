// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/filewatch.h"

#include <QFileInfo>

namespace kiv
{

namespace
{
// A commit touches the journal and the file several times within milliseconds.
constexpr int kSettleMs = 200;
} // namespace

FileWatch::FileWatch(QString databasePath) : path_(std::move(databasePath))
{
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    QObject::connect(&settle_, &QTimer::timeout, &watcher_, [this] { settled(); });
    QObject::connect(&watcher_, &QFileSystemWatcher::fileChanged, &watcher_, [this] { changed(); });
    QObject::connect(&watcher_, &QFileSystemWatcher::directoryChanged, &watcher_,
                     [this] { changed(); });
    identity_ = store::fileIdentity(path_);
    arm();
}

void FileWatch::settled()
{
    const std::optional<store::FileIdentity> now = store::fileIdentity(path_);
    // Gone for a moment: whatever comes by the name is looked at when it comes.
    const bool other = now && identity_ && now != identity_;
    if (now)
        identity_ = now;
    if (other && replaced)
        replaced();
    else if (touched)
        touched();
}

void FileWatch::changed()
{
    arm();
    settle_.start();
}

void FileWatch::arm()
{
    // The folder tells of a journal or -wal that appears and of a file replaced by rename.
    const QString folder = QFileInfo(path_).absolutePath();
    if (!watcher_.directories().contains(folder))
        watcher_.addPath(folder);
    const QStringList watched = watcher_.files();
    const QStringList files = {path_, path_ + QStringLiteral("-wal"),
                               path_ + QStringLiteral("-journal")};
    for (const QString& file : files) {
        const bool exists = QFileInfo::exists(file);
        if (watched.contains(file)) {
            // Gone or replaced: the old inode's watch tells nothing more.
            watcher_.removePath(file);
        }
        if (exists)
            watcher_.addPath(file);
    }
}

} // namespace kiv
