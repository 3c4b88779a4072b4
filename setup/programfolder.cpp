// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "setup/programfolder.h"

#include "alarm/bellfile.h"
#include "alarm/bellsynth.h"
#include "base/error.h"
#include "store/folder.h"
#include "store/schema.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv::setup
{

namespace
{

const QString kDatabase = QStringLiteral("kiv.mdb");
const QString kBellFile = QStringLiteral("bell.txt");
const QString kStateFile = QStringLiteral("kiv.state");

QString octal(mode_t mode)
{
    return QStringLiteral("0%1").arg(unsigned(mode & 07777), 3, 8, QLatin1Char('0'));
}

// A user's folder that someone else owns or may write to could hand the program another
// task list, or read this one: refused, never used silently.
void checkUsersFolder(const QString& folder)
{
    struct stat st {
    };
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return;
    if (st.st_uid != ::getuid())
        throw Error(QStringLiteral("The folder %1 belongs to another user (user id %2); kiv does "
                                   "not use it.")
                        .arg(folder)
                        .arg(st.st_uid));
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        throw Error(QStringLiteral("Other users may write to the folder %1 (mode %2); kiv does "
                                   "not use it.")
                        .arg(folder, octal(st.st_mode)));
}

void makeFilesPrivate(const QString& folder)
{
    const QDir dir(folder);
    store::makePrivate(dir.filePath(kDatabase));
    store::makePrivate(dir.filePath(kStateFile));
}

} // namespace

void prepareFolder(const QString& folder)
{
    const QDir dir(folder);
    if (!QDir().mkpath(folder))
        throw Error(QStringLiteral("Cannot make the program folder %1").arg(folder));
    if (!dir.exists(kDatabase))
        store::createDatabase(dir.filePath(kDatabase));
    if (!dir.exists(kBellFile))
        bellfile::write(dir.filePath(kBellFile), QStringLiteral("Bell 1"));
    for (int bell = 1; bell <= bellsynth::kBellCount; ++bell) {
        const QString path = dir.filePath(QStringLiteral("Bell %1.wav").arg(bell));
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bellsynth::wave(bell)) < 0 ||
            !file.commit())
            throw Error(
                QStringLiteral("Cannot write the bell %1: %2").arg(path, file.errorString()));
    }
}

QString programFolderPath(const QString& executableDir, const QString& dataHome)
{
    const QDir own(executableDir);
    if (own.exists(kDatabase) || own.exists(kBellFile))
        return executableDir;
    return QDir(dataHome).filePath(QStringLiteral("kiv"));
}

QString chooseProgramFolder(const QString& executableDir, const QString& dataHome)
{
    // A portable folder whose kiv.mdb went missing stays the program folder: the load says
    // that the file is missing, where a fresh folder elsewhere would look like lost tasks.
    const QDir own(executableDir);
    if (own.exists(kDatabase) || own.exists(kBellFile)) {
        makeFilesPrivate(executableDir);
        return executableDir;
    }
    const QString folder = QDir(dataHome).filePath(QStringLiteral("kiv"));
    if (QFileInfo::exists(folder)) {
        checkUsersFolder(folder);
        makeFilesPrivate(folder);
        return folder;
    }
    if (!QDir().mkpath(dataHome))
        throw Error(QStringLiteral("Cannot make the folder %1").arg(dataHome));
    // Prepared beside its place and renamed into it: a half-made folder never shows there,
    // and of two programs starting at once one rename wins and both use its folder.
    QTemporaryDir staging(QDir(dataHome).filePath(QStringLiteral(".kiv-XXXXXX")));
    if (!staging.isValid())
        throw Error(
            QStringLiteral("Cannot make a folder in %1: %2").arg(dataHome, staging.errorString()));
    prepareFolder(staging.path());
    if (!QDir().rename(staging.path(), folder) && !QFileInfo(folder).isDir())
        throw Error(QStringLiteral("Cannot make the program folder %1").arg(folder));
    if (!QFileInfo::exists(staging.path()))
        staging.setAutoRemove(false);
    // Another start may have won the rename: that folder is checked as any existing one.
    checkUsersFolder(folder);
    makeFilesPrivate(folder);
    return folder;
}

} // namespace kiv::setup
