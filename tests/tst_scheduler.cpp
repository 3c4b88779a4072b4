// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "alarm/schedule.h"
#include "alarm/scheduler.h"
#include "app/notifier.h"
#include "mainwindow/kiv.h"
#include "store/connection.h"
#include "support/drive.h"
#include "support/fakes.h"
#include "support/guitest.h"
#include "support/schedulerdriver.h"
#include "windows/bell.h"
#include "windows/kiv1.h"
#include "windows/newtask.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace kiv;
using namespace kiv::test;

namespace
{
const QString kToday = QStringLiteral("2026-12-22");
const QString kTomorrow = QStringLiteral("2026-12-23");
const QString kYesterday = QStringLiteral("2026-12-21");
} // namespace

class TestScheduler : public QObject
{
    Q_OBJECT
private slots:
    void timeOfDay_data();
    void timeOfDay();
    void clockText_data();
    void clockText();

    void timersRunAtLoad();
    void pastAlarmsMarkedWithoutRinging();
    void currentMinuteAtLoad_data();
    void currentMinuteAtLoad();
    void ringsOnEveryPollOfItsMinute();
    void severalTasksAtOneMinute();
    void earlierAndLaterDaysNeverRing();
    void dayChange_data();
    void dayChange();
    void dayChangeSkipsEveryPastAlarmOfTheNewDay();
    void dateSetBack();
    void sleptThroughAlarms();
    void catchUpRingsAlarmOfTheCurrentMinute();
    void unreadableTimesNeverBlock();
    void unreadableTimesPassedAtLoad();
    void noStatementDuringPoll();
    void failingStatementInPollIsFatal();
    void lockedDatabaseNeverSilencesTheDay();
    void earlierDaysToldOnceEver();
    void restartRemembersRingsAndTold();
    void taskWindowOpenAcrossAlarm();
    void writesAfterASnoozeBehindATaskWindow();
    void reportClearedByOk();
    void ringsAndMissedAlarmsAreNotified();
};

void TestScheduler::timeOfDay_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QTime>("time");
    QTest::newRow("09:05") << "09:05" << QTime(9, 5);
    QTest::newRow("00:00") << "00:00" << QTime(0, 0);
    QTest::newRow("23:59") << "23:59" << QTime(23, 59);
    QTest::newRow("24:00") << "24:00" << QTime();
    QTest::newRow("12:60") << "12:60" << QTime();
    QTest::newRow("-3:01") << "-3:01" << QTime();
    QTest::newRow("7.5:30") << "7.5:30" << QTime();
    QTest::newRow("1e1:05") << "1e1:05" << QTime();
    QTest::newRow("9:05") << "9:05" << QTime();
    QTest::newRow("09:5") << "09:5" << QTime();
    QTest::newRow("09.05") << "09.05" << QTime();
    QTest::newRow("empty") << "" << QTime();
    QTest::newRow("+9:05") << "+9:05" << QTime();
}

void TestScheduler::timeOfDay()
{
    QFETCH(QString, text);
    QFETCH(QTime, time);
    const std::optional<QTime> read = schedule::timeOfDay(text);
    QCOMPARE(read.has_value(), time.isValid());
    if (read)
        QCOMPARE(*read, time);
}

void TestScheduler::clockText_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("text");
    QTest::newRow("morning") << QTime(9, 5, 59) << "09:05";
    QTest::newRow("after midnight") << QTime(0, 1, 0) << "00:01";
    QTest::newRow("afternoon") << QTime(14, 30, 12) << "14:30";
}

void TestScheduler::clockText()
{
    QFETCH(QTime, time);
    QFETCH(QString, text);
    QCOMPARE(schedule::clockText(time), text);
}

void TestScheduler::timersRunAtLoad()
{
    Fixture fx;
    fx.app().Main();
    auto* kiv = fx.app().form(u"kiv")->get<KivWindow>();
    QVERIFY(kiv);
    QVERIFY(kiv->Timer1->isActive());
    QCOMPARE(kiv->Timer1->interval(), 2000);
    QVERIFY(kiv->Timer2->isActive());
    QCOMPARE(kiv->Timer2->interval(), 3000);
    // Also while only the tray icon shows.
    QVERIFY(!kiv->isVisible() || fx.app().trayShown());
    QVERIFY(control<QLabel>(kiv, "Label1")->text().isEmpty());
    QVERIFY(control<QLabel>(kiv, "Label3")->text().isEmpty());
    QCOMPARE(kiv->Label8->text(),
             QLocale::system().toString(fx.clock.now().date(), QLocale::ShortFormat));
}

void TestScheduler::pastAlarmsMarkedWithoutRinging()
{
    SchedulerDriver s;
    s.alarm(u"20261220070000"_s, u"07:00"_s);
    s.alarm(u"20261220073000"_s, u"07:30"_s);
    s.alarm(u"20261220090000"_s, u"09:00"_s);
    s.alarm(u"20261220100000"_s, u"10:00"_s);
    QVERIFY(s.load(u"2026-12-22T08:00:00"_s));
    QCOMPARE(s.snooze(u"20261220070000"_s), QStringLiteral("1"));
    QCOMPARE(s.snooze(u"20261220073000"_s), QStringLiteral("1"));
    QCOMPARE(s.snooze(u"20261220090000"_s), QStringLiteral("0"));
    QCOMPARE(s.snooze(u"20261220100000"_s), QStringLiteral("0"));
    QCOMPARE(s.nextBellTime(), QStringLiteral("09:00"));
    QCOMPARE(s.nextBellTaskId(), QStringLiteral("20261220090000"));
    QCOMPARE(s.kiv->Label7->text(), QStringLiteral("Stop"));
    s.poll(u"2026-12-22T08:00:02"_s);
    QCOMPARE(control<QLabel>(s.kiv, "Label1")->text(), QStringLiteral("08:00"));
    QCOMPARE(s.rings(), 0);
    QVERIFY(!s.fx.app().form(u"bell")->isLoaded());
}

