// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "assets/artwork.h"
#include "assets/prerendered.h"
#include "mainwindow/kiv.h"
#include "mainwindow/listview.h"
#include "store/connection.h"
#include "store/repeat.h"
#include "store/schema.h"
#include "support/guitest.h"
#include "support/layout.h"

#include <QFile>
#include <QHeaderView>
#include <QHelpEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QTest>
#include <QToolTip>

using namespace Qt::StringLiterals;

using namespace kiv;
using namespace kiv::test;

namespace
{

// Reads one column from top to bottom as the list now stands, so comparing the result checks the
// row order as well as the texts.
QStringList column(QTreeWidget* list, int col)
{
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts << list->topLevelItem(i)->text(col);
    return texts;
}

// Which sort mark each header shows: 0 none, 1 or 2.
QList<int> headerMarks(QTreeWidget* list)
{
    const QImage one = artwork::sortMark(1).toImage();
    const QImage two = artwork::sortMark(2).toImage();
    QList<int> marks;
    for (int i = 0; i < list->columnCount(); ++i) {
        const QIcon icon = list->headerItem()->icon(i);
        if (icon.isNull()) {
            marks << 0;
            continue;
        }
        // QImage's comparison also looks at the pixel format, so both sides are brought to the
        // format of the first mark before they are compared.
        const QImage shown = icon.pixmap(10, 10).toImage().convertToFormat(one.format());
        // An icon that is neither mark gives -1, which no expected list contains, so a wrong
        // picture fails the test instead of passing for "none".
        marks << (shown == one ? 1 : shown == two.convertToFormat(one.format()) ? 2 : -1);
    }
    return marks;
}

// Sends a real mouse click to the header's viewport, so the sort runs through the window's own
// click handling. The middle of the section is used because a press near its edge could start a
// column resize.
void clickHeader(QTreeWidget* list, int col)
{
    QHeaderView* header = list->header();
    const int x = header->sectionViewportPosition(col) + header->sectionSize(col) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
}

} // namespace

// Each test puts its tasks in the database through fx, then starts the main window, whose load
// fills the list from those rows. After that the tests act as a user would, with clicks and keys,
// and check the widgets, the loaded forms and what fx has recorded: message boxes, sounds and exit
// codes.
class TestMainWindow : public GuiTest
{
    Q_OBJECT
private slots:
    void loadSequenceEndState();
    void listShowsEveryTaskInQueryOrder();
    void columnsFitTheList_data();
    void columnsFitTheList();
    void sortRule_data();
    void sortRule();
    void editWithNothingToEdit_data();
    void editWithNothingToEdit();
    void editOpensTheEditorAndUnloads();
    void enterOrDoubleClickOnARowEdits_data();
    void enterOrDoubleClickOnARowEdits();
    void bellTipTellsTheAlarm_data();
    void bellTipTellsTheAlarm();
    void bellCellShowsItsTip();
    void createTaskAndBellSetup();
    void reloadShowsCurrentRowsUnsorted();
    void mainOpensOneConnectionPerCall();
    void builtPicturesAreTheDrawings();
    void pictureCoversTheWindow();
    void builtIconAnswersAsTheDrawnOne_data();
    void builtIconAnswersAsTheDrawnOne();
    void pictureDrawnInParts_data();
    void pictureDrawnInParts();
    void optionMenuAtLabelCentre();
    void titleLabelPlaysTheBell();
    void startupFailuresEndTheProgram_data();
    void startupFailuresEndTheProgram();
    void windowsGoByTheirObjectNames();
};

