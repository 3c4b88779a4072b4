// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "mainwindow/kiv.h"
#include "support/guitest.h"
#include "support/layout.h"
#include "windows/bell.h"
#include "windows/missed.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimeZone>
#include <array>
#include <cstdlib>

using namespace Qt::StringLiterals;

using namespace kiv;
using namespace kiv::test;

class TestBellWindow : public GuiTest
{
    Q_OBJECT
private slots:
    void layoutAndColours();
    void showsDescriptionOfBellTask();
    void barHiddenFirstHalfSecondThenBlinks();
    void blinkTimersAlternate();
    void ringOfSameTaskKeepsText();
    void ringOfAnotherTaskShowsItsText();
    void snoozeMarksLoadsNextAndCloses();
    void snoozeLoadsUnloadedMainWindowHidden();
    void failingSnoozeKeepsWindow();
    void longDescriptionShownWhole();
    void keysRightAfterActivationNeverSnooze();
    void laterRingsLeaveTheFocus();
    void movedAlarmRingsAsFirstAgain();
    void missedWindowBesideTheAlarm();
    void missedWindowLeavesTheKeyboard();
    void exitWhileRingingEndsTheLoopAfterTheMark();
    void remindMenuOffersTheChoices();
    void remindChoiceMovesTheAlarm_data();
    void remindChoiceMovesTheAlarm();
    void remindMenuOpensFromMouseAndKeys_data();
    void remindMenuOpensFromMouseAndKeys();
    void strayKeysNeitherOpenNorChooseTheRemindMenu();
    void refusedRemindKeepsTheWindow();

private:
    void ringPlantsWithDentistNext();
    // The row of a task as "t_date|t_time|t_snooze".
    QString alarmOf(const QString& id);
};

namespace
{
// The ids are keys, not alarm times: they read 20 December while the polls are on 22 December, so
// a ring that took its day from the id would not come when these tests expect it.
const QString kPlants = QStringLiteral("20261220090000");
const QString kDentist = QStringLiteral("20261220100000");
} // namespace

// Two alarms of the day loaded at 08:59; the first rings at 09:00.
void TestBellWindow::ringPlantsWithDentistNext()
{
    fx->clock.set(QStringLiteral("2026-12-22T08:59:00"));
    addAlarm(kPlants, u"Water the plants"_s, u"09:00"_s);
    addAlarm(kDentist, u"Call the dentist"_s, u"10:00"_s);
    QVERIFY(sched->load(u"2026-12-22T08:59:00"_s));
    // The poll has to reach the first alarm and stay short of the second: 09:00:00 rings the
    // plants and leaves the dentist at 10:00 as the alarm a snooze loads next.
    sched->poll(u"2026-12-22T09:00:00"_s);
}

QString TestBellWindow::alarmOf(const QString& id)
{
    return fx->value(u"select t_date || '|' || t_time || '|' || t_snooze from kiv_master"
                     " where t_id = ?"_s,
                     {id});
}

