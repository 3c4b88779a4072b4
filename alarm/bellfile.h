// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// bell.txt: one line holding the chosen bell's name.
namespace kiv::bellfile
{

// The first value of the file: the first line (ended by CR, LF or CR LF, after a UTF-8
// byte order mark if there is one) up to its end or a comma; a value that begins with a
// double quote runs to the next one within the line and is taken without the quotes.
// A missing or empty file gives an empty name.
QString read(const QString& path);
// The first value of a file's content, as read() takes it.
QString firstValue(const QByteArray& content);
// Replaces the file with the name and CR LF. Throws kiv::Error naming the file.
void write(const QString& path, const QString& name);

} // namespace kiv::bellfile
