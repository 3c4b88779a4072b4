// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace kiv::calendar
{

// A file of a folder others write (a sync folder, a side file, a calendar to import), read
// only when it is a regular file of at most maxSize bytes: a FIFO, a device or a symlink to one
// is never opened for reading (the open does not wait), a longer file is not read past its
// limit. Empty with why set (in words, without the file's name) when it is not read.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxSize, QString* why);

// Replaces path whole or not at all, with mode 0600: written beside it as path + ".new-PID",
// every byte checked to the disk (write, fdatasync, close), then renamed over it. A symlink of
// that name is replaced, never written through. False with why set (the system's words, "No
// space left on device" for a full disk) when it could not be written: the old file is as it
// was, and nothing of this try is left.
bool writePrivateFile(const QString& path, const QByteArray& bytes, QString* why);

// Removes what a killed writePrivateFile left beside the files of folder (names ending in
// ".new-PID" of a process that is gone); pattern selects the names ("*.ics.new-*").
void removeLeftovers(const QString& folder, const QString& pattern);

// The room a size takes, as the notes tell it ("4 MB").
QString sizeInWords(qint64 bytes);

} // namespace kiv::calendar