void TestMainWindow::loadSequenceEndState()
{
    // The tasks go in before the start, because the list and the count in Label4 are filled while
    // the window loads.
    fx->addTask(u"20261222090000"_s, u"Buy milk"_s, u"Normal"_s, u"Yes"_s, u"2026-12-30"_s,
                u"09:00"_s);
    fx->addTask(u"20261221101010"_s, u"Call Bob's office"_s, u"Hot"_s);
    KivWindow* kiv = startMain();
    QVERIFY(kiv);
    QVERIFY(kiv->isVisible());
    QVERIFY(!fx->app().form(u"kiv")->isLoading());
    // The helper returns a text of what differs, empty when the layout matches, and that text
    // becomes the failure message.
    QString differences = layoutDifferences(kiv, design::mainWindow);
    QVERIFY2(differences.isEmpty(), qPrintable(differences));
    QCOMPARE(kiv->ListView1->topLevelItemCount(), 2);
    QCOMPARE(kiv->Label4->text(), QStringLiteral("2"));
    QCOMPARE(kiv->mnuCTRL->text(), QStringLiteral("J&ump"));
    QCOMPARE(kiv->mnuOP->defaultAction(), kiv->mnuCTRL);
    QVERIFY(fx->app().trayShown());
    QVERIFY(kiv->Timer1->isActive());
    QCOMPARE(kiv->Timer1->interval(), 2000);
    QVERIFY(kiv->Timer2->isActive());
    QCOMPARE(kiv->Timer2->interval(), 3000);
    QCOMPARE(fx->app().bellName(), QStringLiteral("Bell 1"));
    QVERIFY(!kiv->Label8->text().isEmpty());
    // The value labels lie below the client area, out of the user's sight.
    differences = layoutDifferences(kiv, design::mainWindowValues, {}, true);
    QVERIFY2(differences.isEmpty(), qPrintable(differences));
    for (const Place& p : design::mainWindowValues) {
        auto* label = child<QLabel>(kiv, p.name);
        // The label's name is the message, since a bare failure inside the loop would not tell
        // which label it was.
        QVERIFY2(label, p.name);
        QVERIFY2(label->geometry().top() >= kiv->height(), p.name);
    }
    QCOMPARE(control<QPushButton>(kiv, "Command4")->text(), QStringLiteral("Bell Setup"));
    QCOMPARE(kiv->cmdmenu->text(), QStringLiteral("O p t i o n"));
    // A start that works neither asks to exit nor shows a message box.
    QVERIFY(fx->exitCodes.isEmpty());
    QVERIFY(fx->messages.shown.isEmpty());
}

void TestMainWindow::listShowsEveryTaskInQueryOrder()
{
    fx->addTask(u"20261222090000"_s, u"Buy milk"_s, u"Normal"_s, u"Yes"_s, u"2026-12-30"_s,
                u"09:00"_s);
    fx->addTask(u"42"_s, u"short id"_s, u"Important"_s);
    // A database prepared elsewhere may hold Nulls where the program never writes them.
    fx->exec(u"insert into kiv_master (t_id) values ('20200101000000')"_s);
    KivWindow* kiv = startMain();
    // The ids are expected as they were added. The last one, 20200101000000, would come first in a
    // text sort, so a list sorted at load would fail here.
    QCOMPARE(column(kiv->ListView1, 0),
             QStringList({u"20261222090000"_s, u"42"_s, u"20200101000000"_s}));
    // The Null cells of the third row show as empty texts, and the row itself is still listed.
    QCOMPARE(column(kiv->ListView1, 1), QStringList({u"Buy milk"_s, u"short id"_s, u""_s}));
    QCOMPARE(column(kiv->ListView1, 2), QStringList({u"Normal"_s, u"Important"_s, u""_s}));
    QCOMPARE(column(kiv->ListView1, 3), QStringList({u"Yes"_s, u"No"_s, u""_s}));
    QCOMPARE(kiv->ListView1->headerItem()->text(0), QStringLiteral("Job ID"));
    QCOMPARE(kiv->ListView1->headerItem()->text(3), QStringLiteral("Bell"));
    // No header carries a mark until one has been clicked.
    QCOMPARE(headerMarks(kiv->ListView1), QList<int>({0, 0, 0, 0}));
    QVERIFY(fx->exitCodes.isEmpty());
}

void TestMainWindow::columnsFitTheList_data()
{
    QTest::addColumn<int>("tasks");
    QTest::newRow("a few tasks") << 3;
    // Enough rows to need a vertical scroll bar, which takes width from the viewport that the
    // columns must still fit.
    QTest::newRow("more tasks than rows shown") << 60;
}

void TestMainWindow::columnsFitTheList()
{
    QFETCH(int, tasks);
    // The number is padded to two digits, so i = 5 gives 20261222090005 and all 60 ids are
    // distinct and equally long.
    for (int i = 0; i < tasks; ++i)
        fx->addTask(u"202612220900%1"_s.arg(i, 2, 10, QLatin1Char('0')), u"Task"_s, u"Normal"_s);
    KivWindow* kiv = startMain();
    kiv->show();
    QVERIFY(QTest::qWaitForWindowExposed(kiv));
    QTreeWidget* list = kiv->ListView1;
    // No horizontal scroll bar that scrolls a pixel or two: the columns fit the viewport.
    QTRY_COMPARE(list->horizontalScrollBar()->maximum(), 0);
    QVERIFY(list->header()->length() <= list->viewport()->width());
    // Adding 7 before the whole-number division by 15 rounds to the nearest pixel: 1407 / 15 gives
    // 93, 7507 / 15 gives 500 and 1207 / 15 gives 80.
    QCOMPARE(list->columnWidth(0), (1400 + 7) / 15);
    QCOMPARE(list->columnWidth(1), (7500 + 7) / 15);
    QCOMPARE(list->columnWidth(2), (1200 + 7) / 15);
    // The fourth column has a lower bound here instead of an exact width; the check above on the
    // header's length limits it from the other side.
    QVERIFY(list->columnWidth(3) >= 40);
}

