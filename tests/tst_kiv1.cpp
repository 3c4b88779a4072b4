// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "fields/timefields.h"
#include "mainwindow/kiv.h"
#include "store/connection.h"
#include "store/repeat.h"
#include "support/drive.h"
#include "support/fakes.h"
#include "support/guitest.h"
#include "support/layout.h"
#include "windows/kiv1.h"

#include <QPointer>
#include <QTest>
#include <span>

using namespace Qt::StringLiterals;

using namespace kiv;
using namespace kiv::test;

namespace
{
// The ids are compared as text, and kOther is the smaller one: editCases adds it second yet
// expects it first in the main window's list.
const QString kId = QStringLiteral("20261201093000");
const QString kOther = QStringLiteral("20261130120000");
// Compared whole in endTask and missingTask, so a change to the wording of the question has to be
// made here too.
const QString kEndTask = QStringLiteral("Are you sure you want to end this task?");

// The alarm part of the editor as the user sees it.
QString alarmState(const Kiv1Window* w)
{
    // isHidden() is true only for a control that was itself hidden, so the result does not depend
    // on whether the window is on screen. A hidden control shows as "-", whatever value it still
    // holds.
    const auto part = [](const QWidget* c, const QString& text) {
        return c->isHidden() ? QStringLiteral("-") : text;
    };
    // Hour and minute are taken as raw text, without padding: 7 typed into the hour box gives
    // "h=7", while a loaded 07:30 gives "h=07 m=30". The rows of editCases rely on that
    // difference.
    return QStringLiteral("%1 d=%2 h=%3 m=%4")
        .arg(w->b->isChecked() ? u"on"_s : u"off"_s)
        .arg(part(w->d, w->d->date().toString(Qt::ISODate)))
        .arg(part(w->h, w->h->text()))
        .arg(part(w->m, w->m->text()));
}

// Shortly after midnight: no alarm of these tests has passed when the main window reloads.
void startClock(Fixture& fx)
{
    // Call it before the editor opens. The rows that check Bell expect a date and minute that
    // follow from this reading: 00:00:05 on 22 December gives 2026-12-22 and 00:01.
    fx.clock.set(QStringLiteral("2026-12-22T00:00:05"));
}
} // namespace

// The tests share one pattern: set the clock, put rows in the database, open the editor, act on
// its controls as a user would, then read the database and the main window back. They count on a
// fresh fixture for each data row: editCases, for one, expects exactly two listed tasks and no
// message every time.
class TestKiv1 : public GuiTest
{
    Q_OBJECT
private slots:
    void layout();
    void editCases_data();
    void editCases();
    void rulesInTheEditor_data();
    void rulesInTheEditor();
    void endTask_data();
    void endTask();
    void closeWritesNothing();
    void missingTask_data();
    void missingTask();
    void updateFailureStaysInWindow();
    void unreadableDateIsFatal();
    void unloadClearsHiddenLabels();
    void descriptionRoundTrip_data();
    void descriptionRoundTrip();
    void closeFromWindowManagerIsClose();
    void repeatShownAndKept();
    void repeatEdited_data();
    void repeatEdited();
    void repeatNotOfferedWithoutAlarm();
};

namespace
{
// The rules as stored, "t_id|rule|start"; none while the table is not there.
QStringList repeatRows(Fixture& fx)
{
    // SQLite refuses a select on a table that does not exist, so the schema is asked first. The
    // count comes back as text, hence the comparison with "1".
    if (fx.value(u"select count(*) from sqlite_master where name = 'kiv_repeat'"_s) != u"1"_s)
        return {};
    // The order is fixed because the callers compare the result as a whole list.
    return fx.rows(u"select t_id, rule, start from kiv_repeat order by t_id"_s);
}

// Writes the rule through a connection of its own to the fixture's database file. The callers add
// the task first and open the editor afterwards, so that the editor finds the rule when it loads.
void giveRule(Fixture& fx, const QString& id, const QString& rule, const QString& start)
{
    auto db = store::Connection::Open(fx.databasePath());
    store::repeat::writeRule(*db, id, {rule, start});
}

// Chooses a menu entry by its object name without popping the menu up. A failing QVERIFY2 returns
// from this helper only: the failure is recorded, but the calling test runs on to its next line.
void pick(RepeatChoice* repeat, const char* name)
{
    // Showing the menu would send this signal; here it is sent by hand, before the lookup, so that
    // the entries are in the state a user would meet.
    Q_EMIT repeat->menu->aboutToShow();
    auto* action = repeat->menu->findChild<QAction*>(QString::fromLatin1(name));
    QVERIFY2(action, name);
    action->trigger();
}

// The stored rules are compared as plain strings, so the order of the parts matters as well as
// their meaning.
const QString kWeekdays = QStringLiteral("FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR;WKST=MO");
// Of the days 28 to 31 that a month has, BYSETPOS=-1 takes the last: 31 January, 28 February 2027,
// 30 April. A plain BYMONTHDAY=31 would leave out the shorter months.
const QString kMonthly31 =
    QStringLiteral("FREQ=MONTHLY;BYMONTHDAY=28,29,30,31;BYSETPOS=-1;WKST=MO");
} // namespace

