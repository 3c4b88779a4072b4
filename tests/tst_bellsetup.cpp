// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "mainwindow/kiv.h"
#include "support/guitest.h"
#include "support/layout.h"
#include "windows/bellsetup.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTest>
#include <QWindow>

using namespace Qt::StringLiterals;

using namespace kiv;
using namespace kiv::test;

// Drives the bell setup window through its own controls and checks the outcome in the bell file,
// in the application's bellName() and in the fakes that record sounds and message boxes. A picked
// option stays in the window until Command2 writes it to the file. Activation coming from another
// window of the program reads the file again and drops a pick that was not stored, while a return
// from another program or from a message box keeps it. Tests that move the activation therefore
// wait for it to arrive before they look at the options.
class TestBellSetup : public GuiTest
{
    Q_OBJECT
private slots:
    void layout();
    void startsWithNothingSelected();
    void activationSelectsStoredBell_data();
    void activationSelectsStoredBell();
    void testPlaysSelectedBell_data();
    void testPlaysSelectedBell();
    void updateStoresBellForNextRing();
    void updateWithNoBellWritesEmptyLine();
    void unwritableBellFileIsReported();
    void comingBackSelectsStoredBellAgain();
    void closeStoresNothing();
    void enterPressesFocusedButtonEscCloses();
    void pickKeptAcrossAnotherApplication();
    void pickKeptAcrossOwnMessageBox();
};

namespace
{
// Takes n from 1 to 4, the number in the option's own name, and looks it up at n - 1. Zero, which
// selected() returns for no option, is outside the array, so callers test for it first.
QRadioButton* option(BellSetupWindow* w, int n)
{
    return std::array{w->Option1, w->Option2, w->Option3, w->Option4}[n - 1];
}

// The window loaded, as Load does, without being shown.
BellSetupWindow* loadBellSetup(App& app)
{
    app.form(u"bellsetup")->load();
    return app.form(u"bellsetup")->get<BellSetupWindow>();
}

// Gives the number of the first checked option, or 0 when none is checked, so a stored name that
// matches no option reads as 0.
int selected(BellSetupWindow* w)
{
    for (int n = 1; n <= 4; ++n)
        if (option(w, n)->isChecked())
            return n;
    return 0;
}
} // namespace

