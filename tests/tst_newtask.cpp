// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "fields/timefields.h"
#include "mainwindow/kiv.h"
#include "support/drive.h"
#include "support/fakes.h"
#include "support/guitest.h"
#include "support/layout.h"
#include "windows/newtask.h"
#include "windows/repeatdialog.h"

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <map>
#include <span>

using namespace Qt::StringLiterals;

using namespace kiv;
using namespace kiv::test;

// Drives the new-task window through its controls on a pinned clock, then checks the three places
// where its work shows: the controls themselves, the message boxes recorded in fx->messages and
// the rows in the database. A test sets the clock first, opens the window, fills it in and clicks
// Command1, because both the opening date and the id of a created task come from that clock. Exact
// row lists are compared, so a test counts on starting with no tasks but its own. The later tests
// cover the repeat choice, whose rule lands in a table of its own beside the task's row.
class TestNewTask : public GuiTest
{
    Q_OBJECT
private slots:
    void opening();
    void layout();
    // Qt Test does not run a slot ending in _data as a test. It calls it before the slot of the
    // same name without the ending, which then runs once for each row added. Renaming one of a
    // pair means renaming the other.
    void create_data();
    void create();
    void idFromClockAndCollision();
    void descriptionStoredExactly_data();
    void descriptionStoredExactly();
    void typedLineBreaksStoredAsNewLines_data();
    void typedLineBreaksStoredAsNewLines();
    void stateKeptAfterCreate();
    void bellUntickedAndTickedAgain();
    void rulesInTheWindow_data();
    void rulesInTheWindow();
    void fillOnLeavingByFocus();
    void enterOnNormal();
    void closeReturnsToMainWindow();
    void failedInsertKeepsWindowAndTyping();
    void repeatFoundBesideTheAlarm();
    void repeatSaved_data();
    void repeatSaved();
    void repeatInTheAlarmsContextMenu_data();
    void repeatInTheAlarmsContextMenu();
    void repeatCustomByKeyboard();
    void repeatEndingBeforeItsDayIsRefused();
};

namespace
{
// The rules as stored, "t_id|rule|start"; none while the table is not there.
QStringList repeatRows(Fixture& fx)
{
    // Selecting from a table that does not exist is an error in SQLite, so the schema is asked
    // first. A missing table and an empty one both come back as an empty list, which lets a test
    // expect "no rule" without caring which of the two it is.
    if (fx.value(u"select count(*) from sqlite_master where name = 'kiv_repeat'"_s) != u"1"_s)
        return {};
    return fx.rows(u"select t_id, rule, start from kiv_repeat order by t_id"_s);
}

// Picks an entry of the repeat menu as a click on it does.
void pick(RepeatChoice* repeat, const char* name)
{
    // The menu is not really opened here, so the signal is sent by hand to run whatever prepares
    // the entries on showing. Without it the action could be triggered in the state left by an
    // earlier alarm date.
    Q_EMIT repeat->menu->aboutToShow();
    auto* action = repeat->menu->findChild<QAction*>(QString::fromLatin1(name));
    // By default a failing QVERIFY2 returns from pick() only: the test is marked as failed, but
    // its caller goes on with the next statement.
    QVERIFY2(action, name);
    QVERIFY2(action->isEnabled(), name);
    // trigger() runs the action's handlers before it returns, so callers can look at the result on
    // the next line.
    action->trigger();
}
} // namespace

void TestNewTask::opening()
{
    // Set before the window opens, since the date box takes its first value from the clock:
    // 2006-03-05 here, checked below.
    fx->clock.set(QStringLiteral("2006-03-05T07:08:09"));
    NewTaskWindow* w = openNewTask();
    QVERIFY(w);
    QVERIFY(w->isVisible());
    QCOMPARE(w->objectName(), QStringLiteral("newtask"));
    // The two windows take turns: while this one is open the main window is not loaded.
    // closeReturnsToMainWindow() checks the way back.
    QVERIFY(!fx->app().form(u"kiv")->isLoaded());
    QCOMPARE(w->DTPicker1->date(), QDate(2006, 3, 5));
    QCOMPARE(control<QLineEdit>(w, "Text2")->text(), QStringLiteral("00"));
    // Minute 0 is a real minute: the opening leaves "00".
    QCOMPARE(control<QLineEdit>(w, "Text3")->text(), QStringLiteral("00"));
    // The alarm time is put together at the opening already, from the two "00" boxes, although the
    // bell is off and the boxes are hidden.
    QCOMPARE(w->alarmTime, QStringLiteral("00:00"));
    QCOMPARE(w->taskGrade, QStringLiteral("Normal"));
    QCOMPARE(w->alarmFlag, QStringLiteral("No"));
    QVERIFY(control<QRadioButton>(w, "Option1")->isChecked());
    QVERIFY(!control<QCheckBox>(w, "Check1")->isChecked());
    // isHidden() asks whether the widget itself was hidden, so the result does not depend on the
    // state of the window around it.
    QVERIFY(w->DTPicker1->isHidden());
    QVERIFY(w->Text2->isHidden());
    QVERIFY(w->Text3->isHidden());
    QVERIFY(control<QPlainTextEdit>(w, "Text1")->toPlainText().isEmpty());
    QVERIFY(fx->messages.shown.isEmpty());
    QVERIFY(fx->exitCodes.isEmpty());
}