void TestKiv1::layout()
{
    startClock(*fx);
    fx->addTask(kId, QStringLiteral("Buy milk"));
    Kiv1Window* w = openEditor(kId);
    QVERIFY(w);
    QVERIFY(w->isVisible());
    // The editor takes the main window's place: only one of the two forms is loaded at a time, and
    // the tests below check the same on the way back.
    QVERIFY(!fx->app().form(u"kiv")->isLoaded());
    QCOMPARE(w->objectName(), QStringLiteral("kiv1"));
    const QString differences = layoutDifferences(w, design::kiv1);
    QVERIFY2(differences.isEmpty(), qPrintable(differences));
    // The first place of the design is left out; each of the others has to be found as a child
    // widget of that name.
    for (const Place& p : std::span(design::kiv1).subspan(1)) {
        auto* c = child<QWidget>(w, p.name);
        QVERIFY2(c, p.name);
        // The name decides what is required: the labels only carry values of the row and stay
        // hidden, while a control the user can reach needs a name that a screen reader can speak.
        if (QByteArray(p.name).startsWith("Label"))
            QVERIFY2(c->isHidden(), p.name);
        else
            QVERIFY2(!c->accessibleName().isEmpty(), p.name);
    }
    QCOMPARE(control<QPushButton>(w, "Command2")->text(), QStringLiteral("Update"));
    QCOMPARE(control<QPushButton>(w, "Command3")->text(), QStringLiteral("End Task"));
    QCOMPARE(control<QPushButton>(w, "Command1")->text(), QStringLiteral("Close"));
    QCOMPARE(w->b->text(), QStringLiteral("Bell"));
    // Right-to-left layout puts the caption to the left of the check box.
    QCOMPARE(w->b->layoutDirection(), Qt::RightToLeft);
    QVERIFY(w->d->calendarPopup());
    QVERIFY(w->DataCombo1->isEditable());
    QStringList items;
    for (int i = 0; i < w->DataCombo1->count(); ++i)
        items << w->DataCombo1->itemText(i);
    // The order counts as well as the words, since this is the order the drop-down offers them in.
    QCOMPARE(items, (QStringList{u"Normal"_s, u"Important"_s, u"Hot"_s}));
    QCOMPARE(w->DataCombo1->currentText(), QStringLiteral("Normal"));
    QCOMPARE(w->task->toPlainText(), QStringLiteral("Buy milk"));
    // The boxes are of different classes and a braced list needs one element type, hence the
    // casts.
    for (QWidget* box : {static_cast<QWidget*>(w->task), static_cast<QWidget*>(w->h),
                         static_cast<QWidget*>(w->m)}) {
        QCOMPARE(box->palette().color(QPalette::Base), QColor(0, 0, 0));
        QCOMPARE(box->palette().color(QPalette::Text), QColor(255, 255, 0));
    }
    // In a Qt dialog Return presses a default or auto-default button. With both off, Return in a
    // field cannot end the task or close the editor by accident.
    for (QPushButton* button : {w->Command1, w->Command2, w->Command3})
        QVERIFY(!button->isDefault() && !button->autoDefault());

    // Tab as the eye reads: description, date, hour, minute, Bell, grade, then the buttons.
    const QList<QWidget*> order = {w->task,       w->d,        w->h,        w->m,       w->b,
                                   w->DataCombo1, w->Command2, w->Command3, w->Command1};
    // The Repeat button is not among these nine: it comes right after Command1, which
    // repeatShownAndKept checks.
    QCOMPARE(focusChain(order.first(), int(order.size())), order);
}