void TestBellSetup::layout()
{
    auto* w = loadBellSetup(fx->app());
    QVERIFY(w);
    QCOMPARE(w->objectName(), QStringLiteral("bellsetup"));
    QCOMPARE(w->windowTitle(), QStringLiteral("ZEM Bell Setup"));
    QVERIFY(w->windowFlags() & Qt::WindowTitleHint);
    // The title bar stays but carries no close, minimise or maximise button.
    QVERIFY(!(w->windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(!(w->windowFlags() & Qt::WindowMinMaxButtonsHint));
    QVERIFY(!(w->windowFlags() & Qt::FramelessWindowHint));
    // An empty string means the window matches the design; otherwise the text serves as the
    // failure message.
    const QString differences = layoutDifferences(w, design::bellSetup);
    QVERIFY2(differences.isEmpty(), qPrintable(differences));
    QCOMPARE(control<QLabel>(w, "Label3")->text(), QStringLiteral("Current Bell"));
    QVERIFY(w->Label3->font().underline());
    QVERIFY(w->Label1->font().bold());
    QCOMPARE(control<QPushButton>(w, "Command3")->text(), QStringLiteral("Test"));
    QCOMPARE(control<QPushButton>(w, "Command2")->text(), QStringLiteral("Update"));
    QCOMPARE(control<QPushButton>(w, "Command1")->text(), QStringLiteral("Close"));
    for (int n = 1; n <= 4; ++n)
        QCOMPARE(option(w, n)->text(), QStringLiteral("Bell %1").arg(n));
    // Hidden, yet it follows the picked option's name, so later tests read it next to selected().
    QVERIFY(w->Label2->isHidden());

    // Tab order as the eye reads: the four bells, Test, Update, Close and round again; the
    // focus starts on Close.
    QCOMPARE(w->focusWidget(), w->Command1);
    // Command1 stands at both ends: eight entries for seven controls, which shows that the chain
    // closes on itself.
    const QList<QWidget*> expected = {w->Command1, w->Option1,  w->Option2,  w->Option3,
                                      w->Option4,  w->Command3, w->Command2, w->Command1};
    QCOMPARE(focusChain(w->Command1, int(expected.size())), expected);
    // In a dialog a default button takes Enter while the focus is on some other control. Here
    // Enter has to belong to the focused button alone, which enterPressesFocusedButtonEscCloses()
    // relies on.
    for (QPushButton* b : {w->Command1, w->Command2, w->Command3})
        QVERIFY(!b->isDefault() && !b->autoDefault());
    // What a screen reader gets once the window is up: the explicit name, or a label's or
    // button's own text. The hidden value label is never shown to it.
    w->Form_Activate();
    for (QWidget* c : w->findChildren<QWidget*>()) {
        // isHidden() is true for a widget hidden in its own right, not for one whose window is
        // merely not shown yet, so it sorts the children correctly although this window was only
        // loaded. isVisible() would be false for all of them.
        if (c->isHidden())
            continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c);
        QVERIFY2(a && !a->text(QAccessible::Name).isEmpty(), qPrintable(c->objectName()));
    }
    QCOMPARE(QAccessible::queryAccessibleInterface(w->Label1)->text(QAccessible::Name),
             control<QLabel>(w, "Label1")->text());
}

void TestBellSetup::startsWithNothingSelected()
{
    auto* w = loadBellSetup(fx->app());
    // Loading alone reads nothing into the window: the stored bell appears with the first
    // activation.
    QCOMPARE(selected(w), 0);
    QVERIFY(control<QLabel>(w, "Label2")->text().isEmpty());
    QVERIFY(control<QLabel>(w, "Label1")->text().isEmpty());
}

// Each row gives the raw bytes of the file, the name to be read from them and the option to be
// checked. The name ends at a comma and loses its quotes: "Bell 4,x" gives Bell 4 and option 4.
void TestBellSetup::activationSelectsStoredBell_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("bell");
    QTest::newRow("Bell 1") << QByteArray("Bell 1\r\n") << "Bell 1" << 1;
    QTest::newRow("Bell 3") << QByteArray("Bell 3\r\n") << "Bell 3" << 3;
    QTest::newRow("Bell 4, comma") << QByteArray("Bell 4,x\r\n") << "Bell 4" << 4;
    QTest::newRow("quoted Bell 2") << QByteArray("\"Bell 2\"\r\n") << "Bell 2" << 2;
    // The match with the options is case-sensitive: the name is kept as "bell 2", but no option is
    // checked.
    QTest::newRow("small letters") << QByteArray("bell 2\r\n") << "bell 2" << 0;
    QTest::newRow("Bell 7") << QByteArray("Bell 7\r\n") << "Bell 7" << 0;
    QTest::newRow("blank line") << QByteArray("\r\n") << "" << 0;
    // A file without even a line end reads like one with a blank line, as an empty name, and is no
    // error.
    QTest::newRow("empty file") << QByteArray() << "" << 0;
}

void TestBellSetup::activationSelectsStoredBell()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, name);
    QFETCH(int, bell);
    // A bell chosen before, then the file changed behind the program's back.
    fx->app().chooseBell(QStringLiteral("stale"));
    // Has to be written before the window opens, because the activation is what reads it and
    // replaces the stale name.
    writeBellFile(file);
    BellSetupWindow* w = openBellSetup();
    QVERIFY(w);
    QCOMPARE(fx->app().bellName(), name);
    QCOMPARE(control<QLabel>(w, "Label1")->text(), name);
    QCOMPARE(selected(w), bell);
    // Label2 follows the option and not the file: for "bell 7" style names that match nothing,
    // Label1 shows the name while Label2 stays empty.
    QCOMPARE(control<QLabel>(w, "Label2")->text(), bell ? name : QString());
    QVERIFY(fx->exitCodes.isEmpty());
}