void TestNewTask::layout()
{
    NewTaskWindow* w = openNewTask();
    QVERIFY(w);
    QVERIFY(w->windowFlags() & Qt::FramelessWindowHint);
    // The outer size as the design has it; the client area inside the window's one-pixel
    // border.
    const QString differences = layoutDifferences(w, design::newTask, QPoint(1, 1));
    QVERIFY2(differences.isEmpty(), qPrintable(differences));
    // Keyed by object name. The loop below uses at(), which throws for a missing key, so a button
    // added to the design table needs its caption here too.
    const std::map<QByteArray, QString> captions = {
        {"Option1", u"Normal"_s}, {"Option2", u"Important"_s}, {"Option3", u"Hot"_s},
        {"Check1", u"Bell"_s},    {"Command1", u"Create"_s},   {"Command2", u"Close"_s},
    };
    // The first entry of the table is skipped; the ones after it are looked up by name as widgets
    // inside the window. Accessible names are asked of all of these, captions of the buttons
    // alone.
    for (const Place& p : std::span(design::newTask).subspan(1)) {
        auto* c = child<QWidget>(w, p.name);
        QVERIFY2(c, p.name);
        QVERIFY2(!c->accessibleName().isEmpty(), p.name);
        if (auto* button = qobject_cast<QAbstractButton*>(c))
            QCOMPARE(button->text(), captions.at(p.name));
    }
    QCOMPARE(w->Text2->accessibleName(), QStringLiteral("Hour"));
    QCOMPARE(w->Text3->accessibleName(), QStringLiteral("Minute"));
    QCOMPARE(w->Text1->accessibleName(), QStringLiteral("Description"));
    QVERIFY(w->DTPicker1->calendarPopup());
    QCOMPARE(w->Check1->layoutDirection(), Qt::RightToLeft);
    // In a dialog Qt may press a default or auto-default button when Enter is typed in another
    // control. With both flags off, Enter stays with the control that has the focus.
    QVERIFY(!w->Command1->isDefault() && !w->Command1->autoDefault());
    QVERIFY(!w->Command2->isDefault() && !w->Command2->autoDefault());

    // The casts give the list a single element type: Text1 is a different class from the two line
    // edits, and a braced list in a range-for cannot mix pointer types.
    for (QWidget* box : {static_cast<QWidget*>(w->Text1), static_cast<QWidget*>(w->Text2),
                         static_cast<QWidget*>(w->Text3)}) {
        QCOMPARE(box->palette().color(QPalette::Base), QColor(0, 0, 0));
        QCOMPARE(box->palette().color(QPalette::Text), QColor(255, 255, 0));
    }

    // Tab order by tab index.
    const QList<QWidget*> order = {w->Text1, w->Option1,  w->Check1,   w->DTPicker1, w->Text2,
                                   w->Text3, w->Command1, w->Command2, w->Option2,   w->Option3};
    // Walks ten stops from Text1 and compares widgets and order together. The Repeat button is no
    // part of this list; it follows Option3, as repeatFoundBesideTheAlarm() checks.
    QCOMPARE(focusChain(order.first(), int(order.size())), order);
}

void TestNewTask::create_data()
{
    QTest::addColumn<bool>("bell");
    QTest::addColumn<QString>("hour");   // typed; null means untouched
    QTest::addColumn<bool>("leaveHour"); // the fill on leaving runs
    QTest::addColumn<QString>("minute");
    QTest::addColumn<bool>("leaveMinute");
    QTest::addColumn<int>("option");
    QTest::addColumn<bool>("untickAgain");
    QTest::addColumn<QString>("row");

    // A null string, which is not the same as "". create() tests isNull(), so null leaves the box
    // as the opening set it, while "" would count as typing.
    const QString none;
    QTest::newRow("right after opening") << false << none << false << none << false << 1 << false
                                         << "20060305070809||Normal|No|<null>|<null>|0";
    QTest::newRow("bell untouched") << true << none << false << none << false << 1 << false
                                    << "20060305070809||Normal|Yes|2006-03-20|00:00|0";
    // Leaving the hour box turns 7 into 07 there, and the stored time is 07:30. The minute box is
    // not left and needs no fill, having two digits already.
    QTest::newRow("hour 7 left, minute 30") << true << "7" << true << "30" << false << 1 << false
                                            << "20060305070809||Normal|Yes|2006-03-20|07:30|0";
    QTest::newRow("hour 10, minute never entered")
        << true << "10" << false << none << false << 1 << false
        << "20060305070809||Normal|Yes|2006-03-20|10:00|0";
    // Neither box is left, so they still read 9 and 5 when the task is created. The stored 09:05
    // shows that the padding is also done where the time is put together, not just in the boxes.
    QTest::newRow("hour 9, minute 5, no fill") << true << "9" << false << "5" << false << 3 << false
                                               << "20060305070809||Hot|Yes|2006-03-20|09:05|0";
    QTest::newRow("minute 1 left") << true << "21" << false << "1" << true << 2 << false
                                   << "20060305070809||Important|Yes|2006-03-20|21:01|0";
    // This row and the next pin down hours that are not plain whole numbers: -3 with minute 15 is
    // stored as 003:15, and 7.5 with minute 0 as 7.5:00. create() expects no message but the one
    // for the added task, so neither may bring up an error box.
    QTest::newRow("negative hour kept") << true << "-3" << false << "15" << false << 1 << false
                                        << "20060305070809||Normal|Yes|2006-03-20|003:15|0";
    QTest::newRow("fractional hour kept") << true << "7.5" << true << "0" << false << 1 << false
                                          << "20060305070809||Normal|Yes|2006-03-20|7.5:00|0";
    // The time 08:45 is typed and then the bell is taken off again. The row must hold null for
    // date and time, not the values still sitting in the hidden boxes.
    QTest::newRow("bell unticked again") << true << "8" << true << "45" << false << 2 << true
                                         << "20060305070809||Important|No|<null>|<null>|0";
}