// alarm, date, time and snooze are the row as stored before the editor opens; loaded and before
// are alarmState() after opening and after the action. The action is "check" and "uncheck" steps
// separated by spaces, or one edit with the prefix "grade:", "desc:" or "time:".
void TestKiv1::editCases_data()
{
    QTest::addColumn<QString>("alarm");
    // Date and time are variants so that a row can hold a real null, which the fixture prints as
    // "<null>", as distinct from an empty text.
    QTest::addColumn<QVariant>("date");
    QTest::addColumn<QVariant>("time");
    QTest::addColumn<QString>("snooze");
    QTest::addColumn<QString>("loaded");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("before"); // the alarm part right before "Update"
    // The fields are description, grade, alarm, date, time and snooze, as the fixture joins them.
    QTest::addColumn<QString>("row");

    const QVariant null;
    const QVariant day = QStringLiteral("2027-01-15");
    const QVariant t0730 = QStringLiteral("07:30");
    const QString none;

    QTest::newRow("task without alarm") << "No" << null << null << "0"
                                        << "off d=- h=- m=-" << none << "off d=- h=- m=-"
                                        << "Buy milk|Normal|No|<null>|<null>|0";
    // Nothing is edited, yet t_snooze goes from 1 to 0: an Update that leaves the alarm on arms it
    // again.
    QTest::newRow("alarm at D 07:30")
        << "Yes" << day << t0730 << "1"
        << "on d=2027-01-15 h=07 m=30" << none << "on d=2027-01-15 h=07 m=30"
        << "Buy milk|Normal|Yes|2027-01-15|07:30|0";
    // A minute of 00 must come through loading and writing as two digits, not as "0" or as no
    // time.
    QTest::newRow("07:00 kept") << "Yes" << day << QVariant(QStringLiteral("07:00")) << "0"
                                << "on d=2027-01-15 h=07 m=00" << none
                                << "on d=2027-01-15 h=07 m=00"
                                << "Buy milk|Normal|Yes|2027-01-15|07:00|0";
    // Turning the bell off hides the boxes and clears date and time in the row. Here t_snooze
    // keeps its 1, since no alarm is armed.
    QTest::newRow("bell unchecked") << "Yes" << day << t0730 << "1"
                                    << "on d=2027-01-15 h=07 m=30"
                                    << "uncheck"
                                    << "off d=- h=- m=-"
                                    << "Buy milk|Normal|No|<null>|<null>|1";
    // A new alarm is proposed for the minute after the clock's: at 00:00:05 that is 00:01 of the
    // same day.
    QTest::newRow("bell checked on a task without alarm")
        << "No" << null << null << "0"
        << "off d=- h=- m=-"
        << "check"
        << "on d=2026-12-22 h=00 m=01"
        << "Buy milk|Normal|Yes|2026-12-22|00:01|0";
    // The stored 2027-01-15 07:30 does not come back when the bell is checked again; the proposal
    // is made from the clock, as for a task that had no alarm.
    QTest::newRow("unchecked and checked again") << "Yes" << day << t0730 << "0"
                                                 << "on d=2027-01-15 h=07 m=30"
                                                 << "uncheck check"
                                                 << "on d=2026-12-22 h=00 m=01"
                                                 << "Buy milk|Normal|Yes|2026-12-22|00:01|0";
    // Cutting off the six characters of "grade:" leaves "  Hot  " with its spaces; the trimming is
    // done by the editor on Update.
    QTest::newRow("grade with spaces trimmed") << "No" << null << null << "0"
                                               << "off d=- h=- m=-"
                                               << "grade:  Hot  "
                                               << "off d=- h=- m=-"
                                               << "Buy milk|Hot|No|<null>|<null>|0";
    // An emptied grade is written as an empty text. It is neither replaced by "Normal" nor stored
    // as null.
    QTest::newRow("empty grade") << "No" << null << null << "0"
                                 << "off d=- h=- m=-"
                                 << "grade:"
                                 << "off d=- h=- m=-"
                                 << "Buy milk||No|<null>|<null>|0";
    // The boxes keep what was typed, 7 and 5, right up to the click; the padding to 07:05 shows
    // only in the stored time.
    QTest::newRow("hour 7 and minute 5 typed") << "Yes" << day << t0730 << "0"
                                               << "on d=2027-01-15 h=07 m=30"
                                               << "time:7:5"
                                               << "on d=2027-01-15 h=7 m=5"
                                               << "Buy milk|Normal|Yes|2027-01-15|07:05|0";
    // A change that does not touch the alarm still arms it again: t_snooze goes from 1 to 0.
    QTest::newRow("description only, re-armed") << "Yes" << day << t0730 << "1"
                                                << "on d=2027-01-15 h=07 m=30"
                                                << "desc:Buy oat milk"
                                                << "on d=2027-01-15 h=07 m=30"
                                                << "Buy oat milk|Normal|Yes|2027-01-15|07:30|0";
    // With no time stored, the hour and minute boxes stay hidden and Update leaves the time null
    // instead of making one up.
    QTest::newRow("date without time")
        << "Yes" << day << null << "1"
        << "on d=2027-01-15 h=- m=-" << none << "on d=2027-01-15 h=- m=-"
        << "Buy milk|Normal|Yes|2027-01-15|<null>|0";
    QTest::newRow("time without date") << "Yes" << null << t0730 << "0"
                                       << "on d=- h=07 m=30" << none << "on d=- h=07 m=30"
                                       << "Buy milk|Normal|No|<null>|07:30|0";
    // The flag is compared with case: "yes" loads with the bell off and bellOn false. The date and
    // time boxes show all the same, because they follow the stored values.
    QTest::newRow("alarm flag not exactly Yes")
        << "yes" << day << t0730 << "0"
        << "off d=2027-01-15 h=07 m=30" << none << "off d=2027-01-15 h=07 m=30"
        << "Buy milk|Normal|Yes|<null>|<null>|0";
}

void TestKiv1::editCases()
{
    QFETCH(QString, alarm);
    QFETCH(QVariant, date);
    QFETCH(QVariant, time);
    QFETCH(QString, snooze);
    QFETCH(QString, loaded);
    QFETCH(QString, action);
    QFETCH(QString, before);
    QFETCH(QString, row);

    startClock(*fx);
    fx->addTask(kId, QStringLiteral("Buy milk"), QStringLiteral("Normal"), alarm, date, time,
                snooze);
    // The description, date and time of this second task occur in no data row, so an Update that
    // was not limited to the edited id would show in it.
    fx->addTask(kOther, QStringLiteral("Other"), QStringLiteral("Hot"), QStringLiteral("Yes"),
                QStringLiteral("2027-02-01"), QStringLiteral("10:00"), QStringLiteral("1"));
    Kiv1Window* w = openEditor(kId);
    QVERIFY(w);
    QCOMPARE(alarmState(w), loaded);
    QCOMPARE(w->bellOn, alarm == QLatin1String("Yes"));
    // A null variant gives an empty string, so for a task without date or time these labels must
    // be empty.
    QCOMPARE(control<QLabel>(w, "Label1")->text(), time.toString());
    QCOMPARE(control<QLabel>(w, "Label2")->text(), date.toString());
    QCOMPARE(control<QLabel>(w, "Label3")->text(), alarm);
    QCOMPARE(w->Label4->text(), QStringLiteral("Normal"));

    // Edits with a prefix pass through this loop without effect: "desc:Buy oat milk" splits into
    // "desc:Buy", "oat" and "milk", and none of them is a step.
    for (const QString& step : action.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (step == QLatin1String("uncheck"))
            w->b->setChecked(false);
        else if (step == QLatin1String("check"))
            w->b->setChecked(true);
    }
    if (action.startsWith(QLatin1String("grade:")))
        w->DataCombo1->setEditText(action.mid(6));
    if (action.startsWith(QLatin1String("desc:")))
        w->task->setPlainText(action.mid(5));
    if (action.startsWith(QLatin1String("time:"))) {
        // "time:7:5" without its first five characters is "7:5", which splits into hour 7 and
        // minute 5.
        const QStringList parts = action.mid(5).split(QLatin1Char(':'));
        typeInto(w->h, parts[0]);
        typeInto(w->m, parts[1]);
    }
    // This has to come before the click, which unloads the editor.
    QCOMPARE(alarmState(w), before);

    control<QPushButton>(w, "Command2")->click();
    // The unloaded window is freed here, not by the click itself, so w must not be used from this
    // line on.
    flushDeletes();
    // A list with exactly one row also shows that Update changed the row in place and did not add
    // a second.
    QCOMPARE(fx->task(kId), QStringList{row});
    // The other task is untouched.
    QCOMPARE(fx->task(kOther), QStringList{u"Other|Hot|Yes|2027-02-01|10:00|1"_s});
    QVERIFY(fx->messages.shown.isEmpty());

    // Back in the main window, which lists the changed row.
    QVERIFY(!fx->app().form(u"kiv1")->isLoaded());
    auto* kiv = fx->app().form(u"kiv")->get<KivWindow>();
    QVERIFY(kiv && kiv->isVisible());
    // Empty parts are kept, so the row with an empty grade still has its alarm flag in cells[2]:
    // "Buy milk||No|..." gives "Buy milk", "" and "No".
    const QStringList cells = row.split(QLatin1Char('|'));
    QCOMPARE(listedRows(kiv->ListView1),
             (QStringList{kOther + u"|Other|Hot|Yes"_s,
                          QStringList{kId, cells[0], cells[1], cells[2]}.join(QLatin1Char('|'))}));
    // This is the main window's Label4, which shows the number of tasks; the editor's label of the
    // same name holds the grade.
    QCOMPARE(kiv->Label4->text(), QStringLiteral("2"));
    QVERIFY(fx->exitCodes.isEmpty());
}

