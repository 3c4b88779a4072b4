#pragma once

#include <QString>

namespace kiv::test
{

// One line of the fault suite's closing table: a fault tried, whether the program survived
// it (nothing crashed, froze or changed that should not), and how many rows it lost.
// The lines go to the file named by KIV_FAULT_LOG (set by ctest), and to standard error.
void recordFault(const QString& fault, bool survived, int rowsLost);

} // namespace kiv::test