void TestNewTask::create()
{
    QFETCH(bool, bell);
    QFETCH(QString, hour);
    QFETCH(bool, leaveHour);
    QFETCH(QString, minute);
    QFETCH(bool, leaveMinute);
    QFETCH(int, option);
    QFETCH(bool, untickAgain);
    QFETCH(QString, row);

    // This moment becomes the id of the task: 2006-03-05T07:08:09 gives 20060305070809 at the
    // start of each expected row.
    fx->clock.set(QStringLiteral("2006-03-05T07:08:09"));
    NewTaskWindow* w = openNewTask();
    QVERIFY(w);
    (option == 1 ? w->Option1 : option == 2 ? w->Option2 : w->Option3)->setChecked(true);
    // Ticked before the time is typed, because the date, hour and minute boxes are hidden until
    // then.
    if (bell) {
        control<QCheckBox>(w, "Check1")->setChecked(true);
        QVERIFY(!w->Text2->isHidden());
        w->DTPicker1->setDate(QDate(2006, 3, 20));
    }
    if (!hour.isNull())
        typeInto(control<QLineEdit>(w, "Text2"), hour);
    // The handler is called directly instead of moving the focus, so a row can choose whether the
    // fill runs. fillOnLeavingByFocus() covers the real way there.
    if (leaveHour)
        w->Text2_LostFocus();
    if (!minute.isNull())
        typeInto(control<QLineEdit>(w, "Text3"), minute);
    if (leaveMinute)
        w->Text3_LostFocus();
    // Comes last on purpose: date and time are set by now, and unticking has to keep them out of
    // the row.
    if (untickAgain)
        control<QCheckBox>(w, "Check1")->setChecked(false);
    // Holds for the unticked row as well: alarmTime follows the text of the boxes, and the flag
    // alone decides whether it is stored.
    QCOMPARE(w->alarmTime, timefields::alarmTimeOf(control<QLineEdit>(w, "Text2")->text(),
                                                   control<QLineEdit>(w, "Text3")->text()));

    control<QPushButton>(w, "Command1")->click();
    QCOMPARE(fx->tasks(), QStringList{row});
    // The whole list is compared, so a second message of whatever kind fails the test too.
    QCOMPARE(fx->messages.texts(), QStringList{kTaskAdded});
    QCOMPARE(fx->messages.shown.first().icon, MessageBox::Icon::Information);
    QCOMPARE(fx->messages.shown.first().buttons, MessageBox::Buttons::Ok);
    // The description is emptied and the window stays open, ready for the next task.
    // stateKeptAfterCreate() checks what is left alone.
    QCOMPARE(control<QPlainTextEdit>(w, "Text1")->toPlainText(), QString());
    QVERIFY(fx->app().form(u"newtask")->isLoaded());
}

void TestNewTask::idFromClockAndCollision()
{
    // Someone made a task one second later already.
    fx->addTask(QStringLiteral("20060305070810"), QStringLiteral("earlier"));
    // With the clock at 07:08:09 and the id ending in 10 taken, "first" gets 09. "second" finds 09
    // and 10 in use and gets 11, and "third" gets 12. An id is thus the clock's second, or the
    // next free one after it.
    fx->clock.set(QStringLiteral("2006-03-05T07:08:09"));
    NewTaskWindow* w = openNewTask();
    QVERIFY(w);
    for (const char* desc : {"first", "second", "third"}) {
        control<QPlainTextEdit>(w, "Text1")->setPlainText(QString::fromLatin1(desc));
        control<QPushButton>(w, "Command1")->click();
    }
    // The clock now says 07:08:10, but 10, 11 and 12 are taken, so this task gets 13. Ids can run
    // ahead of the clock when tasks are made quickly.
    fx->clock.advance(1);
    control<QPlainTextEdit>(w, "Text1")->setPlainText(QStringLiteral("next second"));
    control<QPushButton>(w, "Command1")->click();
    // Sorted by id, so "earlier" appears between "first" and "second", although it was in the
    // table before both.
    QCOMPARE(fx->rows(QStringLiteral("select t_id, t_desc from kiv_master order by t_id")),
             (QStringList{u"20060305070809|first"_s, u"20060305070810|earlier"_s,
                          u"20060305070811|second"_s, u"20060305070812|third"_s,
                          u"20060305070813|next second"_s}));
    QCOMPARE(fx->messages.texts(), QStringList(4, kTaskAdded));
}

void TestNewTask::descriptionStoredExactly_data()
{
    QTest::addColumn<QString>("desc");
    // An apostrophe ends a string literal in SQL. This row and the statement-like one below fail
    // if the description is ever pasted into the statement's text instead of being passed as a
    // value.
    QTest::newRow("apostrophes") << "Call Bob's office, it's 'urgent'";
    QTest::newRow("quotes") << "Say \"hello\" and \"bye\"";
    QTest::newRow("line breaks") << "line one\nline two\n\nline four\n";
    QTest::newRow("statement-like") << "x'); delete from kiv_master; --";
    QTest::newRow("blank") << "   ";
    // Goes with the null count at the end of the test: an empty description is stored as an empty
    // string, never as null.
    QTest::newRow("empty") << "";
    QTest::newRow("not latin") << "Café 東京 ✓";
    // QPlainTextEdit::toPlainText() turns a no-break space into an ordinary one, and a U+2028
    // separator into a new line. Storing its result would lose the characters of this row and the
    // next, so the window has to read the document in a way that keeps them.
    QTest::newRow("no-break space") << "10\u00a0kg of\u00a0flour";
    QTest::newRow("line separator") << "first\u2028second";
    QTest::newRow("tabs and trailing spaces") << "\tone\ttwo  \n  ";
}

void TestNewTask::descriptionStoredExactly()
{
    QFETCH(QString, desc);
    NewTaskWindow* w = openNewTask();
    QVERIFY(w);
    w->Text1->setFocus();
    // Set in one go, as a whole text, unlike the key presses of typedLineBreaksStoredAsNewLines().
    // A U+2028 that arrives this way must survive.
    control<QPlainTextEdit>(w, "Text1")->setPlainText(desc);
    control<QPushButton>(w, "Command1")->click();
    QCOMPARE(fx->rows(QStringLiteral("select t_desc from kiv_master")), QStringList{desc});
    QCOMPARE(fx->value(QStringLiteral("select count(*) from kiv_master where t_desc is null")),
             QStringLiteral("0"));
}

void TestNewTask::typedLineBreaksStoredAsNewLines_data()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::newRow("Enter") << Qt::Key_Return << Qt::KeyboardModifiers(Qt::NoModifier);
    // Qt's text editors answer Shift+Enter with the line separator U+2028 and not with a new
    // paragraph. Typed like this it must still be stored as "\n", whereas the same character set
    // as part of a text is kept, as the "line separator" row above shows. A change to one case has
    // to be tried against the other.
    QTest::newRow("Shift+Enter") << Qt::Key_Return << Qt::KeyboardModifiers(Qt::ShiftModifier);
    QTest::newRow("Shift+keypad Enter")
        << Qt::Key_Enter << Qt::KeyboardModifiers(Qt::ShiftModifier | Qt::KeypadModifier);
}