// The rule the rows pin down: the first click on a column sorts it ascending with mark 2, and
// another click on the same column turns the order round, with mark 1 for descending. A click on a
// different column starts ascending again, and one header at a time holds a mark.
void TestMainWindow::sortRule_data()
{
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<int>("checkColumn");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<QList<int>>("marks");

    // Grades sort as plain texts, so Hot comes before Important and Normal; no rank of urgency is
    // involved.
    QTest::newRow("grade once") << QList<int>{2} << 2
                                << QStringList{u"Hot"_s, u"Important"_s, u"Normal"_s}
                                << QList<int>{0, 0, 2, 0};
    QTest::newRow("grade twice") << QList<int>{2, 2} << 2
                                 << QStringList{u"Normal"_s, u"Important"_s, u"Hot"_s}
                                 << QList<int>{0, 0, 1, 0};
    QTest::newRow("grade thrice") << QList<int>{2, 2, 2} << 2
                                  << QStringList{u"Hot"_s, u"Important"_s, u"Normal"_s}
                                  << QList<int>{0, 0, 2, 0};
    // Grade is descending after two clicks. The click on the id column does not inherit that: ids
    // come out ascending, and the mark leaves column 2 for column 0.
    QTest::newRow("grade twice then id")
        << QList<int>{2, 2, 0} << 0
        << QStringList{u"20051023090507"_s, u"20060305070809"_s, u"20061223214530"_s}
        << QList<int>{2, 0, 0, 0};
    QTest::newRow("detail then bell")
        << QList<int>{1, 3} << 3 << QStringList{u"No"_s, u"No"_s, u"Yes"_s}
        << QList<int>{0, 0, 0, 2};
}

void TestMainWindow::sortRule()
{
    QFETCH(QList<int>, clicks);
    QFETCH(int, checkColumn);
    QFETCH(QStringList, order);
    QFETCH(QList<int>, marks);

    // The tasks are added in an order that matches none of the expected ones: grades go in as
    // Normal, Hot, Important, and the bell column as Yes, No, No. A click that does nothing
    // therefore cannot pass.
    fx->addTask(u"20060305070809"_s, u"b task"_s, u"Normal"_s, u"Yes"_s, u"2026-12-30"_s,
                u"09:00"_s);
    fx->addTask(u"20061223214530"_s, u"c task"_s, u"Hot"_s);
    fx->addTask(u"20051023090507"_s, u"a task"_s, u"Important"_s);
    auto* list = startMain()->ListView1;
    for (int col : clicks)
        clickHeader(list, col);
    QCOMPARE(column(list, checkColumn), order);
    QCOMPARE(headerMarks(list), marks);
}

void TestMainWindow::editWithNothingToEdit_data()
{
    QTest::addColumn<bool>("withTask");
    QTest::newRow("empty table") << false;
    QTest::newRow("no row selected") << true;
}

// Edit without a chosen row must show one critical message with an Ok button and change nothing
// else: the main window stays loaded, the editor stays unloaded and no task id is remembered.
void TestMainWindow::editWithNothingToEdit()
{
    QFETCH(bool, withTask);
    if (withTask)
        fx->addTask(u"1"_s, u"one"_s);
    KivWindow* kiv = startMain();
    // Clears whatever selection the load may have left, so that the second data row really has a
    // task but no selected one.
    kiv->ListView1->clearSelection();
    QTest::mouseClick(kiv->Command1, Qt::LeftButton);
    QCOMPARE(fx->messages.texts(), QStringList{u"Nothing to Edit"_s});
    QCOMPARE(fx->messages.shown.first().icon, MessageBox::Icon::Critical);
    QCOMPARE(fx->messages.shown.first().buttons, MessageBox::Buttons::Ok);
    QVERIFY(fx->app().form(u"kiv")->isLoaded());
    QVERIFY(!fx->app().form(u"kiv1")->isLoaded());
    QVERIFY(fx->app().editedTaskId().isEmpty());
}

