// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The program folder: kiv.mdb, bell.txt and the four bell sounds, kept together. Above both the
// store and the bells, since it writes a database and the bells.
namespace kiv::setup
{

// Fills folder, made when missing, with a new kiv.mdb (both tables and the three grades),
// bell.txt naming "Bell 1" and the sounds "Bell 1.wav" to "Bell 4.wav". An existing kiv.mdb or
// bell.txt is kept; the sounds are written anew. Throws kiv::Error naming the file.
void prepareFolder(const QString& folder);

// The folder a program started from executableDir works in: executableDir itself when it
// holds kiv.mdb or bell.txt (a portable folder), else "kiv" under dataHome, the user's data
// folder. That one is prepared when it does not exist yet, whole or not at all, also when two
// programs start at once; an existing one is used as it is, unless it belongs to another user or
// others may write to it. Throws kiv::Error naming the folder. The program folder's kiv.mdb and
// kiv.state are made private (makePrivate).
QString chooseProgramFolder(const QString& executableDir, const QString& dataHome);

// The folder chooseProgramFolder works in, found without making or changing anything.
QString programFolderPath(const QString& executableDir, const QString& dataHome);

} // namespace kiv::setup