void TestBellWindow::layoutAndColours()
{
    addAlarm(kPlants, u"Water the plants"_s, u"09:00"_s);
    QVERIFY(loadMain());
    auto* bell = showBell(kPlants);
    QVERIFY(bell);
    QCOMPARE(bell->objectName(), QStringLiteral("bell"));
    QVERIFY(bell->windowFlags() & Qt::FramelessWindowHint);
    // The window, the bar and the button where the design has them; the design's description
    // box holds the description and, at its right end, the alarm's time, side by side.
    const std::array<Place, 3> outside{design::bell[0], placeOf(design::bell, "Label1"),
                                       placeOf(design::bell, "Command1")};
    const QString differences = layoutDifferences(bell, outside);
    QVERIFY2(differences.isEmpty(), qPrintable(differences));
    const QRect box = pixels(placeOf(design::bell, "Text1"));
    QCOMPARE(bell->Text1->geometry().united(bell->Label2->geometry()), box);
    QVERIFY(!bell->Text1->geometry().intersects(bell->Label2->geometry()));
    QCOMPARE(bell->Text1->geometry().topLeft(), box.topLeft());
    QCOMPARE(bell->Label2->geometry().right(), box.right());
    QCOMPARE(bell->Label2->geometry().height(), box.height());
    // The time takes what it needs to be read whole; the description has the rest.
    QVERIFY(bell->Label2->fontMetrics().horizontalAdvance(u"23:59"_s) <=
            bell->Label2->contentsRect().width());
    QCOMPARE(bell->Label2->text(), QStringLiteral("09:00"));
    QCOMPARE(bell->Label2->palette().color(QPalette::WindowText), QColor(0, 255, 0));
    QVERIFY(bell->Text1->isReadOnly());
    QCOMPARE(bell->Text1->palette().color(QPalette::Base), QColor(0, 0, 0));
    QCOMPARE(bell->Text1->palette().color(QPalette::Text), QColor(0, 255, 0));
    QCOMPARE(bell->Label1->palette().color(QPalette::Window), QColor(255, 0, 0));
    QVERIFY(control<QLabel>(bell, "Label1")->text().isEmpty());
    QCOMPARE(control<QPushButton>(bell, "Command1")->text(), QStringLiteral("S n o o z e"));
    QVERIFY(!bell->Command1->isDefault());
    QVERIFY(!bell->Command1->autoDefault());
    QCOMPARE(focusChain(bell->Text1, 2), (QList<QWidget*>{bell->Text1, bell->Command1}));
    QCOMPARE(bell->focusWidget(), bell->Text1);
    QCOMPARE(bell->Timer1->interval(), 500);
    QCOMPARE(bell->Timer2->interval(), 500);
    for (QWidget* w : {static_cast<QWidget*>(bell), static_cast<QWidget*>(bell->Text1),
                       static_cast<QWidget*>(bell->Label1), static_cast<QWidget*>(bell->Command1)})
        QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
}

void TestBellWindow::showsDescriptionOfBellTask()
{
    addAlarm(kPlants, u"Water the plants"_s, u"09:00"_s);
    addAlarm(kDentist, u"Call the dentist"_s, u"10:00"_s);
    QVERIFY(loadMain());
    // The second alarm is rung on purpose: a window that simply took the first row would show the
    // plants and fail.
    auto* bell = showBell(kDentist);
    QCOMPARE(control<QPlainTextEdit>(bell, "Text1")->toPlainText(),
             QStringLiteral("Call the dentist"));
    QCOMPARE(bell->shownTaskId(), QStringLiteral("20261220100000"));
    QVERIFY(bell->isVisible());
}

void TestBellWindow::barHiddenFirstHalfSecondThenBlinks()
{
    addAlarm(kPlants, u"Water the plants"_s, u"09:00"_s);
    QVERIFY(loadMain());
    QElapsedTimer clock;
    // Started before the window opens, so the measured time can only be longer than the bar's
    // hidden phase, not shorter.
    clock.start();
    auto* bell = showBell(kPlants);
    QVERIFY(!bell->Label1->isVisible());
    QVERIFY(bell->Timer1->isActive());
    QVERIFY(!bell->Timer2->isActive());
    QTRY_VERIFY(bell->Label1->isVisible());
    // Qt's default coarse timers may fire up to 5 percent early, which for 500 ms is 475 ms; the
    // bound of 450 allows for that and still catches a bar that shows at once.
    QVERIFY2(clock.elapsed() >= 450, qPrintable(QString::number(clock.elapsed())));
    QTRY_VERIFY(!bell->Label1->isVisible());
    QTRY_VERIFY(bell->Label1->isVisible());
}

void TestBellWindow::blinkTimersAlternate()
{
    addAlarm(kPlants, u"Water the plants"_s, u"09:00"_s);
    QVERIFY(loadMain());
    auto* bell = showBell(kPlants);
    // With the running timer stopped, the handlers called by hand are what switches the bar. The
    // loop does not return to the event loop, so the timers they restart cannot fire in between
    // and upset the checks.
    bell->Timer1->stop();
    for (int i = 0; i < 3; ++i) {
        bell->Timer1_Timer();
        QVERIFY(bell->Label1->isVisible());
        QVERIFY(bell->Timer2->isActive());
        QVERIFY(!bell->Timer1->isActive());
        bell->Timer2_Timer();
        QVERIFY(!bell->Label1->isVisible());
        QVERIFY(bell->Timer1->isActive());
        QVERIFY(!bell->Timer2->isActive());
    }
}