void TestMainWindow::editOpensTheEditorAndUnloads()
{
    fx->addTask(u"first"_s, u"one"_s);
    fx->addTask(u"second"_s, u"two"_s);
    KivWindow* kiv = startMain();
    // A QPointer turns null when its widget is destroyed, so the last check proves that the window
    // was deleted and not merely hidden.
    QPointer<QWidget> window = kiv;
    // The second row is used on purpose: an editor that took the first row whatever the choice
    // would record "first".
    kiv->ListView1->setCurrentItem(kiv->ListView1->topLevelItem(1));
    QTest::mouseClick(kiv->Command1, Qt::LeftButton);
    QCOMPARE(fx->app().editedTaskId(), QStringLiteral("second"));
    QVERIFY(fx->app().form(u"kiv1")->isLoaded());
    QVERIFY(fx->app().form(u"kiv1")->widget()->isVisible());
    QVERIFY(!fx->app().form(u"kiv")->isLoaded());
    // A deletion put off with deleteLater leaves the pointer set until it is carried out, so
    // pending ones have to run before the check.
    flushDeletes();
    QVERIFY(window.isNull());
}

void TestMainWindow::enterOrDoubleClickOnARowEdits_data()
{
    QTest::addColumn<bool>("doubleClick");
    QTest::newRow("Enter") << false;
    QTest::newRow("double-click") << true;
}

void TestMainWindow::enterOrDoubleClickOnARowEdits()
{
    QFETCH(bool, doubleClick);
    fx->addTask(u"first"_s, u"one"_s);
    fx->addTask(u"second"_s, u"two"_s);
    KivWindow* kiv = startMain();
    QTreeWidget* list = kiv->ListView1;
    if (doubleClick) {
        // visualItemRect answers in viewport coordinates, which is why the mouse events go to the
        // viewport and not to the list.
        const QRect row = list->visualItemRect(list->topLevelItem(1));
        // A double-click by hand begins with a plain click that makes the row current, so the test
        // sends one first.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
    } else {
        list->setFocus();
        // Return acts on the current row, so this call decides which task the key opens.
        list->setCurrentItem(list->topLevelItem(1));
        QTest::keyClick(list, Qt::Key_Return);
    }
    QCOMPARE(fx->app().editedTaskId(), QStringLiteral("second"));
    QVERIFY(fx->app().form(u"kiv1")->isLoaded());
    QVERIFY(!fx->app().form(u"kiv")->isLoaded());
}

// The columns are the arguments of bellTip, apart from the fixed date and time, and the text
// expected from it. An alarm of "No" outweighs everything else, missed outweighs the snooze value,
// and a snooze of "1" by itself reads as done.
void TestMainWindow::bellTipTellsTheAlarm_data()
{
    QTest::addColumn<QString>("alarm");
    QTest::addColumn<QString>("snooze");
    QTest::addColumn<bool>("missed");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<QString>("repeats");
    QTest::newRow("pending") << "Yes"
                             << "0" << false << "Alarm 2026-12-30 09:05: pending"
                             << "";
    // A repeating alarm: its rule, and the next occurrence the row holds.
    QTest::newRow("repeating") << "Yes"
                               << "0" << false << "Every weekday\nNext: Wednesday 2026-12-30 09:05"
                               << "Every weekday";
    // A missed alarm keeps its own line under the rule instead of the "Next:" line, because the
    // date in the row has gone by.
    QTest::newRow("repeating, missed") << "Yes"
                                       << "0" << true << "Every day\nAlarm 2026-12-30 09:05: missed"
                                       << "Every day";
    // The rule is left out altogether when the alarm is off, even though a repeat text is passed.
    QTest::newRow("repeating, no alarm") << "No"
                                         << "0" << false << "No alarm"
                                         << "Every day";
    QTest::newRow("done") << "Yes"
                          << "1" << false << "Alarm 2026-12-30 09:05: done"
                          << "";
    // Snooze is "1" as in the row before, yet the tip says missed: this row fixes which of the two
    // wins.
    QTest::newRow("missed") << "Yes"
                            << "1" << true << "Alarm 2026-12-30 09:05: missed"
                            << "";
    QTest::newRow("no alarm") << "No"
                              << "0" << false << "No alarm"
                              << "";
}

void TestMainWindow::bellTipTellsTheAlarm()
{
    QFETCH(QString, alarm);
    QFETCH(QString, snooze);
    QFETCH(bool, missed);
    QFETCH(QString, tip);
    QFETCH(QString, repeats);
    QCOMPARE(bellTip(alarm, u"2026-12-30"_s, u"09:05"_s, snooze, missed, repeats), tip);
}