void TestBellSetup::testPlaysSelectedBell_data()
{
    QTest::addColumn<int>("bell");
    QTest::addColumn<QString>("file");
    // With no option checked a sound call is still made, and its path is just the folder and a
    // slash.
    QTest::newRow("none") << 0 << "";
    QTest::newRow("Bell 1") << 1 << "Bell 1.wav";
    QTest::newRow("Bell 3") << 3 << "Bell 3.wav";
    QTest::newRow("Bell 4") << 4 << "Bell 4.wav";
}

void TestBellSetup::testPlaysSelectedBell()
{
    QFETCH(int, bell);
    QFETCH(QString, file);
    // Bell 9 matches none of the options, so the window opens with nothing selected and the "none"
    // row starts from a real 0. It also differs from each bell tested, so a stored pick would show
    // up below.
    writeBellFile("Bell 9\r\n");
    BellSetupWindow* w = openBellSetup();
    QVERIFY(w);
    if (bell)
        option(w, bell)->click();
    control<QPushButton>(w, "Command3")->click();
    QCOMPARE(fx->sound.calls.size(), 1);
    QCOMPARE(fx->sound.calls.first().name, fx->folder() + u"/"_s + file);
    QCOMPARE(fx->sound.calls.first().flags, Sound::SND_ASYNC);
    // Testing stores nothing.
    QCOMPARE(bellFile(), QByteArray("Bell 9\r\n"));
    QCOMPARE(fx->app().bellName(), QStringLiteral("Bell 9"));
}

// The main window is loaded at 08:59, one minute before the alarm, and the bell is changed from 1
// to 4 in between. The poll at 09:00 must then ring the new one.
void TestBellSetup::updateStoresBellForNextRing()
{
    addAlarm(u"20261220090000"_s, u"Water the plants"_s, u"09:00"_s, u"2026-12-22"_s);
    KivWindow* kiv = sched->load(u"2026-12-22T08:59:00"_s);
    QVERIFY(kiv);
    QCOMPARE(fx->app().bellName(), QStringLiteral("Bell 1"));

    control<QPushButton>(kiv, "Command4")->click(); // "Bell Setup"
    auto* w = fx->app().form(u"bellsetup")->get<BellSetupWindow>();
    QVERIFY(w && QTest::qWaitForWindowActive(w));
    QCOMPARE(selected(w), 1);
    w->Option4->click();
    QCOMPARE(control<QLabel>(w, "Label2")->text(), QStringLiteral("Bell 4"));
    // The click has changed Label2 only; the file and Label1 keep the old bell until Command2.
    QCOMPARE(bellFile(), QByteArray("Bell 1\r\n"));
    QCOMPARE(w->Label1->text(), QStringLiteral("Bell 1"));
    control<QPushButton>(w, "Command2")->click();
    QCOMPARE(bellFile(), QByteArray("Bell 4\r\n"));
    // "Current Bell" names the bell just stored, with the window still open.
    QCOMPARE(w->Label1->text(), QStringLiteral("Bell 4"));
    QCOMPARE(fx->app().bellName(), QStringLiteral("Bell 4"));
    QCOMPARE(fx->messages.texts(), QStringList{u"Ok ! Now I've got another Bell"_s});
    QCOMPARE(fx->messages.shown.first().icon, MessageBox::Icon::Information);
    QCOMPARE(fx->messages.shown.first().buttons, MessageBox::Buttons::Ok);

    sched->poll(u"2026-12-22T09:00:00"_s);
    // One name in the list: the alarm rang once, and not with the bell that was current when the
    // main window loaded.
    QCOMPARE(fx->sound.names(), QStringList{u"Bell 4"_s});
}

// The small "b" matches no option, so the update has an empty pick to store. It replaces the old
// name with a bare line end and reports success as usual.
void TestBellSetup::updateWithNoBellWritesEmptyLine()
{
    writeBellFile("bell 3\r\n");
    BellSetupWindow* w = openBellSetup();
    QVERIFY(w);
    control<QPushButton>(w, "Command2")->click();
    QCOMPARE(bellFile(), QByteArray("\r\n"));
    QCOMPARE(fx->app().bellName(), QString());
    QCOMPARE(fx->messages.texts(), QStringList{u"Ok ! Now I've got another Bell"_s});
}