void TestBellWindow::ringOfSameTaskKeepsText()
{
    fx->clock.set(QStringLiteral("2026-12-22T08:59:00"));
    addAlarm(kPlants, u"Water the plants"_s, u"09:00"_s);
    QVERIFY(sched->load(u"2026-12-22T08:59:00"_s));
    sched->poll(u"2026-12-22T09:00:00"_s);
    auto* bell = sched->bell();
    QVERIFY(bell);
    // The task's text changes meanwhile; the open window is not loaded again.
    fx->exec(u"update kiv_master set t_desc = 'Changed' where t_id = ?"_s, {kPlants});
    {
        QTextCursor c = bell->Text1->textCursor();
        c.setPosition(3);
        bell->Text1->setTextCursor(c);
    }
    // Two seconds on, the minute is still 09:00, so the same alarm rings again into the open
    // window. The cursor left at 3 is the witness: setting the text anew would put it back to 0,
    // even if the text were equal.
    sched->poll(u"2026-12-22T09:00:02"_s);
    QCOMPARE(sched->bell(), bell);
    QCOMPARE(control<QPlainTextEdit>(bell, "Text1")->toPlainText(),
             QStringLiteral("Water the plants"));
    QCOMPARE(bell->Text1->textCursor().position(), 3);
    QCOMPARE(sched->rings(), 2);
}

void TestBellWindow::ringOfAnotherTaskShowsItsText()
{
    const QString dentist = QStringLiteral("20261220093000");
    fx->clock.set(QStringLiteral("2026-12-22T08:59:00"));
    addAlarm(kPlants, u"Water the plants"_s, u"09:00"_s);
    addAlarm(dentist, u"Call the dentist"_s, u"09:30"_s);
    sched->load(u"2026-12-22T08:59:00"_s);
    sched->poll(u"2026-12-22T09:00:00"_s);
    auto* bell = sched->bell();
    QCOMPARE(control<QPlainTextEdit>(bell, "Text1")->toPlainText(),
             QStringLiteral("Water the plants"));
    // No snooze: at 09:30 the other task rings into the window still open.
    sched->poll(u"2026-12-22T09:30:00"_s);
    // The window is reused, not replaced, so its text and its task id must both move on to the
    // dentist; a stale id would make the click below mark the plants.
    QCOMPARE(sched->bell(), bell);
    QCOMPARE(sched->bellTaskId(), dentist);
    QCOMPARE(control<QPlainTextEdit>(bell, "Text1")->toPlainText(),
             QStringLiteral("Call the dentist"));
    QCOMPARE(bell->shownTaskId(), dentist);
    // The snooze marks the task the user reads.
    control<QPushButton>(bell, "Command1")->click();
    QCOMPARE(sched->snooze(dentist), QStringLiteral("1"));
}

void TestBellWindow::snoozeMarksLoadsNextAndCloses()
{
    ringPlantsWithDentistNext();
    QVERIFY(fx->app().form(u"bell")->isLoaded());
    sched->pressSnooze(u"2026-12-22T09:00:20"_s);
    QCOMPARE(sched->snooze(kPlants), QStringLiteral("1"));
    QCOMPARE(sched->snooze(kDentist), QStringLiteral("0"));
    QCOMPARE(sched->nextBellTime(), QStringLiteral("10:00"));
    QCOMPARE(sched->nextBellTaskId(), kDentist);
    QVERIFY(!fx->app().form(u"bell")->isLoaded());
    // The next ring loads the window afresh, the bar hidden again.
    sched->poll(u"2026-12-22T10:00:00"_s);
    auto* bell = sched->bell();
    QVERIFY(bell);
    QCOMPARE(control<QPlainTextEdit>(bell, "Text1")->toPlainText(),
             QStringLiteral("Call the dentist"));
    QVERIFY(!bell->Label1->isVisible());
    QVERIFY(fx->messages.shown.isEmpty());
}

void TestBellWindow::snoozeLoadsUnloadedMainWindowHidden()
{
    ringPlantsWithDentistNext();
    // The user opens the new task window: the main window unloads.
    fx->app().form(u"kiv")->unload();
    flushDeletes();
    QVERIFY(!fx->app().form(u"kiv")->isLoaded());

    sched->pressSnooze(u"2026-12-22T09:00:30"_s);
    QVERIFY(fx->app().form(u"kiv")->isLoaded());
    auto* kiv = fx->app().form(u"kiv")->get<KivWindow>();
    QVERIFY(kiv);
    QVERIFY(!kiv->isVisible());
    QVERIFY(fx->app().trayShown());
    QCOMPARE(control<QLabel>(kiv, "Label3")->text(), QStringLiteral("10:00"));
    QCOMPARE(sched->snooze(kPlants), QStringLiteral("1"));
    QVERIFY(!fx->app().form(u"bell")->isLoaded());
    QVERIFY(fx->exitCodes.isEmpty());
}