void TestMainWindow::bellCellShowsItsTip()
{
    fx->addTask(u"20261222090000"_s, u"Buy milk"_s, u"Normal"_s, u"Yes"_s, u"2026-12-30"_s,
                u"09:05"_s);
    KivWindow* kiv = startMain();
    QTreeWidget* list = kiv->ListView1;
    QVERIFY(QTest::qWaitForWindowExposed(kiv));
    const QRect row = list->visualItemRect(list->topLevelItem(0));
    // Sends the tooltip request itself, so the test need not wait for the hover delay. The point
    // lies 5 pixels inside the column at the height of the first row, given in viewport and in
    // screen coordinates as the event requires.
    const auto askAt = [&](int column) {
        const int x = list->header()->sectionViewportPosition(column) + 5;
        const QPoint at(x, row.center().y());
        QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(list->viewport(), &help);
    };
    askAt(3);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), u"Alarm 2026-12-30 09:05: pending"_s);
    // Only the Bell cell has one.
    askAt(1);
    // Retried, because Qt may take a tip down a moment after the request instead of at once.
    QTRY_VERIFY(!QToolTip::isVisible());
    // Not a new column.
    QCOMPARE(list->columnCount(), 4);

    // A repeating task's names its rule and its next occurrence. The rules are read with
    // the list's fill: one written meanwhile shows at the next fill.
    {
        // The scope closes this connection before the list is asked again, so the rule is fully
        // written by then.
        auto db = store::Connection::Open(fx->databasePath());
        // Of the days 28 to 31 that a month has, BYSETPOS=-1 keeps the last: the 31st in January,
        // the 30th in April, the 28th or 29th in February. The tip words this as day 31 with the
        // last day in shorter months.
        store::repeat::writeRule(
            *db, u"20261222090000"_s,
            {u"FREQ=MONTHLY;BYMONTHDAY=28,29,30,31;BYSETPOS=-1;WKST=MO"_s, u"2026-12-30T09:05"_s});
    }
    // The old tip must be gone first, or the next visibility check would pass on it without a new
    // one having been shown.
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
    askAt(3);
    QTRY_VERIFY(QToolTip::isVisible());
    // Still the text without the rule: the tip is built from what the last fill has read, not from
    // the database at the moment of asking.
    QCOMPARE(QToolTip::text(), u"Alarm 2026-12-30 09:05: pending"_s);
    // Reads the rows and rules again, after which the same cell must name the rule.
    kiv->refillList();
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
    askAt(3);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), u"Monthly on day 31 (the last day in shorter months)\n"
                               "Next: Wednesday 2026-12-30 09:05"_s);
}

// Bell setup opens beside the main window, while the new-task window replaces it. The order of the
// clicks matters: Command2 unloads the main window, so kiv must not be used after it.
void TestMainWindow::createTaskAndBellSetup()
{
    KivWindow* kiv = startMain();
    QTest::mouseClick(kiv->Command4, Qt::LeftButton);
    QVERIFY(fx->app().form(u"bellsetup")->isLoaded());
    QVERIFY(fx->app().form(u"kiv")->isLoaded());
    QTest::mouseClick(kiv->Command2, Qt::LeftButton);
    QVERIFY(fx->app().form(u"newtask")->isLoaded());
    QVERIFY(fx->app().form(u"newtask")->widget()->isVisible());
    QVERIFY(!fx->app().form(u"kiv")->isLoaded());
}

// The serial of the newest task database connection alive in the process.
static int newestConnection()
{
    int newest = 0;
    for (const QString& name : QSqlDatabase::connectionNames()) {
        bool ok = false;
        // Skips the four characters of the prefix: "kiv-12" gives 12. Names without the prefix or
        // without a number after it are passed over, and 0 comes back when no task connection
        // exists.
        const int serial = name.mid(4).toInt(&ok);
        if (name.startsWith(u"kiv-"_s) && ok)
            newest = qMax(newest, serial);
    }
    return newest;
}

void TestMainWindow::mainOpensOneConnectionPerCall()
{
    fx->addTask(u"a"_s, u"one"_s);
    fx->app().Main();
    // Unloaded again so that the Main call measured below has to load the window, which is the
    // case where Main runs a second time inside the load.
    fx->app().form(u"kiv")->unload();
    int before = 0;
    {
        // The probe is opened just to learn the current serial; it is the newest connection, and
        // it closes at the end of the scope.
        const auto probe = store::Connection::Open(fx->app().databasePath());
        before = newestConnection();
    }
    // Main opens a fresh connection; the load it starts runs Main again and keeps that one.
    fx->app().Main();
    // The exact number is the point. If the probe was 5, the newest must now be 6; a second
    // connection opened by the nested run of Main would make it 7.
    QCOMPARE(newestConnection(), before + 1);
    auto* kiv = fx->app().form(u"kiv")->get<KivWindow>();
    QVERIFY(kiv && kiv->isVisible());
    QCOMPARE(kiv->ListView1->topLevelItemCount(), 1);
    // Main on the loaded window opens a fresh one again.
    fx->app().Main();
    QCOMPARE(newestConnection(), before + 2);
}