// The task starts at 07:30 and one box is changed, so the stored time shows both the corrected
// part and the other one left alone: 24 typed as hour gives 23:30, 60 typed as minute gives 07:59.
void TestKiv1::rulesInTheEditor_data()
{
    QTest::addColumn<bool>("isHour");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("finalText");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("stored");

    // The rules themselves are tested on plain fields; these rows show both boxes use them
    // and that "Update" writes what they leave.
    const QString hourMsg = QString::fromLatin1(timefields::kHourMessage);
    const QString minuteMsg = QString::fromLatin1(timefields::kMinuteMessage);
    QTest::newRow("hour 24") << true << u"24"_s << u"23"_s << hourMsg << u"23:30"_s;
    // An emptied box is filled with 00 silently: the empty message column means that no box may
    // appear.
    QTest::newRow("hour emptied") << true << QString() << u"00"_s << QString() << u"00:30"_s;
    QTest::newRow("minute 60") << false << u"60"_s << u"59"_s << minuteMsg << u"07:59"_s;
    QTest::newRow("minute 7.5") << false << u"7.5"_s << u"7.5"_s << QString() << u"07:7.5"_s;
}

void TestKiv1::rulesInTheEditor()
{
    QFETCH(bool, isHour);
    QFETCH(QString, typed);
    QFETCH(QString, finalText);
    QFETCH(QString, message);
    QFETCH(QString, stored);

    startClock(*fx);
    fx->addTask(kId, u"Task"_s, u"Normal"_s, u"Yes"_s, u"2027-01-15"_s, u"07:30"_s);
    Kiv1Window* w = openEditor(kId);
    QVERIFY(w);
    QLineEdit* field = isHour ? w->h : w->m;
    // Returns what the field held while the message box was up. Comparing it with the typed text
    // below proves the order: the user sees the wrong value beside the message, and only then is
    // it replaced.
    const QString shownWith = typeSeeingBox(field, typed);
    QCOMPARE(field->text(), finalText);
    // The whole list is compared, so a message shown twice for one mistake fails too.
    QCOMPARE(fx->messages.texts(), message.isEmpty() ? QStringList() : QStringList{message});
    if (!message.isEmpty()) {
        QCOMPARE(fx->messages.shown.first().icon, MessageBox::Icon::Critical);
        QCOMPARE(shownWith, typed);
    }
    control<QPushButton>(w, "Command2")->click();
    // No id is needed in the query: the test put a single task in the table.
    QCOMPARE(fx->value(u"select t_time from kiv_master"_s), stored);
}

void TestKiv1::endTask_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("OK deletes") << true;
    QTest::newRow("Cancel keeps") << false;
}

void TestKiv1::endTask()
{
    QFETCH(bool, confirm);
    startClock(*fx);
    fx->addTask(kId, QStringLiteral("Buy milk"), QStringLiteral("Normal"), QStringLiteral("Yes"),
                QStringLiteral("2027-01-15"), QStringLiteral("07:30"));
    fx->addTask(kOther, QStringLiteral("Other"));
    Kiv1Window* w = openEditor(kId);
    QVERIFY(w);
    // The edit must be lost in both cases. After Cancel the row still reads "Buy milk", so End
    // Task neither saves before it asks nor when it is refused.
    w->task->setPlainText(QStringLiteral("changed, never updated"));
    // The answer is set beforehand because the question is asked and answered inside click().
    fx->messages.setNextAnswer(confirm ? MessageBox::Answer::Ok : MessageBox::Answer::Cancel);
    control<QPushButton>(w, "Command3")->click();
    flushDeletes();

    QCOMPARE(fx->messages.texts(), QStringList{kEndTask});
    QCOMPARE(fx->messages.shown.first().icon, MessageBox::Icon::None);
    QCOMPARE(fx->messages.shown.first().buttons, MessageBox::Buttons::OkCancel);
    const QStringList expected =
        confirm ? QStringList{} : QStringList{u"Buy milk|Normal|Yes|2027-01-15|07:30|0"_s};
    QCOMPARE(fx->task(kId), expected);
    QCOMPARE(fx->task(kOther), QStringList{u"Other|Normal|No|<null>|<null>|0"_s});

    // Either way the main window comes back with the current rows and count.
    QVERIFY(!fx->app().form(u"kiv1")->isLoaded());
    auto* kiv = fx->app().form(u"kiv")->get<KivWindow>();
    QVERIFY(kiv && kiv->isVisible());
    QCOMPARE(kiv->Label4->text(), confirm ? QStringLiteral("1") : QStringLiteral("2"));
    QCOMPARE(listedRows(kiv->ListView1).size(), confirm ? 1 : 2);
    QVERIFY(fx->exitCodes.isEmpty());
}