void TestBellSetup::unwritableBellFileIsReported()
{
    BellSetupWindow* w = openBellSetup();
    QVERIFY(w);
    QCOMPARE(fx->app().bellName(), QStringLiteral("Bell 1"));
    control<QRadioButton>(w, "Option2")->click();
    // A folder in the file's place cannot be replaced by the file, whoever runs the tests.
    QVERIFY(QFile::remove(fx->bellFilePath()));
    // The file had to be removed first, since mkpath() cannot make a folder where a file stands.
    QVERIFY(QDir().mkpath(fx->bellFilePath()));
    control<QPushButton>(w, "Command2")->click();
    QCOMPARE(fx->messages.shown.size(), 1);
    QCOMPARE(fx->messages.shown.first().icon, MessageBox::Icon::Critical);
    const QString text = fx->messages.shown.first().text;
    QVERIFY2(text.contains(QStringLiteral("bell.txt in ") + fx->folder()), qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("another Bell")));
    // The name in memory changes only with a successful write, so the next ring still uses Bell 1.
    // The window stays open with the pick in place, ready for another try.
    QCOMPARE(fx->app().bellName(), QStringLiteral("Bell 1"));
    QVERIFY(fx->app().form(u"bellsetup")->isLoaded());
    QCOMPARE(selected(w), 2);
    QVERIFY(fx->exitCodes.isEmpty());
}

void TestBellSetup::comingBackSelectsStoredBellAgain()
{
    writeBellFile("Bell 2\r\n");
    KivWindow* kiv = startMainShown();
    QVERIFY(kiv);
    BellSetupWindow* w = openBellSetup();
    QVERIFY(w);
    QCOMPARE(selected(w), 2);
    control<QRadioButton>(w, "Option3")->click();
    QCOMPARE(control<QLabel>(w, "Label2")->text(), QStringLiteral("Bell 3"));

    // To the main window and back, without Update.
    kiv->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(kiv));
    // The window must really lose the activation, or activating it again would bring no new
    // activation and the check below would prove nothing.
    QVERIFY(!w->isActiveWindow());
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    // Bell 3 was picked but not stored, so the activation put back option 2 from the file.
    QCOMPARE(selected(w), 2);
    QCOMPARE(control<QLabel>(w, "Label2")->text(), QStringLiteral("Bell 2"));

    // Meanwhile the file changed: the next activation reads it again.
    writeBellFile("Bell 4\r\n");
    kiv->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(kiv));
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    QCOMPARE(selected(w), 4);
    QCOMPARE(control<QLabel>(w, "Label1")->text(), QStringLiteral("Bell 4"));
    QCOMPARE(fx->app().bellName(), QStringLiteral("Bell 4"));
}

void TestBellSetup::pickKeptAcrossAnotherApplication()
{
    KivWindow* kiv = startMainShown();
    QVERIFY(kiv);
    BellSetupWindow* w = openBellSetup();
    QVERIFY(w);
    QCOMPARE(selected(w), 1);
    control<QRadioButton>(w, "Option3")->click();
    // Three different bells tell the sources apart: 1 was read at opening, 3 is picked and 4 is
    // now in the file. A new read would turn the selection to 4.
    writeBellFile("Bell 4\r\n");

    // Another program's window takes the activation (a window that is no widget of ours:
    // Qt sees no active window of the program, as when the user switches programs).
    QWindow other;
    other.resize(100, 100);
    other.show();
    other.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QVERIFY(!QApplication::activeWindow());
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    QCOMPARE(selected(w), 3);
    QCOMPARE(control<QLabel>(w, "Label2")->text(), QStringLiteral("Bell 3"));
    // Still the name read at opening, which shows that the file was not read on this return.
    QCOMPARE(control<QLabel>(w, "Label1")->text(), QStringLiteral("Bell 1"));

    // From the main window it is read again.
    kiv->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(kiv));
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    QCOMPARE(selected(w), 4);
}

