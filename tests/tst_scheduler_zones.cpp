// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated month (tst_scheduler_sim) in the zones whose days are odd: an autumn hour that
// runs twice (Dublin, whose winter time is its "daylight saving", St. John's at half hours,
// Lord Howe's half-hour change), a spring gap, and Apia's skipped 30 December 2011; and more
// seeds in the zones of the other table. Each row is a ctest entry of its own, so that they run
// side by side.
#include "support/simworld.h"

#include <QTest>

using namespace kiv::sim;

class TestSchedulerZones : public QObject
{
    Q_OBJECT
private slots:
    void month_data();
    void month();
};

void TestSchedulerZones::month_data()
{
    addMonthColumns();
    // The ctest entries name these tags (tests/CMakeLists.txt).
    QTest::newRow("dublin-autumn") << "Europe/Dublin" << QDate(2026, 10, 12) << 9 << quint64(31);
    QTest::newRow("dublin-spring") << "Europe/Dublin" << QDate(2026, 3, 14) << 18 << quint64(32);
    QTest::newRow("apia-2011") << "Pacific/Apia" << QDate(2011, 12, 14) << 21 << quint64(33);
    QTest::newRow("stjohns-autumn")
        << "America/St_Johns" << QDate(2026, 10, 18) << 7 << quint64(34);
    QTest::newRow("lordhowe-autumn")
        << "Australia/Lord_Howe" << QDate(2026, 3, 22) << 12 << quint64(35);
    QTest::newRow("lordhowe-spring")
        << "Australia/Lord_Howe" << QDate(2026, 9, 20) << 23 << quint64(36);
    QTest::newRow("santiago-41") << "America/Santiago" << QDate(2026, 8, 25) << 10 << quint64(41);
    QTest::newRow("berlin-42") << "Europe/Berlin" << QDate(2026, 10, 10) << 16 << quint64(42);
    QTest::newRow("newyork-43") << "America/New_York" << QDate(2026, 3, 1) << 6 << quint64(43);
}

void TestSchedulerZones::month()
{
    const std::optional<Month> month = runRowMonth();
    QVERIFY(month);
    QVERIFY2(month->stats.due > 1000, "the month had too few alarms to judge");
    QVERIFY2(month->faults == 0, qPrintable(month->verdict));
}

QTEST_GUILESS_MAIN(TestSchedulerZones)
#include "tst_scheduler_zones.moc"