void TestNewTask::typedLineBreaksStoredAsNewLines()
{
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    NewTaskWindow* w = openNewTask();
    QVERIFY(w);
    w->Text1->setFocus();
    QTest::keyClicks(w->Text1, u"one"_s);
    // Real key events go to the editor, since the difference between the rows lies in how it
    // handles the key and its modifiers.
    QTest::keyClick(w->Text1, key, modifiers);
    QTest::keyClicks(w->Text1, u"two"_s);
    control<QPushButton>(w, "Command1")->click();
    QCOMPARE(fx->rows(QStringLiteral("select t_desc from kiv_master")), QStringList{u"one\ntwo"_s});
}

void TestNewTask::stateKeptAfterCreate()
{
    fx->clock.set(QStringLiteral("2006-12-23T21:45:30"));
    NewTaskWindow* w = openNewTask();
    QVERIFY(w);
    control<QRadioButton>(w, "Option3")->setChecked(true);
    control<QCheckBox>(w, "Check1")->setChecked(true);
    w->DTPicker1->setDate(QDate(2007, 1, 2));
    typeInto(control<QLineEdit>(w, "Text2"), QStringLiteral("21"));
    typeInto(control<QLineEdit>(w, "Text3"), QStringLiteral("45"));
    control<QPlainTextEdit>(w, "Text1")->setPlainText(QStringLiteral("one"));
    control<QPushButton>(w, "Command1")->click();

    // Of what was entered, the description alone is cleared. Grade, bell, date and time stay, in
    // the controls as well as in the members read below, so several tasks can be made with the
    // same alarm.
    QCOMPARE(control<QPlainTextEdit>(w, "Text1")->toPlainText(), QString());
    QVERIFY(control<QRadioButton>(w, "Option3")->isChecked());
    QVERIFY(control<QCheckBox>(w, "Check1")->isChecked());
    QCOMPARE(w->DTPicker1->date(), QDate(2007, 1, 2));
    QCOMPARE(control<QLineEdit>(w, "Text2")->text(), QStringLiteral("21"));
    QCOMPARE(control<QLineEdit>(w, "Text3")->text(), QStringLiteral("45"));
    QCOMPARE(w->alarmTime, QStringLiteral("21:45"));
    QCOMPARE(w->taskGrade, QStringLiteral("Hot"));
    QCOMPARE(w->alarmFlag, QStringLiteral("Yes"));

    // Five seconds on, the second id ends in 35 instead of 30. The rest of the row must repeat the
    // first one without anything but the description being entered again.
    fx->clock.advance(5);
    control<QPlainTextEdit>(w, "Text1")->setPlainText(QStringLiteral("two"));
    control<QPushButton>(w, "Command1")->click();
    QCOMPARE(fx->tasks(), (QStringList{u"20061223214530|one|Hot|Yes|2007-01-02|21:45|0"_s,
                                       u"20061223214535|two|Hot|Yes|2007-01-02|21:45|0"_s}));
}

void TestNewTask::bellUntickedAndTickedAgain()
{
    fx->clock.set(QStringLiteral("2006-03-05T07:08:09"));
    NewTaskWindow* w = openNewTask();
    QVERIFY(w);
    control<QCheckBox>(w, "Check1")->setChecked(true);
    w->DTPicker1->setDate(QDate(2006, 4, 1));
    typeInto(control<QLineEdit>(w, "Text2"), QStringLiteral("6"));
    typeInto(control<QLineEdit>(w, "Text3"), QStringLiteral("15"));
    // Unticking hides the three boxes but must not reset them; the values are looked at again
    // after the next tick.
    control<QCheckBox>(w, "Check1")->setChecked(false);
    QVERIFY(w->DTPicker1->isHidden() && w->Text2->isHidden() && w->Text3->isHidden());
    QCOMPARE(w->alarmFlag, QStringLiteral("No"));
    // Created while the date 2006-04-01 and the time 6:15 are still in the hidden boxes: this
    // task's row has null for both.
    control<QPushButton>(w, "Command1")->click();

    control<QCheckBox>(w, "Check1")->setChecked(true);
    QVERIFY(!w->DTPicker1->isHidden() && !w->Text2->isHidden() && !w->Text3->isHidden());
    QCOMPARE(w->DTPicker1->date(), QDate(2006, 4, 1));
    QCOMPARE(control<QLineEdit>(w, "Text2")->text(), QStringLiteral("6"));
    QCOMPARE(control<QLineEdit>(w, "Text3")->text(), QStringLiteral("15"));
    // Moves the id from 070809 to 070909, a minute later, so the two rows are told apart by the
    // clock and not by the search for a free id.
    fx->clock.advance(60);
    control<QPushButton>(w, "Command1")->click();
    QCOMPARE(fx->tasks(), (QStringList{u"20060305070809||Normal|No|<null>|<null>|0"_s,
                                       u"20060305070909||Normal|Yes|2006-04-01|06:15|0"_s}));
}

void TestNewTask::rulesInTheWindow_data()
{
    QTest::addColumn<bool>("isHour");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("finalText");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("alarmTime");

    // The rules themselves are tested on plain fields; these rows show both boxes use them.
    const QString hourMsg = QString::fromLatin1(timefields::kHourMessage);
    const QString minuteMsg = QString::fromLatin1(timefields::kMinuteMessage);
    // A value over the limit is told and then replaced by the highest allowed one: 24 becomes 23,
    // and 60 minutes become 59 below. The alarm time follows the corrected text.
    QTest::newRow("hour 24") << true << u"24"_s << u"23"_s << hourMsg << u"23:00"_s;
    QTest::newRow("hour emptied") << true << QString() << u"00"_s << QString() << u"00:00"_s;
    QTest::newRow("minute 60") << false << u"60"_s << u"59"_s << minuteMsg << u"00:59"_s;
    // An emptied box is filled without a message, but not alike in both: the hour gets "00", the
    // minute a single "0". The alarm time then reads 00:0, with no second digit added.
    QTest::newRow("minute emptied") << false << QString() << u"0"_s << QString() << u"00:0"_s;
}