void TestBellSetup::pickKeptAcrossOwnMessageBox()
{
    KivWindow* kiv = startMainShown();
    QVERIFY(kiv);
    BellSetupWindow* w = openBellSetup();
    QVERIFY(w);
    control<QRadioButton>(w, "Option2")->click();
    // Update fails: a folder in the file's place.
    QVERIFY(QFile::remove(fx->bellFilePath()));
    QVERIFY(QDir().mkpath(fx->bellFilePath()));
    // The box takes the activation while it is open, as a real one does.
    fx->messages.onShow = [](const FakeMessageBox::Shown& shown) {
        // The box is local to the hook, so it is gone again when the hook returns.
        QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kAppTitle), shown.text);
        box.show();
        box.activateWindow();
        // On failure this returns from the lambda alone; the checks after the click still run.
        QVERIFY(QTest::qWaitForWindowActive(&box));
    };
    control<QPushButton>(w, "Command2")->click();
    QCOMPARE(fx->messages.shown.size(), 1);
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    // Option 2 is the unsaved pick; a new activation read would have cleared it.
    QCOMPARE(selected(w), 2);
    QCOMPARE(control<QLabel>(w, "Label2")->text(), QStringLiteral("Bell 2"));
    QVERIFY(fx->app().form(u"bellsetup")->isLoaded());
    // Form_Activate did not run again (it would have read the folder as an empty name).
    QCOMPARE(fx->app().bellName(), QStringLiteral("Bell 1"));
    QCOMPARE(control<QLabel>(w, "Label1")->text(), QStringLiteral("Bell 1"));
}

void TestBellSetup::closeStoresNothing()
{
    BellSetupWindow* w = openBellSetup();
    QVERIFY(w);
    control<QRadioButton>(w, "Option3")->click();
    control<QPushButton>(w, "Command1")->click();
    QVERIFY(!fx->app().form(u"bellsetup")->isLoaded());
    QCOMPARE(bellFile(), QByteArray("Bell 1\r\n"));
    QCOMPARE(fx->app().bellName(), QStringLiteral("Bell 1"));
    // From here the old pointer is not used again until the next open assigns w.
    flushDeletes();
    // Opened again: a fresh window with the stored bell.
    w = openBellSetup();
    QVERIFY(w);
    QCOMPARE(selected(w), 1);
    // A close from the window manager unloads it the same way.
    control<QRadioButton>(w, "Option2")->click();
    // This takes the window's own close event instead of Command1, and must leave the file just as
    // untouched.
    w->close();
    QVERIFY(!fx->app().form(u"bellsetup")->isLoaded());
    QCOMPARE(bellFile(), QByteArray("Bell 1\r\n"));
}

void TestBellSetup::enterPressesFocusedButtonEscCloses()
{
    BellSetupWindow* w = openBellSetup();
    QVERIFY(w);
    control<QRadioButton>(w, "Option3")->click();
    // Enter on the focused "Test" plays, as Space does; on an option it presses nothing.
    w->Command3->setFocus();
    QTest::keyClick(w->Command3, Qt::Key_Return);
    QCOMPARE(fx->sound.calls.size(), 1);
    // The keypad's Enter is a key of its own in Qt, so it is tested apart from Return.
    QTest::keyClick(w->Command3, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(fx->sound.calls.size(), 2);
    QTest::keyClick(w->Command3, Qt::Key_Space);
    QCOMPARE(fx->sound.calls.size(), 3);
    w->Option3->setFocus();
    QTest::keyClick(w->Option3, Qt::Key_Return);
    // The count runs through the whole test: three presses on Command3 gave 3, and Return on the
    // option adds nothing.
    QCOMPARE(fx->sound.calls.size(), 3);
    QVERIFY(fx->app().form(u"bellsetup")->isLoaded());
    // Esc is "Close": nothing stored.
    QTest::keyClick(w->Option3, Qt::Key_Escape);
    // Esc was sent to the option, so it closes the window without the focus being on Command1.
    QVERIFY(!fx->app().form(u"bellsetup")->isLoaded());
    QCOMPARE(bellFile(), QByteArray("Bell 1\r\n"));
}

// The windows are widgets and need a QApplication, which this main creates before it runs the
// slots in the order they are declared.
QTEST_MAIN(TestBellSetup)
#include "tst_bellsetup.moc"