// The prerendered pictures must equal the ones drawn by code, pixel for pixel. Size and format are
// compared before the pixels so that a failure tells which of them is off. Whoever changes a
// drawing has to renew its prerendered copy, or this test fails.
void TestMainWindow::builtPicturesAreTheDrawings()
{
    const QImage drawn = artwork::backgroundPicture().toImage();
    const QImage built = artwork::prerenderedBackground().toImage();
    QCOMPARE(built.size(), QSize(730, 500));
    QCOMPARE(built.format(), drawn.format());
    QVERIFY(built == drawn);

    fx->app().Main();
    auto* kiv = fx->app().form(u"kiv")->get<KivWindow>();
    QVERIFY(kiv);
    QList<QSize> sizes;
    for (int size : artwork::programIconSizes)
        sizes << QSize(size, size);
    // The window's own icon is checked along with a fresh one, which proves that the window really
    // uses the prerendered icon.
    for (const QIcon& icon : {kiv->windowIcon(), artwork::prerenderedProgramIcon()}) {
        QCOMPARE(icon.availableSizes(), sizes);
        QCOMPARE(icon.availableSizes(), artwork::programIcon().availableSizes());
        for (int size : artwork::programIconSizes) {
            const QImage drawnIcon = artwork::programIconPixmap(size).toImage();
            const QImage builtIcon = icon.pixmap(QSize(size, size)).toImage();
            QCOMPARE(builtIcon.format(), drawnIcon.format());
            QVERIFY2(builtIcon == drawnIcon, qPrintable(QString::number(size)));
        }
    }
}

void TestMainWindow::pictureCoversTheWindow()
{
    fx->app().Main();
    auto* kiv = fx->app().form(u"kiv")->get<KivWindow>();
    QVERIFY(kiv);
    // The picture is drawn over every pixel, so no fill of the window's own comes first.
    QVERIFY(kiv->testAttribute(Qt::WA_OpaquePaintEvent));
    const QImage picture = artwork::prerenderedBackground().toImage();
    QVERIFY(!picture.hasAlphaChannel());
    // A smaller picture would leave a strip of the window unpainted, as nothing else fills it.
    QVERIFY(picture.width() >= kiv->width() && picture.height() >= kiv->height());
    QPalette pal = kiv->palette();
    // Magenta stands out from the picture: were the window's own background to show at one of the
    // points below, its colour would not match.
    pal.setColor(QPalette::Window, QColor(255, 0, 255));
    kiv->setPalette(pal);
    const QImage shown = kiv->grab().toImage().convertToFormat(picture.format());
    // Between the list and the buttons, left of the title label: only the picture.
    for (const QPoint at : {QPoint(5, 400), QPoint(270, 412), QPoint(700, 400)})
        QCOMPARE(shown.pixel(at), picture.pixel(at));
}

void TestMainWindow::builtIconAnswersAsTheDrawnOne_data()
{
    QTest::addColumn<int>("side");
    QTest::addColumn<qreal>("ratio");
    // Seven sides times three ratios make 21 rows, named like "23 px at 1.5".
    for (int side : {16, 20, 23, 24, 100, 256, 300})
        for (qreal ratio : {1.0, 1.5, 2.0})
            QTest::addRow("%d px at %.1f", side, ratio) << side << ratio;
}

// The built icon unpacks its pixmaps when asked and keeps none: at every size, scale, mode and
// state it answers as an icon of the drawn pixmaps does, and paints the same pixels.
void TestMainWindow::builtIconAnswersAsTheDrawnOne()
{
    QFETCH(int, side);
    QFETCH(qreal, ratio);
    const QIcon built = artwork::prerenderedProgramIcon();
    const QIcon drawn = artwork::programIcon();
    const QSize size(side, side);
    // Four modes times two states: eight combinations are checked for each data row.
    for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected})
        for (QIcon::State state : {QIcon::Off, QIcon::On}) {
            const QString at = QStringLiteral("mode %1 state %2").arg(mode).arg(state);
            QCOMPARE(built.availableSizes(mode, state), drawn.availableSizes(mode, state));
            QCOMPARE(built.actualSize(size, mode, state), drawn.actualSize(size, mode, state));
            const QPixmap one = built.pixmap(size, ratio, mode, state);
            const QPixmap other = drawn.pixmap(size, ratio, mode, state);
            QCOMPARE(one.devicePixelRatio(), other.devicePixelRatio());
            QVERIFY2(one.toImage() == other.toImage(), qPrintable(at));
            QImage canvas[2];
            for (int i = 0; i < 2; ++i) {
                // The canvas is 9 by 5 larger than the icon and scaled by the ratio: side 23 at
                // 1.5 gives 32 by 28 units, or 48 by 42 pixels. The icon is painted at (4, 2), so
                // there is a margin on all four sides where stray pixels would be seen.
                canvas[i] =
                    QImage(QSize(side + 9, side + 5) * ratio, QImage::Format_ARGB32_Premultiplied);
                canvas[i].setDevicePixelRatio(ratio);
                // A new QImage holds undefined pixels, so without the fill the two canvases could
                // differ where neither icon paints.
                canvas[i].fill(Qt::transparent);
                // The painter lives for one turn of the loop and so has finished with its canvas
                // before the two are compared.
                QPainter p(&canvas[i]);
                (i ? drawn : built)
                    .paint(&p, QRect(QPoint(4, 2), size), Qt::AlignCenter, mode, state);
            }
            QVERIFY2(canvas[0] == canvas[1], qPrintable(at));
        }
}