void TestNewTask::rulesInTheWindow()
{
    QFETCH(bool, isHour);
    QFETCH(QString, typed);
    QFETCH(QString, finalText);
    QFETCH(QString, message);
    QFETCH(QString, alarmTime);

    NewTaskWindow* w = openNewTask();
    QVERIFY(w);
    control<QCheckBox>(w, "Check1")->setChecked(true);
    QLineEdit* field = isHour ? w->Text2 : w->Text3;
    // Types into the field and hands back the text it showed while the message box was up. The
    // comparison below wants that to be the typed text, so the message has to come before the
    // correction: 24 is still visible when the box speaks of it.
    const QString shownWith = typeSeeingBox(field, typed);
    QCOMPARE(field->text(), finalText);
    QCOMPARE(w->alarmTime, alarmTime);
    QCOMPARE(fx->messages.texts(), message.isEmpty() ? QStringList() : QStringList{message});
    if (!message.isEmpty()) {
        QCOMPARE(fx->messages.shown.first().icon, MessageBox::Icon::Critical);
        QCOMPARE(shownWith, typed);
    }
}

void TestNewTask::fillOnLeavingByFocus()
{
    fx->clock.set(QStringLiteral("2006-03-05T07:08:09"));
    NewTaskWindow* w = openNewTask();
    QVERIFY(w);
    w->activateWindow();
    // Keyboard focus goes to the active window, so the focus steps below would not work before
    // this one is active.
    QVERIFY(QTest::qWaitForWindowActive(w));
    control<QCheckBox>(w, "Check1")->setChecked(true);

    w->Text2->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(w->Text2->hasFocus());
    typeInto(control<QLineEdit>(w, "Text2"), QStringLiteral("7"));
    // A real Tab press, so the fill must come from the focus leaving the box: 7 becomes 07, and
    // the alarm time 07:00.
    QTest::keyClick(w->Text2, Qt::Key_Tab);
    QTRY_VERIFY(w->Text3->hasFocus());
    QCOMPARE(control<QLineEdit>(w, "Text2")->text(), QStringLiteral("07"));
    QCOMPARE(w->alarmTime, QStringLiteral("07:00"));

    typeInto(control<QLineEdit>(w, "Text3"), QStringLiteral("5"));
    // Pressing "Create" with the mouse takes the focus first, so the fill comes first.
    QTest::mouseClick(w->Command1, Qt::LeftButton);
    QCOMPARE(control<QLineEdit>(w, "Text3")->text(), QStringLiteral("05"));
    // The row has the filled minute. Nothing was called by hand between typing 5 and the click.
    QCOMPARE(fx->value(QStringLiteral("select t_time from kiv_master")), QStringLiteral("07:05"));

    // A message box taking the activation is no leaving: the field is not filled.
    w->Text2->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(w->Text2->hasFocus());
    // The event is made by hand with the reason Qt gives when a whole window loses the activation.
    // Filling then would alter the text behind a message box that is still speaking about it, so 3
    // must stay 3 and not become 03.
    QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    typeInto(control<QLineEdit>(w, "Text2"), QStringLiteral("3"));
    QApplication::sendEvent(w->Text2, &away);
    QCOMPARE(control<QLineEdit>(w, "Text2")->text(), QStringLiteral("3"));
}

void TestNewTask::enterOnNormal()
{
    NewTaskWindow* w = openNewTask();
    QVERIFY(w);
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));

    // The contrast comes first: Enter on "Important" leaves the focus where it is. On "Normal",
    // below, it moves on to the Create button.
    w->Option2->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(w->Option2->hasFocus());
    QTest::keyClick(w->Option2, Qt::Key_Return);
    QVERIFY(w->Option2->hasFocus());

    w->Option1->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(w->Option1->hasFocus());
    QTest::keyClick(w->Option1, Qt::Key_Return);
    QTRY_VERIFY(w->Command1->hasFocus());
    // It moves the focus only; nothing is created.
    QCOMPARE(fx->value(QStringLiteral("select count(*) from kiv_master")), QStringLiteral("0"));
    QVERIFY(fx->messages.shown.isEmpty());
}

void TestNewTask::closeReturnsToMainWindow()
{
    // A task this window did not make, so the list and the count must come from the table and not
    // just from this session.
    fx->addTask(QStringLiteral("20050101000000"), QStringLiteral("old task"));
    fx->clock.set(QStringLiteral("2006-03-05T07:08:09"));
    NewTaskWindow* w = openNewTask();
    QVERIFY(w);
    control<QRadioButton>(w, "Option2")->setChecked(true);
    control<QPlainTextEdit>(w, "Text1")->setPlainText(QStringLiteral("created"));
    control<QPushButton>(w, "Command1")->click();
    // From here on the entries are never created. Closing has to drop them without a row and
    // without carrying them over to the next opening.
    control<QCheckBox>(w, "Check1")->setChecked(true);
    control<QPlainTextEdit>(w, "Text1")->setPlainText(QStringLiteral("typed, never created"));
    control<QPushButton>(w, "Command2")->click();
    // Closed windows go away through deferred deletion, which waits for the event loop. Running it
    // here makes the check for an unloaded form meaningful.
    flushDeletes();

    QVERIFY(!fx->app().form(u"newtask")->isLoaded());
    auto* kiv = fx->app().form(u"kiv")->get<KivWindow>();
    QVERIFY(kiv);
    QVERIFY(kiv->isVisible());
    QCOMPARE(kiv->Label4->text(), QStringLiteral("2"));
    QStringList listed;
    for (int i = 0; i < kiv->ListView1->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = kiv->ListView1->topLevelItem(i);
        listed << item->text(0) + u"|"_s + item->text(1) + u"|"_s + item->text(2) + u"|"_s +
                      item->text(3);
    }
    // Sorted before comparing, so this test does not fix the order in which the main window lists
    // its tasks.
    listed.sort();
    QCOMPARE(listed, (QStringList{u"20050101000000|old task|Normal|No"_s,
                                  u"20060305070809|created|Important|No"_s}));

    // A new opening starts afresh, even after closing with "Bell" ticked.
    control<QPushButton>(kiv, "Command2")->click();
    flushDeletes();
    // The pointer is fetched anew because the window w stood for was closed and deleted above.
    w = fx->app().form(u"newtask")->get<NewTaskWindow>();
    QVERIFY(w);
    QVERIFY(!control<QCheckBox>(w, "Check1")->isChecked());
    QVERIFY(control<QRadioButton>(w, "Option1")->isChecked());
    QCOMPARE(w->alarmFlag, QStringLiteral("No"));
    QCOMPARE(w->taskGrade, QStringLiteral("Normal"));
    QVERIFY(control<QPlainTextEdit>(w, "Text1")->toPlainText().isEmpty());
    QVERIFY(fx->exitCodes.isEmpty());
}