void TestScheduler::currentMinuteAtLoad_data()
{
    QTest::addColumn<QString>("at");
    QTest::addColumn<bool>("rings");
    // The current minute is not past: it rings at the next poll, whatever the second.
    QTest::newRow("second 00") << "2026-12-22T09:00:00" << true;
    QTest::newRow("second 01") << "2026-12-22T09:00:01" << true;
    QTest::newRow("second 58") << "2026-12-22T09:00:58" << true;
    QTest::newRow("next minute") << "2026-12-22T09:01:00" << false;
}

void TestScheduler::currentMinuteAtLoad()
{
    QFETCH(QString, at);
    QFETCH(bool, rings);
    SchedulerDriver s;
    s.alarm(u"20261220090000"_s, u"09:00"_s);
    QVERIFY(s.load(at));
    QCOMPARE(s.snooze(u"20261220090000"_s), rings ? QStringLiteral("0") : QStringLiteral("1"));
    // A past alarm is passed over by the scan (and told); one of this minute stays loaded.
    QCOMPARE(s.nextBellTime(), rings ? QStringLiteral("09:00") : QString());
    QCOMPARE(s.toldWhy(u"20261220090000"_s),
             rings ? QString() : QStringLiteral("the program was not running"));
    s.poll(QDateTime::fromString(at, Qt::ISODate).addSecs(1).toString(Qt::ISODate));
    QCOMPARE(s.rings() > 0, rings);
    QCOMPARE(s.fx.app().form(u"bell")->isLoaded(), rings);
}

void TestScheduler::ringsOnEveryPollOfItsMinute()
{
    SchedulerDriver s;
    s.alarm(u"20261220090000"_s, u"09:00"_s);
    s.alarm(u"20261220100000"_s, u"10:00"_s);
    QVERIFY(s.load(u"2026-12-22T08:59:30"_s));
    s.poll(u"2026-12-22T08:59:58"_s);
    QCOMPARE(s.rings(), 0);

    s.fx.clock.set(QStringLiteral("2026-12-22T09:00:00"));
    BellWindow* first = nullptr;
    for (int poll = 0; poll < 30; ++poll) {
        s.kiv->Timer1_Timer();
        QCOMPARE(s.rung(), Rung(poll + 1, u"20261220090000"_s));
        QCOMPARE(s.fx.sound.calls.last().name, QStringLiteral("Bell 1"));
        QCOMPARE(s.fx.sound.calls.last().flags, Sound::SND_ASYNC);
        QVERIFY(s.bell());
        QVERIFY(s.bell()->isVisible());
        if (!first)
            first = s.bell();
        QCOMPARE(s.bell(), first); // shown again, not loaded again
        QCOMPARE(control<QPlainTextEdit>(s.bell(), "Text1")->toPlainText(),
                 QStringLiteral("Task 20261220090000"));
        s.fx.clock.advance(2);
    }
    // The ring changes nothing of the loaded alarm.
    QCOMPARE(s.nextBellTime(), QStringLiteral("09:00"));
    QCOMPARE(s.snooze(u"20261220090000"_s), QStringLiteral("0"));

    // The minute is over without a snooze: the alarm is marked done, the next one loaded.
    s.poll(u"2026-12-22T09:01:00"_s);
    QCOMPARE(s.rings(), 30);
    QCOMPARE(s.snooze(u"20261220090000"_s), QStringLiteral("1"));
    QCOMPARE(s.nextBellTime(), QStringLiteral("10:00"));
    QCOMPARE(s.nextBellTaskId(), QStringLiteral("20261220100000"));
    QCOMPARE(s.pollRung(u"2026-12-22T10:00:04"_s), Rung(31, u"20261220100000"_s));
    // The window still open from 09:00 now shows the task that rings.
    QCOMPARE(control<QPlainTextEdit>(s.bell(), "Text1")->toPlainText(),
             QStringLiteral("Task 20261220100000"));
}