void TestBellWindow::exitWhileRingingEndsTheLoopAfterTheMark()
{
    ringPlantsWithDentistNext();
    QVERIFY(sched->bell());
    auto* kiv = fx->app().form(u"kiv")->get<KivWindow>();
    QVERIFY(kiv);
    // What the program has written by the time its event loop ends.
    QString markAtEnd;
    QObject context;
    connect(qApp, &QCoreApplication::aboutToQuit, &context,
            [&] { markAtEnd = sched->snooze(kPlants); });
    fx->exitUnwinds = false;
    QCOMPARE(runUntilEnd([&] { kiv->mnuExit->trigger(); }), 0);
    QCOMPARE(markAtEnd, QStringLiteral("1"));
    QVERIFY(fx->exitCodes.isEmpty());
    // The loop ended and main's return takes the program down: its windows go with it.
    QVERIFY(fx->app().form(u"bell")->isLoaded());
    fx->restart();
    for (QWidget* window : QApplication::topLevelWidgets())
        QVERIFY2(!qobject_cast<FormWidget*>(window), qPrintable(window->objectName()));
    QCOMPARE(sched->snooze(kPlants), QStringLiteral("1"));
}

void TestBellWindow::failingSnoozeKeepsWindow()
{
    addAlarm(kPlants, u"Water the plants"_s, u"09:00"_s);
    QVERIFY(loadMain());
    QVERIFY(showBell(kPlants));
    fx->exec(u"drop table kiv_master"_s);
    control<QPushButton>(sched->bell(), "Command1")->click();
    QVERIFY(fx->app().form(u"bell")->isLoaded());
    QCOMPARE(fx->messages.shown.size(), 1);
    QCOMPARE(fx->messages.shown.first().icon, MessageBox::Icon::Critical);
    QVERIFY(fx->exitCodes.isEmpty());
}