// QTextDocument's plain text turns a no-break space into a space and U+2028 into a new line. These
// texts make sure that neither is lost on the way from the database to the box and back.
void TestKiv1::descriptionRoundTrip_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    // The edited member is the stored text as the box holds it: CR LF and a lone CR become LF, the
    // rest stays. "a\r\nb\rc\n" becomes "a\nb\nc\n".
    const struct {
        const char* name;
        QString stored;
        QString edited;
    } texts[] = {
        {"CR LF", u"Buy milk\r\nand bread\r\n"_s, u"Buy milk\nand bread\n"_s},
        {"lone CR", u"one\rtwo"_s, u"one\ntwo"_s},
        {"no-break space", u"10\u00a0kg"_s, u"10\u00a0kg"_s},
        {"U+2028", u"line\u2028next"_s, u"line\u2028next"_s},
        {"tabs", u"\tTab\tstops\t"_s, u"\tTab\tstops\t"_s},
        {"trailing spaces", u"ends with spaces   \n  "_s, u"ends with spaces   \n  "_s},
        {"all of them", u"a\r\nb\rc\n\u00a0\u2028\t "_s, u"a\nb\nc\n\u00a0\u2028\t "_s},
    };
    for (const auto& t : texts) {
        // Unchanged: the stored text goes back as it was.
        QTest::addRow("%s, unchanged", t.name) << t.stored << QString() << t.stored;
        // Typed at the end: what the box holds, a new line as LF.
        QTest::addRow("%s, edited", t.name) << t.stored << u"!"_s << t.edited + u"!"_s;
    }
    QTest::newRow("typed no-break space") << "x"
                                          << "10\u00a0kg"
                                          << "x10\u00a0kg";
    // One edit is enough to change the older line ends as well: the stored CR LF after x is
    // written as LF together with the new line.
    QTest::newRow("typed new line") << "x\r\ny"
                                    << "\nz"
                                    << "x\ny\nz";
}

void TestKiv1::descriptionRoundTrip()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(QString, written);
    startClock(*fx);
    fx->addTask(kId, stored, QStringLiteral("Normal"), QStringLiteral("Yes"),
                QStringLiteral("2027-01-15"), QStringLiteral("07:30"));
    Kiv1Window* w = openEditor(kId);
    QVERIFY(w);
    // Only the hour changes, or the text as well.
    typeInto(w->h, QStringLiteral("8"));
    // An empty typed column leaves the text box alone, which is what makes the row count as
    // unchanged.
    if (!typed.isEmpty()) {
        w->task->setFocus();
        // The expected texts have the typed part at the end, so the cursor must not stay where
        // loading left it.
        w->task->moveCursor(QTextCursor::End);
        for (const QChar c : typed) {
            // A new line goes in by the Return key, as a user enters it; other characters are sent
            // one by one as typed text.
            if (c == QLatin1Char('\n'))
                QTest::keyClick(w->task, Qt::Key_Return);
            else
                QTest::keyClicks(w->task, QString(c));
        }
    }
    control<QPushButton>(w, "Command2")->click();
    flushDeletes();
    QVERIFY(!fx->app().form(u"kiv1")->isLoaded());
    // Compared byte for byte.
    QCOMPARE(fx->value(QStringLiteral("select hex(t_desc) from kiv_master where t_id = ?"), {kId}),
             QString::fromLatin1(written.toUtf8().toHex().toUpper()));
    // The new hour proves that Update wrote the row. Without this check an Update that did nothing
    // would pass the unchanged rows.
    QCOMPARE(fx->value(QStringLiteral("select t_time from kiv_master where t_id = ?"), {kId}),
             QStringLiteral("08:30"));
}

// close() returns false because the window does not accept the close event; the form is unloaded
// the way its own Close button does it, and the main window returns. The edit is dropped.
void TestKiv1::closeFromWindowManagerIsClose()
{
    startClock(*fx);
    fx->addTask(kId, QStringLiteral("Buy milk"));
    Kiv1Window* w = openEditor(kId);
    QVERIFY(w);
    w->task->setPlainText(QStringLiteral("changed"));
    // Alt+F4 or a taskbar's close.
    QVERIFY(!w->close());
    flushDeletes();
    QVERIFY(!fx->app().form(u"kiv1")->isLoaded());
    auto* kiv = fx->app().form(u"kiv")->get<KivWindow>();
    QVERIFY(kiv && kiv->isVisible());
    QCOMPARE(fx->value(QStringLiteral("select t_desc from kiv_master")),
             QStringLiteral("Buy milk"));
}