void TestScheduler::severalTasksAtOneMinute()
{
    SchedulerDriver s;
    const QStringList ids = {u"20261220090001"_s, u"20261220090002"_s, u"20261220090003"_s,
                             u"20261220090004"_s};
    for (const QString& id : ids)
        s.alarm(id, u"09:00"_s);
    s.alarm(u"20261220110000"_s, u"11:00"_s);
    QVERIFY(s.load(u"2026-12-22T08:00:00"_s));
    QCOMPARE(s.nextBellTime(), QStringLiteral("09:00"));

    QStringList rang;
    s.poll(u"2026-12-22T09:00:00"_s);
    rang << s.bellTaskId();
    QCOMPARE(control<QPlainTextEdit>(s.bell(), "Text1")->toPlainText(), u"Task "_s + rang.last());

    // Snoozes inside the minute: the next task of the minute is loaded and rings at the next
    // poll in a freshly loaded window; it is marked done once snoozed or its minute is over.
    for (int second = 10; second <= 30; second += 10) {
        s.pressSnooze(QStringLiteral("2026-12-22T09:00:%1").arg(second));
        QVERIFY(!s.fx.app().form(u"bell")->isLoaded());
        QCOMPARE(s.snooze(rang.last()), QStringLiteral("1"));
        const QString loaded = s.nextBellTaskId();
        QVERIFY(!rang.contains(loaded));
        QCOMPARE(s.snooze(loaded), QStringLiteral("0"));
        s.poll(QStringLiteral("2026-12-22T09:00:%1").arg(second + 2));
        QCOMPARE(s.bellTaskId(), loaded);
        QCOMPARE(control<QPlainTextEdit>(s.bell(), "Text1")->toPlainText(), u"Task "_s + loaded);
        QVERIFY(!s.bell()->Label1->isVisible());
        rang << loaded;
    }
    QCOMPARE(s.rings(), 4);
    QCOMPARE(QSet<QString>(rang.begin(), rang.end()), QSet<QString>(ids.begin(), ids.end()));

    // Another round with a fifth task, snoozed after the minute: that task is passed over
    // without ringing (and told), and the alarm after it still rings.
    s.alarm(u"20261220090005"_s, u"09:00"_s);
    s.pressSnooze(u"2026-12-22T09:01:05"_s);
    QCOMPARE(s.nextBellTaskId(), QStringLiteral("20261220090005"));
    QCOMPARE(s.snooze(u"20261220090005"_s), QStringLiteral("1"));
    QCOMPARE(s.toldWhy(u"20261220090005"_s),
             QStringLiteral("another alarm of the same minute was ringing"));
    s.poll(u"2026-12-22T09:01:06"_s);
    QCOMPARE(s.rings(), 4);
    QCOMPARE(s.nextBellTime(), QStringLiteral("11:00"));
    QCOMPARE(s.pollRung(u"2026-12-22T11:00:01"_s), Rung(5, u"20261220110000"_s));
}

void TestScheduler::earlierAndLaterDaysNeverRing()
{
    SchedulerDriver s;
    s.alarm(u"20261219090000"_s, u"09:00"_s, kYesterday);
    s.alarm(u"20261219080000"_s, u"08:00"_s, kYesterday);
    s.alarm(u"20261219090001"_s, u"09:00"_s, kTomorrow);
    QVERIFY(s.load(u"2026-12-22T08:30:00"_s));
    QCOMPARE(s.nextBellTime(), QString());
    for (const char* at : {"2026-12-22T08:00:00", "2026-12-22T09:00:00", "2026-12-22T09:00:58"})
        s.poll(QString::fromLatin1(at));
    s.dayCheck(u"2026-12-22T09:01:00"_s);
    QCOMPARE(s.rings(), 0);
    QCOMPARE(s.snooze(u"20261219090000"_s), QStringLiteral("0"));
    QCOMPARE(s.snooze(u"20261219080000"_s), QStringLiteral("0"));
    QCOMPARE(s.snooze(u"20261219090001"_s), QStringLiteral("0"));
}

void TestScheduler::dayChange_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("midnight") << "2026-12-22T23:59:58"
                              << "2026-12-23T00:00:01";
    QTest::newRow("new century") << "2099-12-31T23:59:59"
                                 << "2100-01-01T00:00:02";
    QTest::newRow("two-digit year 00") << "1999-12-31T23:59:59"
                                       << "2000-01-01T00:00:02";
}

void TestScheduler::dayChange()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    const QDate newDay = QDateTime::fromString(after, Qt::ISODate).date();
    const QString day = newDay.toString(Qt::ISODate);
    SchedulerDriver s;
    s.alarm(u"00000000000000"_s, u"00:00"_s, day);
    s.alarm(u"00000000000500"_s, u"00:05"_s, day);
    s.alarm(u"00000000000600"_s, u"00:06"_s, day);
    QVERIFY(s.load(before));
    QCOMPARE(s.nextBellTime(), QString());
    const QString oldDay = s.kiv->Label8->text();

    // The first poll of the new day loads it: 00:00 is its current minute and rings.
    QCOMPARE(s.pollRung(after), Rung(1, u"00000000000000"_s));
    QCOMPARE(s.kiv->Label8->text(), QLocale::system().toString(newDay, QLocale::ShortFormat));
    QVERIFY(s.kiv->Label8->text() != oldDay);
    QCOMPARE(s.snooze(u"00000000000000"_s), QStringLiteral("0"));
    // Its minute over, the ringing ends: marked done, 00:05 loaded, told as unanswered.
    s.poll(newDay.startOfDay().addSecs(61).toString(Qt::ISODate));
    QCOMPARE(s.snooze(u"00000000000000"_s), QStringLiteral("1"));
    QCOMPARE(s.nextBellTime(), QStringLiteral("00:05"));
    QCOMPARE(s.toldWhy(u"00000000000000"_s), QStringLiteral("rang for a minute without a snooze"));

    // Later checks of the same day reload nothing.
    const quint64 statements = store::totalStatementCount();
    s.dayCheck(newDay.startOfDay().addSecs(4 * 60).toString(Qt::ISODate));
    QCOMPARE(store::totalStatementCount(), statements);

    QCOMPARE(s.pollRung(newDay.startOfDay().addSecs(5 * 60 + 2).toString(Qt::ISODate)),
             Rung(2, u"00000000000500"_s));
}

