// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// The files of a program folder kept private, and where a user's single-instance socket lives.
namespace kiv::store
{

// Where a user's single-instance socket and lock live: runtimeDir (the session's
// XDG_RUNTIME_DIR, empty when unset) when it is a folder of the user's own with mode 0700, else
// "kiv-UID" in the shared temporary folder tmpRoot, made with mode 0700 and checked. A path
// there that is no such folder is replaced when it is the user's; when another user holds it,
// a folder "kiv-UID.XXXXXX" of the user's own is made beside it. Such a folder, once there, is
// used first (the first by name), so that later starts meet there. Whatever is refused is added
// to problems, one line each, naming the path. Empty when no folder can be had.
QString instanceFolder(const QString& runtimeDir, unsigned userId, QStringList* problems = nullptr,
                       const QString& tmpRoot = QStringLiteral("/tmp"));

// The single-instance socket of a program folder for a user id in that user's instanceFolder:
// named after both, so that only that user's program in that folder (by any path to it) meets
// it there. Its lock file is the same name with ".lock" added.
QString instanceSocketName(const QString& instanceFolder, const QString& programFolder,
                           unsigned userId);

// A file as the kernel knows it: its device and inode, whatever path reached it (a link, a
// hard link, a bind mount, another program folder).
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at path, links followed; none when nothing can be found there.
std::optional<FileIdentity> fileIdentity(const QString& path);

// The single-instance lock of a task database for a user, in the user's guard folder: named
// after the database's identity, so that every start on one kiv.mdb meets it, by any path and
// from any session.
QString databaseLockName(const QString& guardFolder, const FileIdentity& database, unsigned userId);

// Takes group and other users' access from a file of the program folder (kiv.mdb, kiv.state):
// a task list is private. A file that is not there, or whose mode cannot be changed, is left.
void makePrivate(const QString& path);

// Replaces a file of the program folder (kiv.state) whole or not at all, with mode 0600: a new
// file beside it, renamed over it. A symlink of that name is replaced, never written through;
// a full disk leaves the old file as it was.
bool replacePrivateFile(const QString& path, const QByteArray& bytes);

} // namespace kiv::store
