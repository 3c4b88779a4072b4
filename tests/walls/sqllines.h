// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <vector>

// What a line of SQL looks like in a source file: a string that starts a statement, a call
// that runs statement text, or the Qt driver. A comment line is none.
bool looksLikeSql(const QString& line);

// Lines the matcher must find (sql) and must leave alone.
struct SqlSample {
    const char* name;
    const char* line;
    bool sql;
};
const std::vector<SqlSample>& sqlSamples();