void TestScheduler::dayChangeSkipsEveryPastAlarmOfTheNewDay()
{
    SchedulerDriver s;
    s.alarm(u"20261220233000"_s, u"23:30"_s);
    s.alarm(u"20261221010000"_s, u"01:00"_s, kTomorrow);
    s.alarm(u"20261221020000"_s, u"02:00"_s, kTomorrow);
    s.alarm(u"20261221030000"_s, u"03:00"_s, kTomorrow);
    s.alarm(u"20261221080000"_s, u"08:00"_s, kTomorrow);
    QVERIFY(s.load(u"2026-12-22T22:00:00"_s));
    QCOMPARE(s.kiv->Label7->text(), QStringLiteral("Stop"));
    // The machine slept through midnight; the day check comes first after waking.
    s.sleepUntil(u"2026-12-23T07:00:00"_s);
    s.kiv->Timer2_Timer();
    QCOMPARE(s.snooze(u"20261221010000"_s), QStringLiteral("1"));
    QCOMPARE(s.snooze(u"20261221020000"_s), QStringLiteral("1"));
    QCOMPARE(s.snooze(u"20261221030000"_s), QStringLiteral("1"));
    QCOMPARE(s.snooze(u"20261221080000"_s), QStringLiteral("0"));
    QCOMPARE(s.nextBellTime(), QStringLiteral("08:00"));
    // What was left of the day that was loaded is over too.
    QCOMPARE(s.snooze(u"20261220233000"_s), QStringLiteral("1"));
    for (const char* id : {"20261220233000", "20261221010000", "20261221020000", "20261221030000"})
        QCOMPARE(s.toldWhy(QString::fromLatin1(id)), QStringLiteral("the computer was asleep"));
    QCOMPARE(s.toldWhy(u"20261221080000"_s), QString());
    s.poll(u"2026-12-23T07:00:02"_s);
    QCOMPARE(s.pollRung(u"2026-12-23T08:00:00"_s), Rung(1, u"20261221080000"_s));
    // The report opens by itself, also with the list in the tray.
    QTRY_VERIFY(s.fx.app().form(u"missed")->isLoaded());
    auto* list = child<QListWidget>(s.fx.app().form(u"missed")->widget(), "List1");
    QVERIFY(list);
    QCOMPARE(list->count(), 4);
    QVERIFY(list->item(0)->text().contains(QStringLiteral("23:30")));
    QVERIFY(list->item(0)->text().contains(QStringLiteral("Task 20261220233000")));
}

void TestScheduler::dateSetBack()
{
    SchedulerDriver s;
    s.alarm(u"20261220100000"_s, u"10:00"_s, kYesterday);
    s.alarm(u"20261220110000"_s, u"11:00"_s);
    s.alarm(u"20261220124500"_s, u"12:45"_s);
    QVERIFY(s.load(u"2026-12-22T09:00:00"_s));
    const QString shown = s.kiv->Label8->text();
    QCOMPARE(s.nextBellTime(), QStringLiteral("11:00"));

    // Set back a day: that day's alarms are loaded, and ring by the clock.
    s.jumpTo(u"2026-12-21T09:59:00"_s);
    s.kiv->Timer2_Timer();
    QVERIFY(s.kiv->Label8->text() != shown);
    QCOMPARE(s.nextBellTime(), QStringLiteral("10:00"));
    QCOMPARE(s.pollRung(u"2026-12-21T10:00:00"_s), Rung(1, u"20261220100000"_s));
    // An alarm of one day never rings on another: 11:00 of the real day stays silent.
    s.poll(u"2026-12-21T11:00:00"_s);
    QCOMPARE(s.rings(), 1);
    QCOMPARE(s.snooze(u"20261220110000"_s), QStringLiteral("0"));

    // Forward to the real day: reloaded, 11:00 told as missed, 12:45 rings.
    s.jumpTo(u"2026-12-22T12:00:00"_s);
    s.kiv->Timer1_Timer();
    QCOMPARE(s.kiv->Label8->text(), shown);
    QCOMPARE(s.snooze(u"20261220110000"_s), QStringLiteral("1"));
    QCOMPARE(s.toldWhy(u"20261220110000"_s), QStringLiteral("the clock was set forward"));
    QCOMPARE(s.nextBellTime(), QStringLiteral("12:45"));
    QCOMPARE(s.pollRung(u"2026-12-22T12:45:01"_s), Rung(2, u"20261220124500"_s));
}

void TestScheduler::sleptThroughAlarms()
{
    SchedulerDriver s;
    s.alarm(u"20261220090000"_s, u"09:00"_s);
    s.alarm(u"20261220093000"_s, u"09:30"_s);
    s.alarm(u"20261220110000"_s, u"11:00"_s);
    QVERIFY(s.load(u"2026-12-22T08:00:00"_s));
    // No poll fell into 09:00 or 09:30.
    s.poll(u"2026-12-22T10:15:00"_s);
    QCOMPARE(s.rings(), 0);
    QCOMPARE(s.snooze(u"20261220090000"_s), QStringLiteral("1"));
    QCOMPARE(s.snooze(u"20261220093000"_s), QStringLiteral("1"));
    QCOMPARE(s.snooze(u"20261220110000"_s), QStringLiteral("0"));
    QCOMPARE(s.nextBellTime(), QStringLiteral("11:00"));
    s.poll(u"2026-12-22T11:00:00"_s);
    QCOMPARE(s.rings(), 1);
}

