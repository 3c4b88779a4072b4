// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The windows on a desktop: a close from the window manager, a window that is open already
// brought to the front, the option menu from the keyboard, the list's first row.
#include "app/singleinstance.h"
#include "mainwindow/kiv.h"
#include "support/guitest.h"
#include "windows/bell.h"
#include "windows/bellsetup.h"
#include "windows/kiv1.h"
#include "windows/newtask.h"

#include <QTest>

using namespace Qt::StringLiterals;

using namespace kiv;
using namespace kiv::test;

namespace
{
const QString kId = QStringLiteral("20261222090000");

} // namespace

class TestDesktop : public GuiTest
{
    Q_OBJECT
private slots:
    void closeFromWindowManager_data();
    void closeFromWindowManager();
    void openWindowComesToFront_data();
    void openWindowComesToFront();
    void optionMenuFromKeyboard_data();
    void optionMenuFromKeyboard();
    void editRightAfterLoadEditsFirstRow();
    void fontsOfTheLayout();

private:
    QWidget* openWindow(const QString& window);
    KivWindow* showMain();
    bool somethingLeftToUse();
    bool mainWindowShowing();
};

// Opens the window a row names, from a started program; returns it.
QWidget* TestDesktop::openWindow(const QString& window)
{
    if (window == QLatin1String("main window"))
        return showMain();
    if (window == QLatin1String("new task window"))
        return openNewTask();
    if (window == QLatin1String("task editor"))
        return openEditor(kId);
    KivWindow* kiv = loadMain();
    if (!kiv)
        return nullptr;
    if (window == QLatin1String("bell setup")) {
        control<QPushButton>(kiv, "Command4")->click();
        return fx->app().form(u"bellsetup")->widget();
    }
    // The alarm window, ringing.
    sched->attach();
    sched->poll(u"2026-12-22T09:00:01"_s);
    return fx->app().form(u"bell")->widget();
}

// Loaded and shown, as after "J&ump".
KivWindow* TestDesktop::showMain()
{
    KivWindow* kiv = loadMain();
    if (kiv)
        fx->app().form(u"kiv")->show();
    return kiv;
}

// A window the user can see, or the tray icon to bring one back.
bool TestDesktop::somethingLeftToUse()
{
    App& app = fx->app();
    for (QStringView name : {u"kiv", u"newtask", u"kiv1", u"bell", u"bellsetup"})
        if (const Form* form = app.form(name);
            form->isLoaded() && form->widget() && form->widget()->isVisible())
            return true;
    return !fx->tray.shownIcons().isEmpty();
}

bool TestDesktop::mainWindowShowing()
{
    return fx->app().form(u"kiv")->isLoaded() && fx->app().form(u"kiv")->widget()->isVisible();
}

void TestDesktop::closeFromWindowManager_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("tray");
    // What the window's own way out leaves: main window shown, window unloaded, ...
    QTest::addColumn<QString>("after");
    QTest::newRow("main window, tray") << "main window" << true << "hidden to the tray";
    QTest::newRow("main window, no tray") << "main window" << false << "refused";
    QTest::newRow("new task window") << "new task window" << true << "Close";
    QTest::newRow("task editor") << "task editor" << true << "Close";
    QTest::newRow("bell setup") << "bell setup" << true << "Close";
    QTest::newRow("alarm window") << "alarm window" << true << "S n o o z e";
    QTest::newRow("alarm window, no tray") << "alarm window" << false << "S n o o z e";
}