// Description, grade and bell are all changed, so a write of any of them would show in the row.
// The edits are dropped without a question, as the empty message list shows.
void TestKiv1::closeWritesNothing()
{
    startClock(*fx);
    fx->addTask(kId, QStringLiteral("Buy milk"), QStringLiteral("Normal"), QStringLiteral("Yes"),
                QStringLiteral("2027-01-15"), QStringLiteral("07:30"), QStringLiteral("1"));
    Kiv1Window* w = openEditor(kId);
    QVERIFY(w);
    w->task->setPlainText(QStringLiteral("changed"));
    w->DataCombo1->setEditText(QStringLiteral("Hot"));
    w->b->setChecked(false);
    control<QPushButton>(w, "Command1")->click();
    flushDeletes();
    QCOMPARE(fx->task(kId), QStringList{u"Buy milk|Normal|Yes|2027-01-15|07:30|1"_s});
    QVERIFY(!fx->app().form(u"kiv1")->isLoaded());
    QVERIFY(fx->app().form(u"kiv")->get<KivWindow>() &&
            fx->app().form(u"kiv")->get<KivWindow>()->isVisible());
    QVERIFY(fx->messages.shown.isEmpty());
}

void TestKiv1::missingTask_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("Update") << "Command2";
    QTest::newRow("End Task") << "Command3";
    QTest::newRow("Close") << "Command1";
}

// The editor is opened through the main window instead of openEditor(), because the row has to
// vanish between being listed and being opened.
void TestKiv1::missingTask()
{
    QFETCH(QString, button);
    startClock(*fx);
    fx->addTask(kId, QStringLiteral("Buy milk"), QStringLiteral("Hot"), QStringLiteral("Yes"),
                QStringLiteral("2027-01-15"), QStringLiteral("07:30"));
    fx->addTask(kOther, QStringLiteral("Gone soon"));
    fx->app().Main();
    auto* kiv = fx->app().form(u"kiv")->get<KivWindow>();
    QVERIFY(kiv);
    // value(0) gives a null item if the id is not listed, where indexing an empty list would be
    // invalid.
    kiv->ListView1->setCurrentItem(kiv->ListView1->findItems(kOther, Qt::MatchExactly).value(0));
    // Ended elsewhere after it was listed.
    fx->exec(QStringLiteral("delete from kiv_master where t_id = ?"), {kOther});
    control<QPushButton>(kiv, "Command1")->click();
    flushDeletes();
    auto* w = fx->app().form(u"kiv1")->get<Kiv1Window>();
    QVERIFY(w);
    // The editor keeps the id of the missing row but loads nothing: even the grade is empty, not
    // "Normal" as for a new task.
    QCOMPARE(fx->app().editedTaskId(), kOther);
    QCOMPARE(w->task->toPlainText(), QString());
    QCOMPARE(alarmState(w), QStringLiteral("off d=- h=- m=-"));
    QVERIFY(!w->bellOn);
    for (QLabel* label : {w->Label1, w->Label2, w->Label3, w->Label4})
        QCOMPARE(label->text(), QString());
    QCOMPARE(w->DataCombo1->currentText(), QString());

    // Only End Task asks a question; for the other two buttons this answer goes unused, and the
    // check on the texts below makes sure of it.
    fx->messages.setNextAnswer(MessageBox::Answer::Ok);
    child<QPushButton>(w, button.toLatin1().constData())->click();
    flushDeletes();
    // Update on a missing row must not insert it again, and End Task must not delete another: the
    // one remaining task is as it was added.
    QCOMPARE(fx->tasks(), QStringList{kId + u"|Buy milk|Hot|Yes|2027-01-15|07:30|0"_s});
    QCOMPARE(fx->messages.texts(),
             button == QLatin1String("Command3") ? QStringList{kEndTask} : QStringList{});
    QVERIFY(!fx->app().form(u"kiv1")->isLoaded());
    kiv = fx->app().form(u"kiv")->get<KivWindow>();
    QVERIFY(kiv && kiv->isVisible());
    // The list was loaded with two tasks, so a count of 1 shows that it is read again on the way
    // back.
    QCOMPARE(kiv->Label4->text(), QStringLiteral("1"));
    QVERIFY(fx->exitCodes.isEmpty());
}

void TestKiv1::updateFailureStaysInWindow()
{
    startClock(*fx);
    fx->addTask(kId, QStringLiteral("Buy milk"), QStringLiteral("Normal"), QStringLiteral("Yes"),
                QStringLiteral("2027-01-15"), QStringLiteral("07:30"), QStringLiteral("1"));
    Kiv1Window* w = openEditor(kId);
    QVERIFY(w);
    // The trigger fires only for statements that set t_grade, so the one that writes the
    // description succeeds first. raise(abort) undoes just the failing statement; taking back the
    // earlier one is left to the transaction around the update.
    fx->exec(QStringLiteral("create trigger refuse before update of t_grade on kiv_master"
                            " begin select raise(abort, 'locked'); end"));
    w->task->setPlainText(QStringLiteral("Buy oat milk"));
    w->DataCombo1->setEditText(QStringLiteral("Hot"));
    control<QPushButton>(w, "Command2")->click();
    flushDeletes();

    QCOMPARE(fx->messages.shown.size(), 1);
    QCOMPARE(fx->messages.shown.first().icon, MessageBox::Icon::Critical);
    QVERIFY(fx->exitCodes.isEmpty());
    // All or nothing: the description written before the failing statement is rolled back.
    QCOMPARE(fx->task(kId), QStringList{u"Buy milk|Normal|Yes|2027-01-15|07:30|1"_s});
    // After the error the editor stays loaded with the edits in it, so the user can try again
    // without typing them a second time.
    QVERIFY(fx->app().form(u"kiv1")->isLoaded());
    QVERIFY(!fx->app().form(u"kiv")->isLoaded());
    QCOMPARE(w->task->toPlainText(), QStringLiteral("Buy oat milk"));
    QCOMPARE(w->DataCombo1->currentText(), QStringLiteral("Hot"));

    // A failing delete after OK keeps the editor open too.
    fx->exec(QStringLiteral("create trigger keep before delete on kiv_master"
                            " begin select raise(abort, 'locked'); end"));
    control<QPushButton>(w, "Command3")->click();
    // The three are the failed update's error, the End Task question and the failed delete's
    // error. The third can only appear if the question counted as answered with OK.
    QCOMPARE(fx->messages.shown.size(), 3);
    QCOMPARE(fx->messages.shown.last().icon, MessageBox::Icon::Critical);
    QVERIFY(fx->app().form(u"kiv1")->isLoaded());
    QCOMPARE(fx->task(kId).size(), 1);
    QVERIFY(fx->exitCodes.isEmpty());
}