void TestScheduler::catchUpRingsAlarmOfTheCurrentMinute()
{
    SchedulerDriver s;
    s.alarm(u"20261220090000"_s, u"09:00"_s);
    s.alarm(u"20261220101500"_s, u"10:15"_s);
    QVERIFY(s.load(u"2026-12-22T08:00:00"_s));
    s.poll(u"2026-12-22T10:15:30"_s);
    QCOMPARE(s.snooze(u"20261220090000"_s), QStringLiteral("1"));
    // Second 30 of its minute: rings in this same poll and is not marked done.
    QCOMPARE(s.rung(), Rung(1, u"20261220101500"_s));
    QCOMPARE(s.snooze(u"20261220101500"_s), QStringLiteral("0"));
    QCOMPARE(control<QPlainTextEdit>(s.bell(), "Text1")->toPlainText(),
             QStringLiteral("Task 20261220101500"));
}

void TestScheduler::unreadableTimesNeverBlock()
{
    // In text order: "-3:01" before every time, "1e1:05" between 19:59 and 20:00, "7.5:30"
    // after every time.
    SchedulerDriver s;
    s.alarm(u"20261220000001"_s, u"-3:01"_s);
    s.alarm(u"20261220090000"_s, u"09:00"_s);
    s.alarm(u"20261220190000"_s, u"19:00"_s);
    s.alarm(u"20261220000002"_s, u"1e1:05"_s);
    s.alarm(u"20261220210000"_s, u"21:00"_s);
    s.alarm(u"20261220000003"_s, u"7.5:30"_s);
    QVERIFY(s.load(u"2026-12-22T08:00:00"_s));
    // Wherever they sort, times that are no time of day are done and told at the load.
    for (const char* id : {"20261220000001", "20261220000002", "20261220000003"}) {
        QCOMPARE(s.snooze(QString::fromLatin1(id)), QStringLiteral("1"));
        QCOMPARE(s.toldWhy(QString::fromLatin1(id)),
                 QStringLiteral("its stored time is not a time of day"));
    }
    QCOMPARE(s.nextBellTime(), QStringLiteral("09:00"));

    s.poll(u"2026-12-22T09:00:00"_s);
    QCOMPARE(s.rings(), 1);
    // Not snoozed: the next poll after the minute loads 19:00.
    s.poll(u"2026-12-22T09:01:00"_s);
    QCOMPARE(s.nextBellTime(), QStringLiteral("19:00"));
    s.poll(u"2026-12-22T19:00:00"_s);
    QCOMPARE(s.rings(), 2);

    // The snooze loads 21:00, past "1e1:05" in text order.
    s.pressSnooze(u"2026-12-22T19:00:05"_s);
    QCOMPARE(s.nextBellTime(), QStringLiteral("21:00"));
    QCOMPARE(s.pollRung(u"2026-12-22T21:00:00"_s), Rung(3, u"20261220210000"_s));
    s.pressSnooze(u"2026-12-22T21:00:10"_s);
    s.poll(u"2026-12-22T21:00:12"_s);
    QCOMPARE(s.nextBellTime(), QString());
    QCOMPARE(s.rings(), 3);
    QVERIFY(s.fx.exitCodes.isEmpty());
    QVERIFY(s.fx.messages.shown.isEmpty());
}

void TestScheduler::unreadableTimesPassedAtLoad()
{
    SchedulerDriver s;
    s.alarm(u"20261220190000"_s, u"19:00"_s);
    s.alarm(u"20261220000002"_s, u"1e1:05"_s);
    s.alarm(u"20261220210000"_s, u"21:00"_s);
    QVERIFY(s.load(u"2026-12-22T20:30:00"_s));
    QCOMPARE(s.snooze(u"20261220190000"_s), QStringLiteral("1"));
    QCOMPARE(s.snooze(u"20261220000002"_s), QStringLiteral("1"));
    QCOMPARE(s.nextBellTime(), QStringLiteral("21:00"));
    QCOMPARE(s.kiv->Label7->text(), QStringLiteral("Stop"));
    QVERIFY(s.fx.exitCodes.isEmpty());
}

void TestScheduler::noStatementDuringPoll()
{
    SchedulerDriver s;
    s.alarm(u"20261220090000"_s, u"09:00"_s);
    s.alarm(u"20261220100000"_s, u"10:00"_s);
    QVERIFY(s.load(u"2026-12-22T08:59:00"_s));
    s.poll(u"2026-12-22T09:00:00"_s); // the first ring loads the alarm window (its description)
    QVERIFY(s.bell());

    const quint64 statements = store::totalStatementCount();
    for (int i = 0; i < 29; ++i) {
        s.fx.clock.advance(2);
        s.kiv->Timer1_Timer();
        s.kiv->Timer2_Timer();
    }
    QCOMPARE(s.rings(), 30);
    QCOMPARE(store::totalStatementCount(), statements);
    // Polls with nothing to ring.
    SchedulerDriver quiet;
    quiet.alarm(u"20261220100000"_s, u"10:00"_s);
    QVERIFY(quiet.load(u"2026-12-22T08:00:00"_s));
    const quint64 before = store::totalStatementCount();
    for (int i = 0; i < 50; ++i) {
        quiet.fx.clock.advance(2);
        quiet.kiv->Timer1_Timer();
    }
    QCOMPARE(store::totalStatementCount(), before);
    QCOMPARE(quiet.rings(), 0);
}

