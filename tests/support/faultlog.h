// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace kiv::test
{

// One line of the fault suite's closing table: a fault tried, whether the program survived
// it (nothing crashed, froze or changed that should not), and how many rows it lost.
// The lines go to the file named by KIV_FAULT_LOG (set by ctest), and to standard error.
void recordFault(const QString& fault, bool survived, int rowsLost);

} // namespace kiv::test

namespace kiv::test
{

// Records one fault when it goes out of scope: survived unless the current test has failed
// by then (a failed check returns early, so the line is written all the same).
class FaultRecord
{
public:
    explicit FaultRecord(QString fault) : fault_(std::move(fault)) {}
    ~FaultRecord();
    FaultRecord(const FaultRecord&) = delete;
    FaultRecord& operator=(const FaultRecord&) = delete;
    int rowsLost = 0;

private:
    QString fault_;
};

} // namespace kiv::test