void TestBellWindow::longDescriptionShownWhole()
{
    // Three lines, one far wider than the window: all of it is in the text area, wrapped,
    // and a scroll bar reaches what does not fit.
    QString desc = u"Call the bank\n"_s;
    for (int i = 0; i < 40; ++i)
        desc += u"about the standing order number %1, "_s.arg(i);
    desc += u"\nthen water the plants"_s;
    addAlarm(kPlants, desc, u"09:00"_s);
    QVERIFY(loadMain());
    auto* bell = showBell(kPlants);
    QVERIFY(bell);
    QCOMPARE(bell->Text1->toPlainText(), desc);
    QCOMPARE(bell->Text1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(bell->Text1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QTRY_VERIFY(bell->Text1->verticalScrollBar()->maximum() > 0);
    QCOMPARE(bell->Text1->textCursor().position(), 0);
    QCOMPARE(bell->size(), pixels(design::bell[0]).size());
}

void TestBellWindow::keysRightAfterActivationNeverSnooze()
{
    ringPlantsWithDentistNext();
    auto* bell = sched->bell();
    QVERIFY(bell);
    bell->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(bell));
    // Typing meant for another window: Tab, then Space, at once.
    bell->Command1->setFocus();
    // These keys arrive within the guard time after activation, so even the focused button must
    // ignore them: the mark stays 0 and the window stays open.
    QTest::keyClick(bell->Command1, Qt::Key_Space);
    QTest::keyClick(bell->Command1, Qt::Key_Return);
    QCOMPARE(sched->snooze(kPlants), QStringLiteral("0"));
    QCOMPARE(sched->bell(), bell);
    // Esc is never the snooze, however late (past the keys' guard: a wait that is the point).
    QTest::qWait(BellWindow::kKeyGuardMs + 100);
    QTest::keyClick(bell->Command1, Qt::Key_Escape);
    QTest::keyClick(bell->Text1, Qt::Key_Escape);
    QTest::keyClick(bell->Text1, Qt::Key_Return);
    QCOMPARE(sched->snooze(kPlants), QStringLiteral("0"));
    QCOMPARE(sched->bell(), bell);
    // A moment later Enter on the focused button is the user's answer.
    QTest::keyClick(bell->Command1, Qt::Key_Return);
    QCOMPARE(sched->snooze(kPlants), QStringLiteral("1"));
}

void TestBellWindow::laterRingsLeaveTheFocus()
{
    ringPlantsWithDentistNext();
    auto* bell = sched->bell();
    QVERIFY(bell);
    QTRY_VERIFY(bell->isActiveWindow());
    // The user turns to another window; the next polls of the minute ring again.
    QWidget other;
    other.setWindowTitle(u"Editor"_s);
    auto* edit = new QLineEdit(&other);
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    edit->setFocus();
    sched->poll(u"2026-12-22T09:00:02"_s);
    sched->poll(u"2026-12-22T09:00:04"_s);
    // One ring from the helper's poll at 09:00:00 and one for each of the two polls here.
    QCOMPARE(sched->rings(), 3);
    // The other window keeps the focus a while later too: a wait that is the point.
    QTest::qWait(50);
    QCOMPARE(QApplication::activeWindow(), &other);
    QTest::keyClicks(edit, u"typed on"_s);
    QCOMPARE(edit->text(), u"typed on"_s);
    QCOMPARE(sched->snooze(kPlants), QStringLiteral("0"));
    QVERIFY(bell->isVisible());
}

// Rung out unanswered, then moved to 09:05 by the user: its new minute is a first ring, in
// front and active again, though the window never closed.
void TestBellWindow::movedAlarmRingsAsFirstAgain()
{
    ringPlantsWithDentistNext();
    auto* bell = sched->bell();
    QVERIFY(bell);
    QTRY_VERIFY(bell->isActiveWindow());
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    sched->poll(u"2026-12-22T09:01:00"_s);
    QVERIFY(bell->isVisible());
    // Told as rung out unanswered: that window comes up (the offscreen platform gives it the
    // focus; a window manager leaves it where it was, tests/e2e/test_missed_focus.sh).
    QTRY_VERIFY(fx->app().form(u"missed")->widget() &&
                fx->app().form(u"missed")->widget()->isVisible());
    fx->exec(u"update kiv_master set t_time = '09:05', t_snooze = '0' where t_id = ?"_s, {kPlants});
    fx->app().tasksWritten({kPlants});
    const qsizetype before = sched->rings();
    sched->poll(u"2026-12-22T09:05:00"_s);
    QCOMPARE(sched->rung(), Rung(before + 1, kPlants));
    QTRY_COMPARE(QApplication::activeWindow(), bell);
}

void TestBellWindow::missedWindowBesideTheAlarm()
{
    ringPlantsWithDentistNext();
    auto* bell = sched->bell();
    QVERIFY(bell);
    fx->app().form(u"missed")->load();
    auto* missed = fx->app().form(u"missed")->get<MissedWindow>();
    QVERIFY(missed);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Both wholly on the screen, neither over the other.
    QVERIFY2(!bell->frameGeometry().intersects(missed->frameGeometry()),
             qPrintable(QStringLiteral("alarm %1,%2 %3x%4, missed %5,%6 %7x%8")
                            .arg(bell->x())
                            .arg(bell->y())
                            .arg(bell->width())
                            .arg(bell->height())
                            .arg(missed->x())
                            .arg(missed->y())
                            .arg(missed->width())
                            .arg(missed->height())));
    QVERIFY(area.contains(bell->frameGeometry()));
    QVERIFY(area.contains(missed->frameGeometry()));
    // The alarm window stays where the design puts it: its size, centred on the screen.
    QCOMPARE(bell->size(), pixels(design::bell[0]).size());
    const QPoint offCentre = bell->geometry().center() - area.center();
    QVERIFY2(
        std::abs(offCentre.x()) <= 1 && std::abs(offCentre.y()) <= 1,
        qPrintable(QStringLiteral("%1,%2 from the centre").arg(offCentre.x()).arg(offCentre.y())));
}

// The missed alarms window opens by itself, asking the window system not to take the
// keyboard (on a real desktop: tests/e2e/test_missed_focus.sh); keys right after it got the
// focus press nothing, neither "OK" nor Esc.
void TestBellWindow::missedWindowLeavesTheKeyboard()
{
    ringPlantsWithDentistNext();
    QVERIFY(sched->bell());
    // Rung out unanswered: told in the missed alarms window.
    sched->poll(u"2026-12-22T09:01:00"_s);
    QTRY_VERIFY(fx->app().form(u"missed")->widget() &&
                fx->app().form(u"missed")->widget()->isVisible());
    auto* missed = fx->app().form(u"missed")->get<MissedWindow>();
    QVERIFY(missed->testAttribute(Qt::WA_ShowWithoutActivating));
    QCOMPARE(missed->List1->count(), 1);

    missed->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(missed));
    missed->Command1->setFocus();
    QTest::keyClick(missed->Command1, Qt::Key_Space);
    QTest::keyClick(missed->Command1, Qt::Key_Return);
    QTest::keyClick(missed->Command1, Qt::Key_Escape);
    QTest::keyClick(missed->List1, Qt::Key_Escape);
    QVERIFY(fx->app().form(u"missed")->isLoaded());
    QCOMPARE(fx->app().missedLines().size(), 1);
    // A second later, its keys answer: Esc is "OK" (the guard's time passes: the point).
    QTest::qWait(MissedWindow::kKeyGuardMs + 100);
    QTest::keyClick(missed->List1, Qt::Key_Escape);
    QVERIFY(!fx->app().form(u"missed")->isLoaded());
    QVERIFY(fx->app().missedLines().isEmpty());
}