void TestScheduler::failingStatementInPollIsFatal()
{
    SchedulerDriver s;
    s.alarm(u"20261220090000"_s, u"09:00"_s);
    QVERIFY(s.load(u"2026-12-22T08:00:00"_s));
    s.fx.exec(QStringLiteral("drop table kiv_master"));
    // Stale: the catch-up writes and fails.
    QVERIFY_THROWS_EXCEPTION(Exited, s.poll(u"2026-12-22T09:05:00"_s));
    QCOMPARE(s.fx.exitCodes, QList<int>{1});
    QCOMPARE(s.fx.messages.shown.size(), 1);
    QCOMPARE(s.fx.messages.shown.first().icon, MessageBox::Icon::Critical);
    QCOMPARE(s.rings(), 0);
}

void TestScheduler::lockedDatabaseNeverSilencesTheDay()
{
    SchedulerDriver s;
    s.alarm(u"20261220090000"_s, u"09:00"_s);
    s.alarm(u"20261220093000"_s, u"09:30"_s);
    QVERIFY(s.load(u"2026-12-22T08:59:58"_s));
    s.poll(u"2026-12-22T09:00:00"_s);
    QCOMPARE(s.rings(), 1);

    // Another program holds the write lock as the ringing ends: the mark waits in memory.
    {
        const auto other = store::Connection::Open(s.fx.databasePath());
        other->Execute(QStringLiteral("BEGIN IMMEDIATE"));
        s.poll(u"2026-12-22T09:01:00"_s);
        QVERIFY(s.fx.exitCodes.isEmpty());
        QVERIFY(s.fx.messages.shown.isEmpty());
        QCOMPARE(s.snooze(u"20261220090000"_s), QStringLiteral("0"));
        QCOMPARE(s.nextBellTime(), QStringLiteral("09:30"));
        const QString problem = s.fx.app().scheduler().writeProblem();
        QVERIFY2(problem.contains(QStringLiteral("kiv.mdb")) &&
                     problem.contains(QStringLiteral("locked")),
                 qPrintable(problem));
        // Told once, in the report, with no box to answer, above the alarm that rang out.
        QTRY_VERIFY(s.fx.app().form(u"missed")->isLoaded());
        auto* list = child<QListWidget>(s.fx.app().form(u"missed")->widget(), "List1");
        QVERIFY(list && list->count() == 2);
        QCOMPARE(list->item(0)->text(), problem);
        QCOMPARE(s.toldWhy(u"20261220090000"_s),
                 QStringLiteral("rang for a minute without a snooze"));
        // Within a minute it is not tried again (each try may wait for the lock).
        const quint64 statements = store::totalStatementCount();
        s.poll(u"2026-12-22T09:01:02"_s);
        QCOMPARE(store::totalStatementCount(), statements);
        other->Execute(QStringLiteral("ROLLBACK"));
    }
    s.poll(u"2026-12-22T09:02:10"_s);
    QCOMPARE(s.snooze(u"20261220090000"_s), QStringLiteral("1"));
    QVERIFY(s.fx.app().scheduler().writeProblem().isEmpty());
    QCOMPARE(s.pollRung(u"2026-12-22T09:30:01"_s), Rung(2, u"20261220093000"_s));
}

void TestScheduler::earlierDaysToldOnceEver()
{
    SchedulerDriver s;
    s.alarm(u"20261219090000"_s, u"09:00"_s, kYesterday);
    s.alarm(u"20261219100000"_s, u"10:00"_s, kYesterday);
    s.alarm(u"20261210100000"_s, u"10:00"_s, QStringLiteral("2026-12-10"));
    QVERIFY(s.load(u"2026-12-22T08:00:00"_s));
    // Without a memory of earlier starts: a line per day, the alarms left pending.
    const QList<alarm::MissedLine> lines = s.fx.app().scheduler().missed();
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0].day, QDate(2026, 12, 10));
    QCOMPARE(lines[0].count, 1);
    QCOMPARE(lines[1].day, QDate(2026, 12, 21));
    QCOMPARE(lines[1].count, 2);
    QCOMPARE(lines[1].reason, alarm::Reason::EarlierDay);
    QVERIFY(lines[1].description.contains(QStringLiteral("Task 20261219090000")));
    QCOMPARE(s.snooze(u"20261219090000"_s), QStringLiteral("0"));
    QCOMPARE(s.snooze(u"20261210100000"_s), QStringLiteral("0"));

    // Read ("OK"), the next start does not tell them again; a day missed since then is told
    // alarm by alarm.
    s.fx.app().clearMissed();
    s.fx.restart();
    s.alarm(u"20261222090000"_s, u"09:00"_s, kToday);
    QVERIFY(s.load(u"2026-12-23T08:00:00"_s));
    const QList<alarm::MissedLine> later = s.fx.app().scheduler().missed();
    QCOMPARE(later.size(), 1);
    QCOMPARE(later[0].taskIds, QStringList{u"20261222090000"_s});
    QCOMPARE(later[0].time, QStringLiteral("09:00"));
    QCOMPARE(s.snooze(u"20261222090000"_s), QStringLiteral("0"));
    s.fx.app().clearMissed();
    s.fx.restart();
    QVERIFY(s.load(u"2026-12-23T08:10:00"_s));
    QVERIFY(s.fx.app().scheduler().missed().isEmpty());
}

