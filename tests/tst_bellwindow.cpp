#include "mainwindow/kiv.h"
#include "support/drive.h"
#include "support/fakes.h"
#include "windows/bell.h"

#include <QElapsedTimer>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace kiv;
using namespace kiv::test;

class TestBellWindow : public QObject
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
};

namespace
{
void addAlarm(Fixture& fx, const QString& id, const QString& desc, const QString& time)
{
    fx.addTask(id, desc, u"Normal"_s, u"Yes"_s, fx.clock.now().date().toString(Qt::ISODate), time);
}

} // namespace

void TestBellWindow::layoutAndColours()
{
    Fixture fx;
    addAlarm(fx, u"20261220090000"_s, u"Water the plants"_s, u"09:00"_s);
    QVERIFY(loadMain(fx));
    fx.app().bellTaskId = u"20261220090000"_s;
    fx.app().bell.show();
    auto* bell = fx.app().bell.get<BellWindow>();
    QVERIFY(bell);
    QCOMPARE(bell->objectName(), QStringLiteral("bell"));
    QCOMPARE(bell->size(), twips(0, 0, 6735, 2295).size());
    QVERIFY(bell->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(bell->Text1->geometry(), twips(0, 0, 6735, 1695));
    QCOMPARE(bell->Label1->geometry(), twips(0, 1680, 6735, 135));
    QCOMPARE(bell->Command1->geometry(), twips(0, 1800, 6735, 495));
    QVERIFY(bell->Text1->isReadOnly());
    QCOMPARE(bell->Text1->palette().color(QPalette::Base), QColor(0, 0, 0));
    QCOMPARE(bell->Text1->palette().color(QPalette::Text), QColor(0, 255, 0));
    QCOMPARE(bell->Label1->palette().color(QPalette::Window), QColor(255, 0, 0));
    QVERIFY(bell->Label1->text().isEmpty());
    QCOMPARE(bell->Command1->text(), QStringLiteral("S n o o z e"));
    QVERIFY(!bell->Command1->isDefault());
    QVERIFY(!bell->Command1->autoDefault());
    QWidget* next = bell->Text1->nextInFocusChain();
    while (next->focusPolicy() == Qt::NoFocus)
        next = next->nextInFocusChain();
    QCOMPARE(next, bell->Command1);
    QCOMPARE(bell->focusWidget(), bell->Text1);
    QCOMPARE(bell->Timer1->interval(), 500);
    QCOMPARE(bell->Timer2->interval(), 500);
    for (QWidget* w : {static_cast<QWidget*>(bell), static_cast<QWidget*>(bell->Text1),
                       static_cast<QWidget*>(bell->Label1), static_cast<QWidget*>(bell->Command1)})
        QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
}

void TestBellWindow::showsDescriptionOfBellTask()
{
    Fixture fx;
    addAlarm(fx, u"20261220090000"_s, u"Water the plants"_s, u"09:00"_s);
    addAlarm(fx, u"20261220100000"_s, u"Call the dentist"_s, u"10:00"_s);
    QVERIFY(loadMain(fx));
    fx.app().bellTaskId = u"20261220100000"_s;
    fx.app().bell.show();
    auto* bell = fx.app().bell.get<BellWindow>();
    QCOMPARE(bell->Text1->text(), QStringLiteral("Call the dentist"));
    QCOMPARE(bell->shownTaskId(), QStringLiteral("20261220100000"));
    QVERIFY(bell->isVisible());
}

void TestBellWindow::barHiddenFirstHalfSecondThenBlinks()
{
    Fixture fx;
    addAlarm(fx, u"20261220090000"_s, u"Water the plants"_s, u"09:00"_s);
    QVERIFY(loadMain(fx));
    fx.app().bellTaskId = u"20261220090000"_s;
    QElapsedTimer clock;
    clock.start();
    fx.app().bell.show();
    auto* bell = fx.app().bell.get<BellWindow>();
    QVERIFY(!bell->Label1->isVisible());
    QVERIFY(bell->Timer1->isActive());
    QVERIFY(!bell->Timer2->isActive());
    QTRY_VERIFY(bell->Label1->isVisible());
    QVERIFY2(clock.elapsed() >= 450, qPrintable(QString::number(clock.elapsed())));
    QTRY_VERIFY(!bell->Label1->isVisible());
    QTRY_VERIFY(bell->Label1->isVisible());
}

void TestBellWindow::blinkTimersAlternate()
{
    Fixture fx;
    addAlarm(fx, u"20261220090000"_s, u"Water the plants"_s, u"09:00"_s);
    QVERIFY(loadMain(fx));
    fx.app().bellTaskId = u"20261220090000"_s;
    fx.app().bell.show();
    auto* bell = fx.app().bell.get<BellWindow>();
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
    Fixture fx;
    fx.clock.set(QStringLiteral("2026-12-22T08:59:00"));
    addAlarm(fx, u"20261220090000"_s, u"Water the plants"_s, u"09:00"_s);
    KivWindow* kiv = loadMain(fx);
    QVERIFY(kiv);
    fx.clock.set(QStringLiteral("2026-12-22T09:00:00"));
    kiv->Timer1_Timer();
    auto* bell = fx.app().bell.get<BellWindow>();
    QVERIFY(bell);
    // The task's text changes meanwhile; the open window is not loaded again.
    fx.exec(u"update kiv_master set t_desc = 'Changed' where t_id = '20261220090000'"_s);
    bell->Text1->setCursorPosition(3);
    fx.clock.advance(2);
    kiv->Timer1_Timer();
    QCOMPARE(fx.app().bell.get<BellWindow>(), bell);
    QCOMPARE(bell->Text1->text(), QStringLiteral("Water the plants"));
    QCOMPARE(bell->Text1->cursorPosition(), 3);
    QCOMPARE(fx.sound.calls.size(), 2);
}

void TestBellWindow::ringOfAnotherTaskShowsItsText()
{
    Fixture fx;
    fx.clock.set(QStringLiteral("2026-12-22T08:59:00"));
    addAlarm(fx, u"20261220090000"_s, u"Water the plants"_s, u"09:00"_s);
    addAlarm(fx, u"20261220093000"_s, u"Call the dentist"_s, u"09:30"_s);
    KivWindow* kiv = loadMain(fx);
    fx.clock.set(QStringLiteral("2026-12-22T09:00:00"));
    kiv->Timer1_Timer();
    auto* bell = fx.app().bell.get<BellWindow>();
    QCOMPARE(bell->Text1->text(), QStringLiteral("Water the plants"));
    // No snooze: at 09:30 the other task rings into the window still open.
    fx.clock.set(QStringLiteral("2026-12-22T09:30:00"));
    kiv->Timer1_Timer();
    QCOMPARE(fx.app().bell.get<BellWindow>(), bell);
    QCOMPARE(fx.app().bellTaskId, QStringLiteral("20261220093000"));
    QCOMPARE(bell->Text1->text(), QStringLiteral("Call the dentist"));
    QCOMPARE(bell->shownTaskId(), QStringLiteral("20261220093000"));
    // The snooze marks the task the user reads.
    bell->Command1->click();
    QCOMPARE(fx.value(u"select t_snooze from kiv_master where t_id = '20261220093000'"_s),
             QStringLiteral("1"));
}

void TestBellWindow::snoozeMarksLoadsNextAndCloses()
{
    Fixture fx;
    fx.clock.set(QStringLiteral("2026-12-22T08:59:00"));
    addAlarm(fx, u"20261220090000"_s, u"Water the plants"_s, u"09:00"_s);
    addAlarm(fx, u"20261220100000"_s, u"Call the dentist"_s, u"10:00"_s);
    KivWindow* kiv = loadMain(fx);
    fx.clock.set(QStringLiteral("2026-12-22T09:00:00"));
    kiv->Timer1_Timer();
    QVERIFY(fx.app().bell.isLoaded());
    fx.clock.set(QStringLiteral("2026-12-22T09:00:20"));
    fx.app().bell.get<BellWindow>()->Command1->click();
    QCOMPARE(fx.value(u"select t_snooze from kiv_master where t_id = '20261220090000'"_s),
             QStringLiteral("1"));
    QCOMPARE(fx.value(u"select t_snooze from kiv_master where t_id = '20261220100000'"_s),
             QStringLiteral("0"));
    QCOMPARE(kiv->Label3->text(), QStringLiteral("10:00"));
    QCOMPARE(kiv->Label2->text(), QStringLiteral("20261220100000"));
    QVERIFY(!fx.app().bell.isLoaded());
    flushDeletes();
    // The next ring loads the window afresh, the bar hidden again.
    fx.clock.set(QStringLiteral("2026-12-22T10:00:00"));
    kiv->Timer1_Timer();
    auto* bell = fx.app().bell.get<BellWindow>();
    QVERIFY(bell);
    QCOMPARE(bell->Text1->text(), QStringLiteral("Call the dentist"));
    QVERIFY(!bell->Label1->isVisible());
    QVERIFY(fx.messages.shown.isEmpty());
}

void TestBellWindow::snoozeLoadsUnloadedMainWindowHidden()
{
    Fixture fx;
    fx.clock.set(QStringLiteral("2026-12-22T08:59:00"));
    addAlarm(fx, u"20261220090000"_s, u"Water the plants"_s, u"09:00"_s);
    addAlarm(fx, u"20261220100000"_s, u"Call the dentist"_s, u"10:00"_s);
    KivWindow* kiv = loadMain(fx);
    fx.clock.set(QStringLiteral("2026-12-22T09:00:00"));
    kiv->Timer1_Timer();
    // The user opens the new task window: the main window unloads.
    fx.app().kiv.unload();
    flushDeletes();
    QVERIFY(!fx.app().kiv.isLoaded());

    fx.clock.set(QStringLiteral("2026-12-22T09:00:30"));
    fx.app().bell.get<BellWindow>()->Command1->click();
    flushDeletes();
    QVERIFY(fx.app().kiv.isLoaded());
    kiv = fx.app().kiv.get<KivWindow>();
    QVERIFY(kiv);
    QVERIFY(!kiv->isVisible());
    QVERIFY(fx.app().trayShown);
    QCOMPARE(kiv->Label3->text(), QStringLiteral("10:00"));
    QCOMPARE(fx.value(u"select t_snooze from kiv_master where t_id = '20261220090000'"_s),
             QStringLiteral("1"));
    QVERIFY(!fx.app().bell.isLoaded());
    QVERIFY(fx.exitCodes.isEmpty());
}

void TestBellWindow::failingSnoozeKeepsWindow()
{
    Fixture fx;
    addAlarm(fx, u"20261220090000"_s, u"Water the plants"_s, u"09:00"_s);
    QVERIFY(loadMain(fx));
    fx.app().bellTaskId = u"20261220090000"_s;
    fx.app().bell.show();
    fx.exec(u"drop table kiv_master"_s);
    fx.app().bell.get<BellWindow>()->Command1->click();
    QVERIFY(fx.app().bell.isLoaded());
    QCOMPARE(fx.messages.shown.size(), 1);
    QCOMPARE(fx.messages.shown.first().icon, MessageBox::Icon::Critical);
    QVERIFY(fx.exitCodes.isEmpty());
}

QTEST_MAIN(TestBellWindow)
#include "tst_bellwindow.moc"
