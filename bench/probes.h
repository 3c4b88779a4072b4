// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The measurements, each run in a process of its own (so its peak memory is its own). A probe
// prints its results as "key=value" lines on standard output and returns the exit status.
namespace kivbench
{

// argv: kivbench --probe NAME ARGS...
int runProbe(int argc, char** argv);

} // namespace kivbench