void TestScheduler::restartRemembersRingsAndTold()
{
    SchedulerDriver s;
    s.alarm(u"20261220090000"_s, u"09:00"_s);
    s.alarm(u"20261220091000"_s, u"09:10"_s);
    s.alarm(u"20261220092000"_s, u"09:20"_s);
    QVERIFY(s.load(u"2026-12-22T08:59:50"_s));
    s.poll(u"2026-12-22T09:00:10"_s);
    QCOMPARE(s.rings(), 1);
    // Killed while ringing (the files as they were then), started again in the same minute:
    // the ringing goes on; the ring minute came from the state file.
    const auto keep = [&s](const QString& name) {
        QFile file(s.fx.folder() + QLatin1Char('/') + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray db = keep(QStringLiteral("kiv.mdb"));
    const QByteArray state = keep(QStringLiteral("kiv.state"));
    QVERIFY(!db.isEmpty());
    QVERIFY(state.contains("rang\t20261220090000"));
    s.fx.restart();
    const auto put = [&s](const QString& name, const QByteArray& bytes) {
        QFile file(s.fx.folder() + QLatin1Char('/') + name);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    put(QStringLiteral("kiv.mdb"), db);
    put(QStringLiteral("kiv.state"), state);
    QCOMPARE(s.snooze(u"20261220090000"_s), QStringLiteral("0"));
    QVERIFY(s.load(u"2026-12-22T09:00:20"_s));
    s.poll(u"2026-12-22T09:00:22"_s);
    QCOMPARE(s.rings(), 2);
    put(QStringLiteral("kiv.state"), state);
    // Killed again, started after the minute: done, and not told as missed, for it rang.
    s.fx.restart();
    put(QStringLiteral("kiv.mdb"), db);
    put(QStringLiteral("kiv.state"), state);
    QVERIFY(s.load(u"2026-12-22T09:12:00"_s));
    QCOMPARE(s.snooze(u"20261220090000"_s), QStringLiteral("1"));
    QCOMPARE(s.toldWhy(u"20261220090000"_s), QString());
    QCOMPARE(s.toldWhy(u"20261220091000"_s), QStringLiteral("the program was not running"));
    QCOMPARE(s.rings(), 2);

    // Ended in order while 09:20 rings: its ringing ends with the program, it is done.
    s.poll(u"2026-12-22T09:20:01"_s);
    QCOMPARE(s.rings(), 3);
    s.fx.restart();
    QCOMPARE(s.snooze(u"20261220092000"_s), QStringLiteral("1"));
    QVERIFY(s.load(u"2026-12-22T09:20:30"_s));
    s.poll(u"2026-12-22T09:20:32"_s);
    QCOMPARE(s.rings(), 3);
}

void TestScheduler::taskWindowOpenAcrossAlarm()
{
    SchedulerDriver s;
    s.alarm(u"20261220090000"_s, u"09:00"_s);
    s.fx.clock.set(u"2026-12-22T08:58:00"_s);
    NewTaskWindow* window = openNewTask(s.fx);
    QVERIFY(window);
    QVERIFY(!s.fx.app().form(u"kiv")->isLoaded());
    child<QPlainTextEdit>(window, "Text1")->setPlainText(QStringLiteral("half typed"));
    // The program's own poll goes on behind the window: 09:00 rings, its window in front,
    // the typing kept.
    s.fx.clock.set(u"2026-12-22T09:00:00"_s);
    QTRY_COMPARE_WITH_TIMEOUT(s.rings(), 1, 5000);
    QCOMPARE(s.rung(), Rung(1, u"20261220090000"_s));
    QVERIFY(s.fx.app().form(u"bell")->isLoaded());
    QVERIFY(s.fx.app().form(u"newtask")->isLoaded());
    QCOMPARE(child<QPlainTextEdit>(window, "Text1")->toPlainText(), QStringLiteral("half typed"));
    // "Create" with an alarm at 09:15: it rings at 09:15 with the window still open.
    child<QCheckBox>(window, "Check1")->setChecked(true);
    window->DTPicker1->setDate(QDate(2026, 12, 22));
    typeInto(child<QLineEdit>(window, "Text2"), QStringLiteral("09"));
    typeInto(child<QLineEdit>(window, "Text3"), QStringLiteral("15"));
    s.fx.clock.set(u"2026-12-22T09:00:30"_s);
    child<QPushButton>(window, "Command1")->click();
    QVERIFY(s.fx.app().form(u"newtask")->isLoaded());
    // The write is followed by a poll: 09:00, still in its minute, rings again.
    QCOMPARE(s.rung(), Rung(2, u"20261220090000"_s));
    s.fx.clock.set(u"2026-12-22T09:01:00"_s);
    s.fx.app().alarmDriver().poll();
    QCOMPARE(s.snooze(u"20261220090000"_s), QStringLiteral("1"));
    s.fx.clock.set(u"2026-12-22T09:15:00"_s);
    s.fx.app().alarmDriver().poll();
    QCOMPARE(s.rung(), Rung(3, u"20261222090030"_s));
    QCOMPARE(s.toldWhy(u"20261220090000"_s), QStringLiteral("rang for a minute without a snooze"));
}

// A snooze behind the editor loads the main window hidden; the editor's "Update" moves the
// task edited to 09:40, and the list shown on the way back holds the row as written.
void TestScheduler::writesAfterASnoozeBehindATaskWindow()
{
    SchedulerDriver s;
    s.alarm(u"20261220090000"_s, u"09:00"_s);
    s.alarm(u"20261220093000"_s, u"09:30"_s);
    s.fx.clock.set(u"2026-12-22T08:58:00"_s);
    Kiv1Window* editor = openEditor(s.fx, u"20261220093000"_s);
    QVERIFY(editor);
    s.fx.clock.set(u"2026-12-22T09:00:00"_s);
    s.fx.app().alarmDriver().poll();
    QCOMPARE(s.rings(), 1);
    s.pressSnooze(u"2026-12-22T09:00:10"_s);
    QVERIFY(s.fx.app().form(u"kiv")->isLoaded());
    QVERIFY(!s.fx.app().form(u"kiv")->widget()->isVisible());
    typeInto(child<QLineEdit>(editor, "m"), QStringLiteral("40"));
    child<QPlainTextEdit>(editor, "task")->setPlainText(QStringLiteral("moved"));
    child<QPushButton>(editor, "Command2")->click();
    flushDeletes();
    QVERIFY(s.attach());
    QVERIFY(s.kiv->isVisible());
    QStringList shown;
    for (int i = 0; i < s.kiv->ListView1->topLevelItemCount(); ++i)
        shown << s.kiv->ListView1->topLevelItem(i)->text(1);
    QVERIFY2(shown.contains(QStringLiteral("moved")), qPrintable(shown.join(u',')));
    QCOMPARE(s.nextBellTime(), QStringLiteral("09:40"));
    QCOMPARE(s.pollRung(u"2026-12-22T09:30:01"_s), Rung(1, u"20261220090000"_s));
    QCOMPARE(s.pollRung(u"2026-12-22T09:40:01"_s), Rung(2, u"20261220093000"_s));
}

void TestScheduler::reportClearedByOk()
{
    SchedulerDriver s;
    s.alarm(u"20261220070000"_s, u"07:00"_s);
    QVERIFY(s.load(u"2026-12-22T08:00:00"_s));
    QTRY_VERIFY(s.fx.app().form(u"missed")->isLoaded());
    auto* window = s.fx.app().form(u"missed")->widget();
    QVERIFY(window->isVisible());
    auto* ok = child<QPushButton>(window, "Command1");
    QVERIFY(ok);
    QCOMPARE(ok->text(), QStringLiteral("OK"));
    ok->click();
    flushDeletes();
    QVERIFY(!s.fx.app().form(u"missed")->isLoaded());
    QVERIFY(s.fx.app().scheduler().missed().isEmpty());
    // Entries gather: a new one opens the report with only what came since.
    s.alarm(u"20261220081000"_s, u"08:10"_s);
    s.fx.restart();
    QVERIFY(s.load(u"2026-12-22T08:20:00"_s));
    QTRY_VERIFY(s.fx.app().form(u"missed")->isLoaded());
    auto* list = child<QListWidget>(s.fx.app().form(u"missed")->widget(), "List1");
    QVERIFY(list);
    QCOMPARE(list->count(), 1);
    QVERIFY(list->item(0)->text().contains(QStringLiteral("08:10")));
}

void TestScheduler::ringsAndMissedAlarmsAreNotified()
{
    SchedulerDriver s;
    s.alarm(u"20261220090000"_s, u"09:00"_s);
    s.alarm(u"20261220093000"_s, u"09:30"_s);
    s.alarm(u"20261220100000"_s, u"10:00"_s);
    QVERIFY(s.load(u"2026-12-22T08:59:58"_s));
    QVERIFY(s.fx.notifier.sent.isEmpty());
    // One notification per ringing alarm, not one per poll of its minute.
    s.poll(u"2026-12-22T09:00:00"_s);
    s.poll(u"2026-12-22T09:00:02"_s);
    QCOMPARE(s.rings(), 2);
    const QList<QStringList> ringing = {
        {QStringLiteral("Alarm 09:00"), QStringLiteral("Task 20261220090000")}};
    QCOMPARE(s.fx.notifier.sent, ringing);
    // Rung out unanswered: told, naming the task.
    s.poll(u"2026-12-22T09:01:00"_s);
    QCOMPARE(s.fx.notifier.sent.size(), 2);
    QCOMPARE(s.fx.notifier.sent.last(),
             (QStringList{QStringLiteral("Missed alarms"),
                          QStringLiteral("1 alarm missed: they rang for a minute without a snooze\n"
                                         "09:00 Task 20261220090000")}));
    // Asleep over 09:30 and 10:00: one notification for the report, with their descriptions.
    // It takes the place of the first report's (the same tag), so it tells every line not
    // yet read.
    s.sleepUntil(u"2026-12-22T10:05:00"_s);
    s.kiv->Timer1_Timer();
    QCOMPARE(s.fx.notifier.sent.size(), 3);
    const QStringList missed = {QStringLiteral("Missed alarms"),
                                QStringLiteral("3 alarms missed\n"
                                               "09:00 Task 20261220090000\n"
                                               "09:30 Task 20261220093000\n"
                                               "10:00 Task 20261220100000")};
    QCOMPARE(s.fx.notifier.sent.last(), missed);
    QCOMPARE(s.fx.notifier.tags.mid(1), QStringList(2, QString::fromLatin1(kMissedTag)));
}

QTEST_MAIN(TestScheduler)
#include "tst_scheduler.moc"
