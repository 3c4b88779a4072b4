// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "outside.h"

#include <optional>

// The benchmark's report: the table of what was measured, each figure beside its baseline,
// its target and whether it is met, and the notes of figures that failed their own check.
namespace kivbench
{

class Table;
struct Measured;
struct Plan;

// Prints the heading, the table, the notes and the count of targets missed. Returns the exit
// status: 3 when a figure failed its own check (the run is no result), else 0.
int report(const Plan& plan, const Measured& measured);

// The rows after a ring (or a line saying they were not measured), perf's while given.
void afterRingRows(Table& t, const std::optional<AfterRing>& afterRing, int idleSeconds);

// kivbench --memory: the heading and the starts from outside at the plan's sizes. Returns 3
// when they were not measured (no Xvfb or no kiv binary), else 0.
int reportOutsideStarts(const Plan& plan, const Measured& measured);

} // namespace kivbench