// SQLite keeps any text in the date column, so "someday" reaches the editor. It is not shown as a
// task without a date, since an Update would then overwrite the stored value.
void TestKiv1::unreadableDateIsFatal()
{
    startClock(*fx);
    fx->addTask(kId, QStringLiteral("Buy milk"), QStringLiteral("Normal"), QStringLiteral("Yes"),
                QStringLiteral("someday"), QStringLiteral("07:30"));
    fx->app().Main();
    // Ending the program arrives here as the exception Exited, with its code noted in exitCodes,
    // so the test can go on and look at what was shown.
    QVERIFY_THROWS_EXCEPTION(Exited, fx->app().editTask(kId));
    QCOMPARE(fx->exitCodes, QList<int>{1});
    QCOMPARE(fx->messages.shown.size(), 1);
    QVERIFY(fx->messages.texts().first().contains(QLatin1String("someday")));
    QVERIFY(!fx->app().form(u"kiv1")->isLoaded());
}

void TestKiv1::unloadClearsHiddenLabels()
{
    startClock(*fx);
    fx->addTask(kId, QStringLiteral("Buy milk"), QStringLiteral("Hot"), QStringLiteral("Yes"),
                QStringLiteral("2027-01-15"), QStringLiteral("07:30"));
    // A QPointer turns null when its object is deleted, which lets the test tell an unloaded
    // window from a freed one.
    QPointer<Kiv1Window> w = openEditor(kId);
    QVERIFY(w);
    QCOMPARE(control<QLabel>(w, "Label1")->text(), QStringLiteral("07:30"));
    control<QPushButton>(w, "Command1")->click();
    // Unloaded, not yet freed.
    QVERIFY(w);
    QCOMPARE(control<QLabel>(w, "Label1")->text(), QString());
    QCOMPARE(control<QLabel>(w, "Label2")->text(), QString());
    QCOMPARE(control<QLabel>(w, "Label3")->text(), QString());
    // The grade's label is the exception: unloading clears the other three and leaves this one.
    QCOMPARE(w->Label4->text(), QStringLiteral("Hot"));
    flushDeletes();
    QVERIFY(!w);
}

// The rule starts on Monday 4 January while the task's alarm stands at Tuesday the 12th. The two
// dates differ on purpose, so that the checks show which of them is used where.
void TestKiv1::repeatShownAndKept()
{
    startClock(*fx);
    fx->addTask(kId, u"Stand-up"_s, u"Normal"_s, u"Yes"_s, u"2027-01-12"_s, u"09:30"_s);
    giveRule(*fx, kId, kWeekdays, u"2027-01-04T09:30"_s);
    Kiv1Window* w = openEditor(kId);
    QVERIFY(w);
    QPushButton* repeat = control<QPushButton>(w, "Repeat");
    // In the free room between the minute box and "Bell", over no control of the design.
    QVERIFY(QRect(QPoint(0, 0), w->size()).contains(repeat->geometry()));
    for (const Place& p : std::span(design::kiv1).subspan(1))
        QVERIFY2(!repeat->geometry().intersects(pixels(p)), p.name);
    QVERIFY(repeat->isEnabled());
    QCOMPARE(repeat->text(), u"Every weekday"_s);
    QCOMPARE(repeat->accessibleName(), u"Repeat: Every weekday"_s);
    // The date in the tip is the row's alarm, not the start kept with the rule.
    QCOMPARE(repeat->toolTip(), u"Every weekday\nFirst alarm: Tuesday 12/01/2027 09:30"_s);
    // The check mark is read after this signal, the point at which the menu is brought up to date.
    Q_EMIT w->repeat->menu->aboutToShow();
    QVERIFY(w->repeat->menu->findChild<QAction*>(u"RepeatWeekdays"_s)->isChecked());
    // The chain starts at the Close button, so its second entry is the control that Tab reaches
    // next.
    QCOMPARE(focusChain(w->Command1, 2).last(), repeat);
    // Update without a change keeps the rule as it is, its first occurrence too.
    control<QPushButton>(w, "Command2")->click();
    QCOMPARE(fx->task(kId), (QStringList{u"Stand-up|Normal|Yes|2027-01-12|09:30|0"_s}));
    QCOMPARE(repeatRows(*fx), QStringList{kId + u"|"_s + kWeekdays + u"|2027-01-04T09:30"_s});
}