void TestNewTask::failedInsertKeepsWindowAndTyping()
{
    // A trigger makes SQLite itself refuse the insert. raise(abort) undoes the statement and
    // reports an error, so the window meets a genuine database failure while reading still works.
    fx->exec(QStringLiteral("create trigger refuse before insert on kiv_master"
                            " begin select raise(abort, 'disk full'); end"));
    NewTaskWindow* w = openNewTask();
    QVERIFY(w);
    control<QPlainTextEdit>(w, "Text1")->setPlainText(QStringLiteral("keep me"));
    control<QPushButton>(w, "Command1")->click();
    // One critical box and nothing else: no word of an added task, no exit, no return to the main
    // window, and the typed text still in place for another try.
    QCOMPARE(fx->messages.shown.size(), 1);
    QCOMPARE(fx->messages.shown.first().icon, MessageBox::Icon::Critical);
    QVERIFY(!fx->messages.texts().contains(kTaskAdded));
    QVERIFY(fx->exitCodes.isEmpty());
    QVERIFY(fx->app().form(u"newtask")->isLoaded());
    QVERIFY(!fx->app().form(u"kiv")->isLoaded());
    QCOMPARE(control<QPlainTextEdit>(w, "Text1")->toPlainText(), QStringLiteral("keep me"));
    QCOMPARE(fx->value(QStringLiteral("select count(*) from kiv_master")), QStringLiteral("0"));

    // Once the database takes rows again, the same typing is created.
    fx->exec(QStringLiteral("drop trigger refuse"));
    control<QPushButton>(w, "Command1")->click();
    QCOMPARE(fx->value(QStringLiteral("select t_desc from kiv_master")), QStringLiteral("keep me"));
    // last(), because the error from the first try is still in the recorded list.
    QCOMPARE(fx->messages.texts().last(), kTaskAdded);
}

void TestNewTask::repeatFoundBesideTheAlarm()
{
    fx->clock.set(u"2027-01-04T07:08:09"_s);
    NewTaskWindow* w = openNewTask();
    QVERIFY(w);
    // Two things with similar names: this button, found by its object name, and w->repeat, the
    // object that holds the choice together with its menu and button.
    QPushButton* repeat = control<QPushButton>(w, "Repeat");
    // In the window's free room: inside it, over no control of the design.
    QVERIFY(QRect(QPoint(0, 0), w->size()).contains(repeat->geometry()));
    // The design's places are turned into pixels with the same one-pixel offset as in layout(), so
    // a button that covers part of a control is caught and named.
    for (const Place& p : std::span(design::newTask).subspan(1))
        QVERIFY2(!repeat->geometry().intersects(pixels(p, QPoint(1, 1))), p.name);
    QVERIFY(repeat->isVisible());
    QCOMPARE(repeat->text(), u"Repeat"_s);
    QCOMPARE(repeat->accessibleName(), u"Repeat"_s);
    QVERIFY(repeat->focusPolicy() != Qt::NoFocus);
    QVERIFY(!repeat->whatsThis().isEmpty());
    // Without an alarm there is nothing to repeat: disabled, and the tooltip says why.
    QVERIFY(!repeat->isEnabled());
    QVERIFY2(repeat->toolTip().contains(u"Bell"_s), qPrintable(repeat->toolTip()));
    control<QCheckBox>(w, "Check1")->setChecked(true);
    QVERIFY(repeat->isEnabled());
    QVERIFY(repeat->toolTip().startsWith(u"Does not repeat"_s));
    // The menu's entries say their rules for the alarm's day, a Monday.
    Q_EMIT w->repeat->menu->aboutToShow();
    // Read after aboutToShow, since the texts depend on the alarm's day: 2027-01-04 gives
    // "Monday", "day 4" and "4 January". Separators have no text and are left out.
    QStringList entries;
    for (const QAction* action : w->repeat->menu->actions())
        if (!action->isSeparator())
            entries << action->text();
    QCOMPARE(entries, (QStringList{u"Does not repeat"_s, u"Every day"_s, u"Every weekday"_s,
                                   u"Every week on Monday"_s, u"Monthly on day 4"_s,
                                   u"Every year on 4 January"_s, u"&Custom..."_s}));
    pick(w->repeat, "RepeatWeekdays");
    // The caption is the rule, cut where the button is too narrow for it; the name a screen
    // reader speaks and the tooltip are whole.
    QVERIFY2(repeat->text() == u"Every weekday"_s ||
                 (repeat->text().endsWith(QChar(0x2026)) &&
                  u"Every weekday"_s.startsWith(repeat->text().chopped(1))),
             qPrintable(repeat->text()));
    // Whatever was cut from the caption, the rest must be narrower than the button with its
    // current font.
    QVERIFY(repeat->fontMetrics().horizontalAdvance(repeat->text()) < repeat->width());
    QCOMPARE(repeat->accessibleName(), u"Repeat: Every weekday"_s);
    QCOMPARE(repeat->toolTip(), u"Every weekday\nFirst alarm: Monday 04/01/2027 00:00"_s);
    // Unticked: the choice is kept for the next tick, as the date and time are.
    control<QCheckBox>(w, "Check1")->setChecked(false);
    QVERIFY(!repeat->isEnabled());
    QVERIFY(repeat->toolTip().contains(u"Bell"_s));
    // The rule is still chosen but the bell is off, so a task is created and no rule is stored
    // with it.
    control<QPushButton>(w, "Command1")->click();
    QCOMPARE(repeatRows(*fx), QStringList());
    control<QCheckBox>(w, "Check1")->setChecked(true);
    QCOMPARE(repeat->accessibleName(), u"Repeat: Every weekday"_s);
    // Tab reaches it after the design's last stop.
    QCOMPARE(focusChain(w->Option3, 2).last(), repeat);
}