void TestBellWindow::remindMenuOffersTheChoices()
{
    ringPlantsWithDentistNext();
    auto* bell = sched->bell();
    QVERIFY(bell);
    QMenu* menu = control<QMenu>(bell, "RemindMenu");
    QStringList captions;
    for (const QAction* item : menu->actions()) {
        QVERIFY(item->isEnabled());
        QVERIFY(!item->isSeparator());
        captions << item->text();
    }
    QCOMPARE(
        captions,
        (QStringList{u"Remind me again in 5 minutes"_s, u"Remind me again in 10 minutes"_s,
                     u"Remind me again in 15 minutes"_s, u"Remind me again in 30 minutes"_s,
                     u"Remind me again in 1 hour"_s, u"Remind me again tomorrow at this time"_s}));
    // The description's own menu (copy, select all) gives way to it.
    QCOMPARE(bell->Text1->contextMenuPolicy(), Qt::NoContextMenu);
    QVERIFY(!menu->isVisible());
}

void TestBellWindow::remindChoiceMovesTheAlarm_data()
{
    QTest::addColumn<int>("choice");
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QString>("day");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("chosenAt");
    QTest::addColumn<QString>("moved");
    // By the index in the menu; "chosenAt" on the alarm's day, in its zone (none: local).
    QTest::newRow("5 minutes") << 0 << QString() << "2026-12-22"
                               << "09:00"
                               << "09:00:20"
                               << "2026-12-22|09:05|0";
    QTest::newRow("10 minutes, the minute's last second") << 1 << QString() << "2026-12-22"
                                                          << "09:00"
                                                          << "09:00:59"
                                                          << "2026-12-22|09:10|0";
    QTest::newRow("15 minutes") << 2 << QString() << "2026-12-22"
                                << "09:00"
                                << "09:00:00"
                                << "2026-12-22|09:15|0";
    QTest::newRow("30 minutes") << 3 << QString() << "2026-12-22"
                                << "09:00"
                                << "09:00:31"
                                << "2026-12-22|09:30|0";
    QTest::newRow("1 hour") << 4 << QString() << "2026-12-22"
                            << "09:00"
                            << "09:00:05"
                            << "2026-12-22|10:00|0";
    QTest::newRow("tomorrow") << 5 << QString() << "2026-12-22"
                              << "09:00"
                              << "09:00:40"
                              << "2026-12-23|09:00|0";
    QTest::newRow("10 minutes across midnight") << 1 << QString() << "2026-12-22"
                                                << "23:55"
                                                << "23:55:30"
                                                << "2026-12-23|00:05|0";
    QTest::newRow("1 hour across midnight") << 4 << QString() << "2026-12-22"
                                            << "23:30"
                                            << "23:30:10"
                                            << "2026-12-23|00:30|0";
    QTest::newRow("tomorrow across the year's end") << 5 << QString() << "2026-12-31"
                                                    << "18:00"
                                                    << "18:00:10"
                                                    << "2027-01-01|18:00|0";
    // The clocks go forward on 28 March 2027 and back on 31 October: tomorrow is the same
    // wall time, a day of 23 or 25 hours away; an hour is an hour of real time.
    QTest::newRow("tomorrow across the spring change") << 5 << "Europe/Berlin"
                                                       << "2027-03-27"
                                                       << "09:00"
                                                       << "09:00:10"
                                                       << "2027-03-28|09:00|0";
    QTest::newRow("tomorrow across the autumn change") << 5 << "Europe/Berlin"
                                                       << "2027-10-30"
                                                       << "09:00"
                                                       << "09:00:10"
                                                       << "2027-10-31|09:00|0";
    QTest::newRow("1 hour across the spring change") << 4 << "Europe/Berlin"
                                                     << "2027-03-28"
                                                     << "01:30"
                                                     << "01:30:10"
                                                     << "2027-03-28|03:30|0";
    QTest::newRow("15 minutes into the spring gap") << 2 << "Europe/Berlin"
                                                    << "2027-03-28"
                                                    << "01:50"
                                                    << "01:50:00"
                                                    << "2027-03-28|03:05|0";
}