void TestDesktop::closeFromWindowManager()
{
    QFETCH(QString, window);
    QFETCH(bool, tray);
    QFETCH(QString, after);
    fx->tray.available = tray;
    addAlarm(kId, QStringLiteral("Water the plants"), QStringLiteral("09:00"),
             QStringLiteral("2026-12-22"));
    fx->clock.set(QStringLiteral("2026-12-22T08:59:00"));
    QWidget* w = openWindow(window);
    QVERIFY(w);
    QVERIFY(w->isVisible());
    if (window == QLatin1String("task editor"))
        static_cast<Kiv1Window*>(w)->task->setPlainText(QStringLiteral("not stored"));

    // Alt+F4, or a taskbar's or pager's close: the window is never just hidden.
    w->close();
    flushDeletes();

    if (after == QLatin1String("hidden to the tray")) {
        QVERIFY(fx->app().form(u"kiv")->isLoaded());
        QVERIFY(!w->isVisible());
        QCOMPARE(fx->tray.shownIcons().size(), 1);
        QVERIFY(fx->app().trayShown());
        QCOMPARE(fx->app().form(u"kiv")->get<KivWindow>()->mnuCTRL->text(),
                 QStringLiteral("J&ump"));
    } else if (after == QLatin1String("refused")) {
        QVERIFY(fx->app().form(u"kiv")->isLoaded());
        QVERIFY(w->isVisible());
    } else if (after == QLatin1String("Close")) {
        const Form& form = *fx->app().form(window == QLatin1String("new task window") ? u"newtask"
                                           : window == QLatin1String("task editor")   ? u"kiv1"
                                                                                    : u"bellsetup");
        QVERIFY(!form.isLoaded());
        QVERIFY(mainWindowShowing());
        // "Close" stores nothing.
        QCOMPARE(fx->value(QStringLiteral("select t_desc from kiv_master")),
                 QStringLiteral("Water the plants"));
    } else {
        QVERIFY(!fx->app().form(u"bell")->isLoaded());
        QCOMPARE(fx->value(QStringLiteral("select t_snooze from kiv_master")), QStringLiteral("1"));
    }
    QVERIFY(somethingLeftToUse());
    QVERIFY(fx->exitCodes.isEmpty());
}

void TestDesktop::openWindowComesToFront_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Bell Setup") << "Bell Setup";
    QTest::newRow("J&ump") << "J&ump";
    QTest::newRow("second start") << "second start";
    QTest::newRow("tray double-click") << "double-click";
}

void TestDesktop::openWindowComesToFront()
{
    QFETCH(QString, how);
    KivWindow* kiv = showMain();
    QVERIFY(kiv);
    QVERIFY(QTest::qWaitForWindowActive(kiv));
    BellSetupWindow* setup = openBellSetup();
    QVERIFY(setup);
    // The open window is behind the other one.
    QWidget* open = how == QLatin1String("Bell Setup") ? static_cast<QWidget*>(setup) : kiv;
    QWidget* front = open == kiv ? static_cast<QWidget*>(setup) : kiv;
    front->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(front));
    QVERIFY(open->isVisible());
    QVERIFY(!open->isActiveWindow());

    if (how == QLatin1String("Bell Setup")) {
        control<QPushButton>(kiv, "Command4")->click();
    } else if (how == QLatin1String("J&ump")) {
        // The menu item reads "J&ump" after the load although the window shows.
        QCOMPARE(kiv->mnuCTRL->text(), QStringLiteral("J&ump"));
        kiv->mnuCTRL->trigger();
    } else if (how == QLatin1String("second start")) {
        fx->app().bringBack();
    } else {
        fx->tray.shownIcons().value(0)->activate(NotifyIcon::Activation::DoubleClick);
    }
    QVERIFY(QTest::qWaitForWindowActive(open));
    QVERIFY(open->isVisible());
    QVERIFY(fx->app().form(u"bellsetup")->isLoaded());
}

void TestDesktop::optionMenuFromKeyboard_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("focus");
    QTest::newRow("menu key in the list") << int(Qt::Key_Menu) << 0 << "ListView1";
    QTest::newRow("Shift+F10 in the list")
        << int(Qt::Key_F10) << int(Qt::ShiftModifier) << "ListView1";
    QTest::newRow("menu key on Edit") << int(Qt::Key_Menu) << 0 << "Command1";
    QTest::newRow("Shift+F10 on Bell Setup")
        << int(Qt::Key_F10) << int(Qt::ShiftModifier) << "Command4";
}