// The rules are iCalendar recurrence rules, stored with the first alarm as their start. What a row
// expects in the date box, in t_date and in that start is always the same day, which may differ
// from the day entered.
void TestNewTask::repeatSaved_data()
{
    QTest::addColumn<QString>("day");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("shownDay"); // the date box after the choice
    QTest::addColumn<QString>("row");      // t_date|t_time
    QTest::addColumn<QString>("rule");     // rule|start, empty: none

    QTest::newRow("does not repeat") << "2027-01-09"
                                     << "RepeatNone"
                                     << "2027-01-09"
                                     << "2027-01-09|09:30"
                                     << "";
    QTest::newRow("every day") << "2027-01-09"
                               << "RepeatDaily"
                               << "2027-01-09"
                               << "2027-01-09|09:30"
                               << "FREQ=DAILY;WKST=MO|2027-01-09T09:30";
    // A Saturday: the first weekday is Monday, and the date box shows it.
    QTest::newRow("weekdays from a Saturday")
        << "2027-01-09"
        << "RepeatWeekdays"
        << "2027-01-11"
        << "2027-01-11|09:30"
        << "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR;WKST=MO|2027-01-11T09:30";
    QTest::newRow("every week on its day") << "2027-01-09"
                                           << "RepeatWeekly"
                                           << "2027-01-09"
                                           << "2027-01-09|09:30"
                                           << "FREQ=WEEKLY;BYDAY=SA;WKST=MO|2027-01-09T09:30";
    // BYMONTHDAY=31 alone would skip the shorter months. Listing 28 to 31 and taking the last
    // match with BYSETPOS=-1 gives the last day of any month: 31 January, 28 February 2027, 30
    // April.
    QTest::newRow("monthly on the 31st")
        << "2027-01-31"
        << "RepeatMonthly"
        << "2027-01-31"
        << "2027-01-31|09:30"
        << "FREQ=MONTHLY;BYMONTHDAY=28,29,30,31;BYSETPOS=-1;WKST=MO|2027-01-31T09:30";
    // The same device for leap days: of 28 and 29 February the last one that exists is taken, so
    // 2028 has the alarm on the 29th and 2029 on the 28th.
    QTest::newRow("yearly on 29 February")
        << "2028-02-29"
        << "RepeatYearly"
        << "2028-02-29"
        << "2028-02-29|09:30"
        << "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=28,29;BYSETPOS=-1;WKST=MO|2028-02-29T09:30";
}

void TestNewTask::repeatSaved()
{
    QFETCH(QString, day);
    QFETCH(QString, entry);
    QFETCH(QString, shownDay);
    QFETCH(QString, row);
    QFETCH(QString, rule);

    fx->clock.set(u"2027-01-04T07:08:09"_s);
    NewTaskWindow* w = openNewTask();
    QVERIFY(w);
    control<QCheckBox>(w, "Check1")->setChecked(true);
    w->DTPicker1->setDate(QDate::fromString(day, Qt::ISODate));
    typeInto(w->Text2, u"09"_s);
    typeInto(w->Text3, u"30"_s);
    // Picked after date and time are in place, because the rule starts from them.
    pick(w->repeat, entry.toLatin1().constData());
    // The date box moves at the choice already, before anything is created. From Saturday
    // 2027-01-09, "Every weekday" moves it to Monday 2027-01-11.
    QCOMPARE(w->DTPicker1->date(), QDate::fromString(shownDay, Qt::ISODate));
    control<QPushButton>(w, "Command1")->click();
    QCOMPARE(fx->messages.texts(), QStringList{kTaskAdded});
    QCOMPARE(fx->rows(u"select t_date, t_time, t_snooze from kiv_master"_s),
             QStringList{row + u"|0"_s});
    // The id is that of the task, from the clock and not from the alarm's date, which is how a
    // rule finds its task.
    QCOMPARE(repeatRows(*fx),
             rule.isEmpty() ? QStringList() : QStringList{u"20270104070809|"_s + rule});
}

void TestNewTask::repeatInTheAlarmsContextMenu_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key"); // 0: the right button
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Shift+F10 in the hour") << "Text2" << int(Qt::Key_F10) << int(Qt::ShiftModifier);
    QTest::newRow("Menu key in the minute") << "Text3" << int(Qt::Key_Menu) << 0;
    QTest::newRow("right button on the date") << "DTPicker1" << 0 << 0;
    QTest::newRow("Menu key on the date") << "DTPicker1" << int(Qt::Key_Menu) << 0;
}

void TestNewTask::repeatInTheAlarmsContextMenu()
{
    QFETCH(QString, control);
    QFETCH(int, key);
    QFETCH(int, modifiers);

    fx->clock.set(u"2027-01-04T07:08:09"_s);
    NewTaskWindow* w = openNewTask();
    QVERIFY(w);
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    // Written with its namespace because the fetched variable "control" hides the helper of that
    // name in this function.
    kiv::test::control<QCheckBox>(w, "Check1")->setChecked(true);
    auto* target = kiv::test::control<QWidget>(w, control.toLatin1().constData());
    target->setFocus(Qt::TabFocusReason);
    if (key) {
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    } else {
        // The right button lands on the date box's own text field.
        QWidget* field = target->findChild<QLineEdit*>();
        // A date box has a line edit inside it, and that is the widget under the mouse. The event
        // is sent there to show that the menu also comes up when the inner field is asked first.
        QVERIFY(field);
        QContextMenuEvent asked(QContextMenuEvent::Mouse, QPoint(5, 5),
                                field->mapToGlobal(QPoint(5, 5)));
        // sendEvent() returns after the event is handled, and the test then looks for the popup.
        // The menu therefore has to open without waiting for an answer; one run with exec() would
        // hold the test here.
        QCoreApplication::sendEvent(field, &asked);
    }
    QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QCOMPARE(popup->objectName(), u"RepeatContextMenu"_s);
    // The field's own entries stay; the rules are in its "Repeat" submenu.
    QAction* submenu = popup->actions().last();
    // The very menu of the button, not a copy, so entries and the current choice cannot differ
    // between the two ways in.
    QCOMPARE(submenu->menu(), w->repeat->menu);
    QCOMPARE(submenu->text(), u"R&epeat"_s);
    QVERIFY(popup->actions().size() > 2);
    // The submenu's action is used once more below, so the popup must not be destroyed inside
    // close() itself.
    popup->close();
    // Picking there is the same as on the button.
    submenu->menu()->findChild<QAction*>(u"RepeatDaily"_s)->trigger();
    QCOMPARE(w->repeat->button->accessibleName(), u"Repeat: Every day"_s);
}