void TestMainWindow::pictureDrawnInParts_data()
{
    QTest::addColumn<QRect>("area");
    QTest::newRow("whole picture") << QRect(0, 0, 730, 500);
    QTest::newRow("one pixel") << QRect(639, 470, 1, 1);
    QTest::newRow("across strips, odd edges") << QRect(3, 13, 517, 37);
    // Just 30 by 20 pixels of this area lie on the 730 by 500 picture; the remainder must stay
    // untouched.
    QTest::newRow("past the picture") << QRect(700, 480, 100, 100);
    QTest::newRow("outside") << QRect(800, 600, 10, 10);
}

// The picture is made a few rows at a time from the runs kept in the program: any part of it
// painted alone is the same pixels as that part of the drawing, and nothing else is touched.
void TestMainWindow::pictureDrawnInParts()
{
    QFETCH(QRect, area);
    const QImage drawn = artwork::backgroundPicture().toImage();
    QCOMPARE(artwork::prerenderedBackgroundSize(), drawn.size());
    // Larger than the picture on both sides, so painting beyond its edges lands on the canvas and
    // is noticed.
    QImage canvas(900, 700, QImage::Format_RGB32);
    canvas.fill(QColor(255, 0, 255));
    {
        // The inner scope ends the painter before the canvas is read.
        QPainter p(&canvas);
        artwork::drawPrerenderedBackground(p, area);
    }
    // The part of the area that the picture covers; for the area outside it this is an empty
    // rectangle, and then the whole canvas must still be magenta.
    const QRect inside = area & drawn.rect();
    int compared = 0;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) {
            const QRgb want = inside.contains(x, y) ? drawn.pixel(x, y) : QColor(255, 0, 255).rgb();
            if (canvas.pixel(x, y) != want)
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
            compared += inside.contains(x, y);
        }
    // Guards the loop itself: the count proves that each expected pixel was really compared, 517 *
    // 37 = 19129 for the area across strips and 0 for the one outside.
    QCOMPARE(compared, inside.width() * inside.height());
}

void TestMainWindow::reloadShowsCurrentRowsUnsorted()
{
    fx->addTask(u"b"_s, u"two"_s);
    fx->addTask(u"a"_s, u"one"_s);
    KivWindow* kiv = startMain();
    // Sorts the list first, so the check after the reload can tell a fresh fill from a sort that
    // was carried over.
    clickHeader(kiv->ListView1, 0);
    QCOMPARE(column(kiv->ListView1, 0), QStringList({u"a"_s, u"b"_s}));
    const int first = newestConnection();
    // Opens the new-task window, which unloads this one; the task added next is therefore not in
    // the list until the window loads again.
    QTest::mouseClick(kiv->Command2, Qt::LeftButton);
    fx->addTask(u"c"_s, u"three"_s);
    fx->app().form(u"kiv")->show();
    // The old pointer belongs to the unloaded window, so the new one has to be fetched from the
    // form.
    kiv = fx->app().form(u"kiv")->get<KivWindow>();
    // Back in the order of adding, with the new task last: neither the sorted order nor its mark
    // survives an unload.
    QCOMPARE(column(kiv->ListView1, 0), QStringList({u"b"_s, u"a"_s, u"c"_s}));
    QCOMPARE(headerMarks(kiv->ListView1), QList<int>({0, 0, 0, 0}));
    QCOMPARE(kiv->Label4->text(), QStringLiteral("3"));
    QVERIFY(kiv->isVisible());
    // Every load works on a connection of its own.
    QVERIFY(newestConnection() > first);
}