// The alarm rings; a choice of the menu moves it: the window closes, its notification goes,
// nothing is marked done, the ringing ends, and the next alarm of the day is still pending.
void TestBellWindow::remindChoiceMovesTheAlarm()
{
    QFETCH(int, choice);
    QFETCH(QString, zone);
    QFETCH(QString, day);
    QFETCH(QString, time);
    QFETCH(QString, chosenAt);
    QFETCH(QString, moved);
    const QDate date = QDate::fromString(day, Qt::ISODate);
    const auto at = [&](const QDate& d, const QString& clock) {
        const QTime t = QTime::fromString(clock, u"HH:mm:ss"_s);
        return zone.isEmpty() ? QDateTime(d, t) : QDateTime(d, t, QTimeZone(zone.toLatin1()));
    };
    const QDateTime ringAt = at(date, time + u":00"_s);
    QVERIFY(ringAt.isValid());
    fx->clock.set(ringAt.addSecs(-30));
    addAlarm(kPlants, u"Water the plants"_s, time, day);
    QVERIFY(sched->load(ringAt.addSecs(-30)));
    sched->poll(ringAt);
    auto* bell = sched->bell();
    QVERIFY(bell);
    QCOMPARE(sched->rung(), Rung(1, kPlants));
    const QDateTime chosen = at(date, chosenAt);
    fx->clock.set(chosen);
    QMenu* menu = control<QMenu>(bell, "RemindMenu");
    QVERIFY(menu->actions().size() > choice);
    menu->actions().at(choice)->trigger();
    QCOMPARE(alarmOf(kPlants), moved);
    QVERIFY(!fx->app().form(u"bell")->isLoaded());
    QVERIFY(fx->notifier.withdrawn.contains(kPlants));
    QVERIFY(fx->messages.shown.isEmpty());
    // The ringing has ended: the rest of the minute rings nothing, and its end marks nothing
    // and tells nothing.
    sched->poll(chosen.addSecs(1));
    QCOMPARE(sched->rings(), 1);
    sched->poll(at(date, time + u":00"_s).addSecs(61));
    QCOMPARE(alarmOf(kPlants), moved);
    QVERIFY(sched->toldWhy(kPlants).isEmpty());
    QVERIFY(fx->exitCodes.isEmpty());
}

void TestBellWindow::remindMenuOpensFromMouseAndKeys_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("right button on the description") << "mouse text";
    QTest::newRow("right button on the snooze") << "mouse button";
    QTest::newRow("Menu key") << "menu key";
    QTest::newRow("Shift+F10") << "shift f10";
    QTest::newRow("Shift+F10 on the snooze") << "shift f10 button";
    QTest::newRow("keyboard context menu event") << "keyboard event";
}

