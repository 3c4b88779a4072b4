// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace kiv::store
{

// Writes a new, empty task database at path: both tables and the three grades.
// Refuses to touch an existing file. Throws kiv::Error naming the file.
void createDatabase(const QString& path);

} // namespace kiv::store