void TestKiv1::repeatEdited_data()
{
    QTest::addColumn<QString>("rule"); // as stored before
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("day"); // the row's alarm
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("change"); // "hour N", "day D", "untick", or a menu entry
    QTest::addColumn<QString>("row");    // t_alarm|t_date|t_time after Update
    QTest::addColumn<QString>("stored"); // rule|start after Update, empty: none

    const QString weekdays = kWeekdays;
    // Only the hour is typed, so 09:30 becomes 10:30. The start leaves 4 January for the row's own
    // alarm on the 12th.
    QTest::newRow("the time moves the start")
        << weekdays << "2027-01-04T09:30"
        << "2027-01-12"
        << "09:30"
        << "hour 10"
        << "Yes|2027-01-12|10:30" << weekdays + u"|2027-01-12T10:30"_s;
    // 16 January 2027 is a Saturday, which the rule does not contain. Both the row and the start
    // go to the next day that it does, Monday the 18th.
    QTest::newRow("a Saturday moves to Monday")
        << weekdays << "2027-01-04T09:30"
        << "2027-01-12"
        << "09:30"
        << "day 2027-01-16"
        << "Yes|2027-01-18|09:30" << weekdays + u"|2027-01-18T09:30"_s;
    // Choosing another rule also starts it afresh at the row's alarm; the date and time of the row
    // stay.
    QTest::newRow("another rule") << weekdays << "2027-01-04T09:30"
                                  << "2027-01-12"
                                  << "09:30"
                                  << "RepeatDaily"
                                  << "Yes|2027-01-12|09:30"
                                  << "FREQ=DAILY;WKST=MO|2027-01-12T09:30";
    QTest::newRow("no rule any more") << weekdays << "2027-01-04T09:30"
                                      << "2027-01-12"
                                      << "09:30"
                                      << "RepeatNone"
                                      << "Yes|2027-01-12|09:30"
                                      << "";
    QTest::newRow("the bell unticked") << weekdays << "2027-01-04T09:30"
                                       << "2027-01-12"
                                       << "09:30"
                                       << "untick"
                                       << "No|<null>|<null>"
                                       << "";
    // Held on 28 February, the rule of the 31st stays the 31st's.
    QTest::newRow("monthly on the 31st in February")
        << kMonthly31 << "2027-01-31T09:00"
        << "2027-02-28"
        << "09:00"
        << "hour 7"
        << "Yes|2027-02-28|07:00" << kMonthly31 + u"|2027-02-28T07:00"_s;
    // A calendar's rule in a form of its own is kept as it came; its start moves.
    QTest::newRow("a calendar's rule") << "FREQ=WEEKLY;BYDAY=MO,WE"
                                       << "2027-01-11T09:30"
                                       << "2027-01-13"
                                       << "09:30"
                                       << "hour 10"
                                       << "Yes|2027-01-13|10:30"
                                       << "FREQ=WEEKLY;BYDAY=MO,WE|2027-01-13T10:30";
    // 13 January 2027 is a Wednesday, so the weekly entry becomes BYDAY=WE: the weekday comes from
    // the alarm's date.
    QTest::newRow("a rule given") << ""
                                  << ""
                                  << "2027-01-13"
                                  << "08:15"
                                  << "RepeatWeekly"
                                  << "Yes|2027-01-13|08:15"
                                  << "FREQ=WEEKLY;BYDAY=WE;WKST=MO|2027-01-13T08:15";
}

void TestKiv1::repeatEdited()
{
    QFETCH(QString, rule);
    QFETCH(QString, start);
    QFETCH(QString, day);
    QFETCH(QString, time);
    QFETCH(QString, change);
    QFETCH(QString, row);
    QFETCH(QString, stored);

    startClock(*fx);
    fx->addTask(kId, u"Stand-up"_s, u"Normal"_s, u"Yes"_s, day, time);
    // Without a rule nothing is written, so the task starts with no entry in kiv_repeat.
    if (!rule.isEmpty())
        giveRule(*fx, kId, rule, start);
    Kiv1Window* w = openEditor(kId);
    QVERIFY(w);
    // "hour 10" loses five characters and "day 2027-01-16" four. Anything else but "untick" is
    // taken as the object name of a menu entry, so a misspelt change fails inside pick().
    if (change.startsWith(u"hour "_s))
        typeInto(w->h, change.mid(5));
    else if (change.startsWith(u"day "_s))
        w->d->setDate(QDate::fromString(change.mid(4), Qt::ISODate));
    else if (change == u"untick"_s)
        w->b->setChecked(false);
    else
        pick(w->repeat, change.toLatin1().constData());
    control<QPushButton>(w, "Command2")->click();
    QVERIFY(fx->messages.shown.isEmpty());
    QCOMPARE(fx->rows(u"select t_alarm, t_date, t_time from kiv_master"_s), QStringList{row});
    // An empty stored column means that the rule's row must be gone, not left behind with an empty
    // rule.
    QCOMPARE(repeatRows(*fx),
             stored.isEmpty() ? QStringList() : QStringList{kId + u"|"_s + stored});
}

void TestKiv1::repeatNotOfferedWithoutAlarm()
{
    startClock(*fx);
    fx->addTask(kId, u"No bell"_s);
    Kiv1Window* w = openEditor(kId);
    QVERIFY(w);
    QPushButton* repeat = control<QPushButton>(w, "Repeat");
    // The button stays visible and its tip names the Bell, so the user can find out why it cannot
    // be used yet.
    QVERIFY(repeat->isVisible());
    QVERIFY(!repeat->isEnabled());
    QVERIFY2(repeat->toolTip().contains(u"Bell"_s), qPrintable(repeat->toolTip()));
    Q_EMIT w->repeat->menu->aboutToShow();
    // Separators are passed over, since they cannot be chosen and their enabled state says
    // nothing.
    for (const QAction* action : w->repeat->menu->actions())
        QVERIFY2(action->isSeparator() || !action->isEnabled(), qPrintable(action->text()));
    w->b->setChecked(true);
    // Ticking the bell is enough to enable the button; the task need not be saved first.
    QVERIFY(repeat->isEnabled());
    control<QPushButton>(w, "Command2")->click();
    // An alarm made without a rule has none.
    QCOMPARE(repeatRows(*fx), QStringList());
}

QTEST_MAIN(TestKiv1)
#include "tst_kiv1.moc"