void TestBellWindow::remindMenuOpensFromMouseAndKeys()
{
    QFETCH(QString, how);
    ringPlantsWithDentistNext();
    auto* bell = sched->bell();
    QVERIFY(bell);
    bell->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(bell));
    QMenu* menu = bell->RemindMenu;
    // Past the keys' guard (a wait that is the point).
    QTest::qWait(BellWindow::kKeyGuardMs + 100);
    QVERIFY(!menu->isVisible());
    QWidget* target = how.endsWith(u"button"_s) ? static_cast<QWidget*>(bell->Command1)
                                                : static_cast<QWidget*>(bell->Text1);
    if (how.startsWith(u"mouse"_s)) {
        QWidget* under = target == bell->Text1 ? bell->Text1->viewport() : target;
        const QPoint spot = under->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, spot, under->mapToGlobal(spot));
        QApplication::sendEvent(under, &event);
        QTRY_VERIFY(menu->isVisible());
        // Where the pointer is.
        QVERIFY2((menu->pos() - under->mapToGlobal(spot)).manhattanLength() <= 2,
                 qPrintable(u"%1,%2"_s.arg(menu->x()).arg(menu->y())));
    } else if (how == u"menu key") {
        QTest::keyClick(target, Qt::Key_Menu);
    } else if (how.startsWith(u"shift f10"_s)) {
        target->setFocus();
        QTest::keyClick(target, Qt::Key_F10, Qt::ShiftModifier);
    } else {
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5),
                                target->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(target, &event);
    }
    QTRY_VERIFY(menu->isVisible());
    QCOMPARE(menu->activeAction(), nullptr);
    // A second opening of the same moment (a window system that makes a context menu event
    // of the key too) finds it open.
    QContextMenuEvent again(QContextMenuEvent::Keyboard, QPoint(5, 5),
                            bell->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(bell, &again);
    QVERIFY(menu->isVisible());
    // Its keys, a moment later, choose: the first item, 5 minutes after 09:00:20.
    fx->clock.set(u"2026-12-22T09:00:20"_s);
    QTest::qWait(BellWindow::kKeyGuardMs + 100);
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    QTRY_VERIFY(!fx->app().form(u"bell")->isLoaded());
    QCOMPARE(alarmOf(kPlants), u"2026-12-22|09:05|0"_s);
    QCOMPARE(sched->snooze(kDentist), u"0"_s);
}

// Typing meant for another window goes on as the alarm window takes the focus: neither the
// Menu key nor Shift+F10 opens the menu then, and keys right after it opened choose nothing
// and leave it open.
void TestBellWindow::strayKeysNeitherOpenNorChooseTheRemindMenu()
{
    ringPlantsWithDentistNext();
    auto* bell = sched->bell();
    QVERIFY(bell);
    bell->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(bell));
    QMenu* menu = bell->RemindMenu;
    QTest::keyClick(bell->Text1, Qt::Key_Menu);
    QTest::keyClick(bell->Text1, Qt::Key_F10, Qt::ShiftModifier);
    bell->Command1->setFocus();
    QTest::keyClick(bell->Command1, Qt::Key_Menu);
    QContextMenuEvent fromKeys(QContextMenuEvent::Keyboard, QPoint(5, 5),
                               bell->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(bell->Text1, &fromKeys);
    QVERIFY(!menu->isVisible());
    // The right button is no typing: it opens the menu at once; what is typed right after
    // chooses nothing.
    const QPoint spot = bell->Text1->viewport()->rect().center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, spot,
                            bell->Text1->viewport()->mapToGlobal(spot));
    QApplication::sendEvent(bell->Text1->viewport(), &click);
    QTRY_VERIFY(menu->isVisible());
    for (const Qt::Key key :
         {Qt::Key_Down, Qt::Key_Return, Qt::Key_Down, Qt::Key_Enter, Qt::Key_Space, Qt::Key_Escape})
        QTest::keyClick(menu, key);
    QVERIFY(menu->isVisible());
    QVERIFY(fx->app().form(u"bell")->isLoaded());
    QCOMPARE(alarmOf(kPlants), u"2026-12-22|09:00|0"_s);
    // A second on, Esc closes it; nothing chosen, still ringing.
    QTest::qWait(BellWindow::kKeyGuardMs + 100);
    QTest::keyClick(menu, Qt::Key_Escape);
    QTRY_VERIFY(!menu->isVisible());
    QCOMPARE(alarmOf(kPlants), u"2026-12-22|09:00|0"_s);
    QVERIFY(fx->app().form(u"bell")->isLoaded());
}

void TestBellWindow::refusedRemindKeepsTheWindow()
{
    ringPlantsWithDentistNext();
    auto* bell = sched->bell();
    QVERIFY(bell);
    fx->exec(u"drop table kiv_master"_s);
    bell->RemindMenu->actions().at(1)->trigger();
    QVERIFY(fx->app().form(u"bell")->isLoaded());
    QCOMPARE(fx->messages.shown.size(), 1);
    QCOMPARE(fx->messages.shown.first().icon, MessageBox::Icon::Critical);
    QVERIFY(fx->notifier.withdrawn.isEmpty());
    QVERIFY(fx->exitCodes.isEmpty());
}

QTEST_MAIN(TestBellWindow)
#include "tst_bellwindow.moc"
