// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated month (tst_scheduler_sim) in the zones whose days are odd: an autumn hour that
// runs twice (Dublin, whose winter time is its "daylight saving", St. John's at half hours,
// Lord Howe's half-hour change), a spring gap, and Apia's skipped 30 December 2011; and more
// seeds in the zones of the other table. Each row is a ctest entry of its own, so that they run
// side by side.
#include "alarm/expanderlibrary.h"
#include "support/repeatworld.h"
#include "support/simworld.h"

#include <QTest>

using namespace kiv::sim;

class TestSchedulerZones : public QObject
{
    Q_OBJECT
private slots:
    void month_data();
    void month();
    void repeating_data();
    void repeating();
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

void TestSchedulerZones::repeating_data()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<quint64>("seed");
    // Repeating alarms where the days are odd: Apia's skipped 30 December 2011, Lord Howe's
    // half-hour changes, Dublin's winter "daylight saving", St. John's half hours.
    QTest::newRow("apia-2011") << "Pacific/Apia" << QDate(2011, 12, 1) << QDate(2012, 4, 20)
                               << quint64(61);
    QTest::newRow("lordhowe-2026")
        << "Australia/Lord_Howe" << QDate(2026, 3, 20) << QDate(2026, 10, 20) << quint64(62);
    QTest::newRow("dublin-2026") << "Europe/Dublin" << QDate(2026, 3, 20) << QDate(2026, 11, 5)
                                 << quint64(63);
    QTest::newRow("stjohns-2027") << "America/St_Johns" << QDate(2027, 2, 20) << QDate(2027, 11, 20)
                                  << quint64(64);
}

void TestSchedulerZones::repeating()
{
    QFETCH(QString, zone);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(quint64, seed);
    const QTimeZone tz(zone.toLatin1());
    QVERIFY(tz.isValid());
    const RepeatRun run = runRepeating(tz, from, to, seed, []() -> const kiv::alarm::Expander& {
        return kiv::alarm::ExpanderLibrary::load(QStringLiteral(KIVRECUR_PATH));
    });
    QVERIFY2(run.faults == 0, qPrintable(run.verdict));
    QVERIFY2(run.judged > 300, "too few occurrences to judge");
}

QTEST_GUILESS_MAIN(TestSchedulerZones)
#include "tst_scheduler_zones.moc"