void TestMainWindow::optionMenuAtLabelCentre()
{
    KivWindow* kiv = startMain();
    QTest::mouseClick(kiv->cmdmenu, Qt::LeftButton);
    QTRY_VERIFY(kiv->mnuOP->isVisible());
    // The expected position is worked out by optionMenuSpot from the window, so the test holds
    // wherever the window stands on the screen.
    QCOMPARE(kiv->mnuOP->pos(), optionMenuSpot(kiv));
    QCOMPARE(kiv->mnuOP->defaultAction(), kiv->mnuCTRL);
    QVERIFY(kiv->mnuOP->actions().at(1)->isSeparator());
    QCOMPARE(kiv->mnuOP->actions().at(2)->text(), QStringLiteral("&Exit"));
    // An open popup menu holds the mouse and keyboard, so it is closed before the test ends.
    kiv->mnuOP->close();
}

void TestMainWindow::titleLabelPlaysTheBell()
{
    // Written before the start and naming another bell than the "Bell 1" that loadSequenceEndState
    // expects without writing a file, so the recorded sound shows that the choice was read.
    writeBellFile("Bell 3\r\n");
    KivWindow* kiv = startMain();
    QTest::mouseClick(kiv->Label5, Qt::LeftButton);
    QCOMPARE(fx->sound.names(), QStringList{u"Bell 3"_s});
    // SND_ASYNC starts the sound and returns at once, so the window does not stall while the bell
    // plays.
    QCOMPARE(fx->sound.calls.first().flags, Sound::SND_ASYNC);
}

void TestMainWindow::startupFailuresEndTheProgram_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("missing") << "missing";
    QTest::newRow("empty file") << "empty";
    QTest::newRow("not a database") << "text";
    QTest::newRow("no tables") << "no tables";
}

void TestMainWindow::startupFailuresEndTheProgram()
{
    QFETCH(QString, damage);
    // Each kind of damage starts from no file at all, which for "missing" is already the whole
    // preparation.
    QFile::remove(fx->databasePath());
    if (damage == u"empty"_s || damage == u"text"_s) {
        QFile file(fx->databasePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // For "empty" the file is opened and closed without a write, which leaves it with zero
        // bytes; "text" gets 2200 bytes of plain text.
        if (damage == u"text"_s)
            file.write(QByteArray("not a database at all\n").repeated(100));
    } else if (damage == u"no tables"_s) {
        // A proper database without its task table: opening it works, and the failure comes later,
        // when the table is read.
        store::createDatabase(fx->databasePath());
        fx->exec(u"drop table kiv_master"_s);
    }
    App& app = fx->app();
    // Under test an exit is thrown as Exited instead of ending the process, so the checks below
    // can run after it.
    QVERIFY_THROWS_EXCEPTION(Exited, app.fatalGuard([&] { app.Main(); }));
    QCOMPARE(fx->exitCodes, QList<int>{1});
    // One failure gives one message, even though Main and the load it starts both work with the
    // database.
    QCOMPARE(fx->messages.shown.size(), 1);
    QCOMPARE(fx->messages.shown.first().icon, MessageBox::Icon::Critical);
    QVERIFY2(fx->messages.shown.first().text.contains(QStringLiteral("kiv.mdb in ") + fx->folder()),
             qPrintable(fx->messages.shown.first().text));
    QVERIFY(!app.form(u"kiv")->isLoaded());
    // Opening a database can create the file as a side effect; a failed start must not leave an
    // empty one behind that hides the real cause next time.
    if (damage == u"missing"_s)
        QVERIFY(!QFile::exists(fx->databasePath()));
}

// App finds its windows by the object names their classes give them (the single instance's
// bring-back, the tests): each name is the window's own, and no other name finds one.
void TestMainWindow::windowsGoByTheirObjectNames()
{
    fx->addTask(u"20261222090000"_s, u"Buy milk"_s);
    QVERIFY(startMain());
    App& app = fx->app();
    for (QStringView name : {u"newtask", u"kiv1", u"bell", u"bellsetup", u"missed", u"kiv"}) {
        Form* form = app.form(name);
        QVERIFY2(form, qPrintable(name.toString()));
        // The form is loaded directly, without the clicks that normally lead to it, because its
        // widget and object name are read from the loaded form.
        form->load();
        QVERIFY(form->isLoaded());
        QCOMPARE(form->widget()->objectName(), name.toString());
        form->unload();
        QVERIFY(!form->isLoaded());
    }
    // Names are matched with case, and an unknown name gives a null pointer, so callers have to
    // check the result for names they do not know to exist.
    QCOMPARE(app.form(u"Kiv"), nullptr);
    QCOMPARE(app.form(u"tray"), nullptr);
}

// Supplies main() with the application object that the windows need and runs the test slots in the
// order the class declares them.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