void TestDesktop::optionMenuFromKeyboard()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, focus);
    fx->addTask(kId, QStringLiteral("Water the plants"));
    KivWindow* kiv = showMain();
    QVERIFY(kiv);
    QVERIFY(QTest::qWaitForWindowActive(kiv));
    auto* target = kiv->findChild<QWidget*>(focus);
    QVERIFY(target);
    target->setFocus();
    // F10 alone is no menu key.
    QTest::keyClick(target, Qt::Key_F10);
    QVERIFY(!kiv->mnuOP->isVisible());
    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTRY_VERIFY(kiv->mnuOP->isVisible());
    // Where a click on "O p t i o n" opens it.
    QCOMPARE(kiv->mnuOP->pos(), optionMenuSpot(kiv));
    QCOMPARE(kiv->mnuOP->defaultAction(), kiv->mnuCTRL);
    QTest::keyClick(kiv->mnuOP, Qt::Key_Escape);
    QTRY_VERIFY(!kiv->mnuOP->isVisible());

    // With the keyboard alone: "J&ump" (as after every load), "H&ide", and later "&Exit".
    // (Arrow keys and Return: the offscreen platform has no mnemonics; the end-to-end
    // tests use them.)
    const auto choose = [&](QAction* item) {
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_VERIFY(kiv->mnuOP->isVisible());
        for (int i = 0; i < 3 && kiv->mnuOP->activeAction() != item; ++i)
            QTest::keyClick(kiv->mnuOP, Qt::Key_Down);
        QCOMPARE(kiv->mnuOP->activeAction(), item);
        QTest::keyClick(kiv->mnuOP, Qt::Key_Return);
        QTRY_VERIFY(!kiv->mnuOP->isVisible());
    };
    choose(kiv->mnuCTRL);
    QCOMPARE(kiv->mnuCTRL->text(), QStringLiteral("H&ide"));
    QVERIFY(kiv->isVisible());
    choose(kiv->mnuCTRL);
    QVERIFY(!kiv->isVisible());
    QCOMPARE(fx->tray.shownIcons().size(), 1);
    fx->tray.shownIcons().first()->activate(NotifyIcon::Activation::DoubleClick);
    QVERIFY(QTest::qWaitForWindowActive(kiv));
    QVERIFY(fx->exitCodes.isEmpty());
    // "&Exit" ends the event loop, so that main returns; the fatal way out is not taken.
    fx->exitUnwinds = false;
    QCOMPARE(runUntilEnd([&] { choose(kiv->mnuExit); }), 0);
    QVERIFY(fx->exitCodes.isEmpty());
}

void TestDesktop::editRightAfterLoadEditsFirstRow()
{
    fx->addTask(kId, QStringLiteral("first"));
    fx->addTask(QStringLiteral("20261101090000"), QStringLiteral("second, an older id"));
    KivWindow* kiv = loadMain();
    QVERIFY(kiv);
    QTreeWidgetItem* first = kiv->ListView1->topLevelItem(0);
    QVERIFY(first);
    QCOMPARE(first->text(1), QStringLiteral("first"));
    // Current and selected, as the focus frame shows it.
    QCOMPARE(kiv->ListView1->currentItem(), first);
    QVERIFY(first->isSelected());
    QVERIFY(kiv->ListView1->hasFocus() || !kiv->isActiveWindow());
    control<QPushButton>(kiv, "Command1")->click();
    flushDeletes();
    QVERIFY(fx->messages.shown.isEmpty());
    QCOMPARE(fx->app().editedTaskId(), kId);
    auto* editor = fx->app().form(u"kiv1")->get<Kiv1Window>();
    QVERIFY(editor);
    QCOMPARE(editor->task->toPlainText(), QStringLiteral("first"));
}

void TestDesktop::fontsOfTheLayout()
{
    fx->addTask(kId, QStringLiteral("first"));
    KivWindow* kiv = showMain();
    QVERIFY(kiv);
    // Arial's metrics (Liberation Sans installed with the program), and a Comic title.
    const QStringList sans{u"Arial"_s, u"Liberation Sans"_s, u"Arimo"_s};
    QVERIFY2(sans.contains(QFontInfo(kiv->Command1->font()).family()),
             qPrintable(QFontInfo(kiv->Command1->font()).family()));
    const QString title = QFontInfo(kiv->Label5->font()).family();
    QVERIFY2(title.startsWith(QLatin1String("Comic")), qPrintable(title));
    // The 14-digit id whole in its column, beside the view's text margins.
    const QTreeWidgetItem* row = kiv->ListView1->topLevelItem(0);
    const int margin = kiv->ListView1->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1;
    const int needed = QFontMetrics(kiv->ListView1->font()).horizontalAdvance(row->text(0));
    QVERIFY2(
        needed + 2 * margin <= kiv->ListView1->columnWidth(0),
        qPrintable(
            QStringLiteral("%1 + margins in %2").arg(needed).arg(kiv->ListView1->columnWidth(0))));
    // The captions fit their buttons.
    for (QPushButton* button : {kiv->Command1, kiv->Command2, kiv->Command4})
        QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) < button->width() - 8,
                 qPrintable(button->text()));
}

QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
