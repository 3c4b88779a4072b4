// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/conflict.h"

#include "base/error.h"
#include "calendar/sync.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

namespace kiv::calendar
{

namespace
{

// Settles a conflict between two versions of a task. Both files are read and parsed before
// anything is written, and the later change is chosen as the winner. A losing task that differs is
// saved as a file of its own first, and only then is the losing input overwritten, so a failure to
// save the copy throws with both inputs untouched.
struct Version {
    QByteArray data;
    Entry entry;
    QDateTime changed;
};

Version readVersion(const QString& path, const QDateTime& now)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot read %1: %2").arg(path, in.errorString()));
    Version v;
    v.data = in.readAll();
    if (in.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("Cannot read %1: %2").arg(path, in.errorString()));
    const Parsed parsed = fromIcs(v.data, QFileInfo(path).fileName(), now);
    if (parsed.entries.isEmpty())
        throw Error(QStringLiteral("%1 holds no task").arg(path));
    v.entry = parsed.entries.first();
    v.changed = v.entry.lastModified.isValid() ? v.entry.lastModified : v.entry.dtstamp;
    return v;
}

void writeWhole(const QString& path, const QByteArray& data)
{
    QSaveFile out(path);
    // A short write counts as a failure too. The data replaces path only at commit(), so a failed
    // write leaves the earlier content in place.
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.commit())
        throw Error(QStringLiteral("Cannot write %1: %2").arg(path, out.errorString()));
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

Task conflictingCopy(const Task& loser)
{
    Task copy = loser;
    copy.desc = FolderSync::conflictMark() + loser.desc;
    if (copy.alarm == QLatin1String("Yes"))
        copy.snooze = QStringLiteral("1");
    return copy;
}

Resolution resolveConflict(const QString& icsFolder, const QString& a, const QString& b,
                           const QDateTime& now)
{
    if (icsFolder.isEmpty() || !QFileInfo(icsFolder).isDir())
        throw Error(QStringLiteral("The sync folder %1 is not there").arg(icsFolder));
    const Version va = readVersion(a, now);
    const Version vb = readVersion(b, now);
    // The later change wins; of two of the same time, the same one on every machine.
    bool aWins = va.changed > vb.changed;
    // Comparing bytes does not depend on the order of the arguments: contents "X" and "Y" give "Y"
    // either way.
    if (va.changed == vb.changed)
        aWins = va.data >= vb.data;
    const Version& winner = aWins ? va : vb;
    const Version& loser = aWins ? vb : va;
    Resolution result;
    result.winner = aWins ? QStringLiteral("a") : QStringLiteral("b");

    Task w = winner.entry.task;
    Task l = loser.entry.task;
    // The parsed tasks are compared, not the bytes, so files that differ only in what Task does
    // not hold leave result.copy empty.
    if (!(w == l)) {
        Entry copy = loser.entry;
        copy.task = conflictingCopy(loser.entry.task);
        // A UID of the copy's own, the same for the same conflict on every machine.
        const QByteArray seed = QCryptographicHash::hash(
            QByteArray(winner.data + '\0' + loser.data), QCryptographicHash::Sha256);
        // The first 16 of the hash's 32 bytes make the UUID. The winner's bytes are hashed first
        // whichever argument they came from, so resolving the same conflict again replaces the
        // same file instead of adding a second copy.
        copy.uid = QUuid::fromRfc4122(seed.left(16)).toString(QUuid::WithoutBraces) +
                   QStringLiteral("-conflict@kiv");
        copy.lastModified = now.toUTC();
        copy.dtstamp = now.toUTC();
        result.copy = QDir(icsFolder).filePath(copy.uid + QStringLiteral(".ics"));
        writeWhole(result.copy, toIcs(copy, loser.data, now));
    }
    // The winner's raw bytes are written, not a new serialization, so both files end up identical.
    writeWhole(aWins ? b : a, winner.data);
    return result;
}

} // namespace kiv::calendar