void TestNewTask::repeatCustomByKeyboard()
{
    fx->clock.set(u"2027-01-04T07:08:09"_s);
    NewTaskWindow* w = openNewTask();
    QVERIFY(w);
    control<QCheckBox>(w, "Check1")->setChecked(true);
    w->DTPicker1->setDate(QDate(2027, 1, 6)); // a Wednesday
    typeInto(w->Text2, u"18"_s);
    pick(w->repeat, "RepeatCustom");
    // The dialog is already there when pick() returns, so it too must open without blocking.
    auto* dialog = w->findChild<RepeatDialog*>(u"RepeatDialog"_s);
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    // Every control that takes the focus has a name a screen reader speaks.
    for (QWidget* c : dialog->findChildren<QWidget*>()) {
        // Looks at direct children of the dialog that are shown and take the focus. Inner parts,
        // such as the line edit within a spin box, are passed over.
        if (c->focusPolicy() == Qt::NoFocus || !c->isVisibleTo(dialog) ||
            c->parentWidget() != dialog)
            continue;
        const auto* button = qobject_cast<QAbstractButton*>(c);
        QVERIFY2(!c->accessibleName().isEmpty() || (button && !button->text().isEmpty()),
                 qPrintable(c->objectName()));
    }
    // Typed as a user types: every 2 weeks, Monday and Thursday, 6 times.
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    QTRY_VERIFY(dialog->interval->hasFocus());
    // One step up takes the interval from 1 to 2, as the sentence checked below confirms.
    QTest::keyClick(dialog->interval, Qt::Key_Up);
    QTest::keyClick(dialog->interval, Qt::Key_Tab);
    QTRY_VERIFY(dialog->unit->hasFocus());
    dialog->unit->setCurrentIndex(1);
    dialog->days[0]->setChecked(true);  // Monday
    // The alarm's own day starts out ticked, so it has to be taken off to leave Monday and
    // Thursday.
    dialog->days[2]->setChecked(false); // Wednesday, the alarm's own day
    dialog->days[3]->setChecked(true);  // Thursday
    // "&After" (the choices of the end take the Space key as any button does).
    dialog->countOn->setFocus(Qt::TabFocusReason);
    QTest::keyClick(dialog->countOn, Qt::Key_Space);
    QVERIFY(dialog->countOn->isChecked());
    dialog->count->setValue(6);
    // The dialog puts the whole choice into words as it changes, which also proves that unit 1
    // means weeks and that days[0] and days[3] are Monday and Thursday.
    QCOMPARE(dialog->says->text(), u"Every 2 weeks on Monday and Thursday, 6 times"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Enter accepts the dialog, and it must be gone from the window's children, not merely hidden.
    QTRY_VERIFY(!w->findChild<RepeatDialog*>());
    // The first of those days on or after Wednesday: Thursday.
    QCOMPARE(w->DTPicker1->date(), QDate(2027, 1, 7));
    QCOMPARE(w->repeat->button->toolTip(),
             u"Every 2 weeks on Monday and Thursday, 6 times\nFirst alarm: Thursday 07/01/2027"
             " 18:00"_s);
    control<QPushButton>(w, "Command1")->click();
    QCOMPARE(fx->rows(u"select t_date, t_time from kiv_master"_s),
             QStringList{u"2027-01-07|18:00"_s});
    // INTERVAL=2 counts weeks from Monday (WKST=MO), beginning with the week of the start, 7
    // January. The six alarms fall on 7, 18 and 21 January and on 1, 4 and 15 February; Monday the
    // 4th lies before the start and is not counted.
    QCOMPARE(repeatRows(*fx), QStringList{u"20270104070809|FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,TH;"
                                          "WKST=MO;COUNT=6|2027-01-07T18:00"_s});
}

void TestNewTask::repeatEndingBeforeItsDayIsRefused()
{
    fx->clock.set(u"2027-01-04T07:08:09"_s);
    NewTaskWindow* w = openNewTask();
    QVERIFY(w);
    control<QCheckBox>(w, "Check1")->setChecked(true);
    w->DTPicker1->setDate(QDate(2027, 1, 9)); // a Saturday
    // Handed straight to choose(), without the menu or the dialog. The first weekday from Saturday
    // the 9th is Monday the 11th, but the rule ends on Sunday the 10th, so there would be no alarm
    // at all.
    alarm::RepeatRule::Choices choices;
    choices.frequency = alarm::RepeatRule::Frequency::Weekdays;
    choices.until = QDate(2027, 1, 10);
    w->repeat->choose(choices);
    // Told, and nothing chosen.
    QCOMPARE(fx->messages.shown.size(), 1);
    QVERIFY2(fx->messages.texts().first().contains(u"ends before"_s),
             qPrintable(fx->messages.texts().first()));
    // A refused rule leaves everything as it was: no rule text, and the date box not moved on to
    // Monday.
    QCOMPARE(w->repeat->ruleText(), QString());
    QCOMPARE(w->DTPicker1->date(), QDate(2027, 1, 9));
    control<QPushButton>(w, "Command1")->click();
    QCOMPARE(repeatRows(*fx), QStringList());
}

QTEST_MAIN(TestNewTask)
#include "tst_newtask.moc"
