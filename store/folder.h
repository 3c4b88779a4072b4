#pragma once

#include <QString>

// The program folder: kiv.mdb, bell.txt and the four bell sounds, kept together.
namespace kiv::store
{

// Fills folder, made when missing, with a new kiv.mdb (both tables and the three grades),
// bell.txt naming "Bell 1" and the sounds "Bell 1.wav" to "Bell 4.wav". An existing kiv.mdb or
// bell.txt is kept; the sounds are written anew. Throws kiv::Error naming the file.
void prepareFolder(const QString& folder);

// The folder a program started from executableDir works in: executableDir itself when it
// holds kiv.mdb or bell.txt (a portable folder), else "kiv" under dataHome, the user's data
// folder. That one is prepared when it does not exist yet, whole or not at all, also when two
// programs start at once; an existing one is used as it is. Throws kiv::Error naming the
// folder.
QString chooseProgramFolder(const QString& executableDir, const QString& dataHome);

// The single-instance socket of a program folder for a user id: a file in /tmp named after
// both, so that only that user's program in that folder (by any path to it) meets it there.
QString instanceSocketName(const QString& programFolder, unsigned userId);

} // namespace kiv::store
