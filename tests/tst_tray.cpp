// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/qttray.h"
#include "mainwindow/kiv.h"
#include "support/guitest.h"

#include <QCloseEvent>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace kiv;
using namespace kiv::test;

using Activation = NotifyIcon::Activation;
// QTest::addColumn and QFETCH carry column values through QMetaType, so the two enums are declared
// to it for the activation tables below. The macro specializes a global template and has to stay
// outside every namespace.
Q_DECLARE_METATYPE(NotifyIcon::Activation)
Q_DECLARE_METATYPE(QSystemTrayIcon::ActivationReason)

namespace
{

// One snapshot of what has to change together. icons is what the fake tray shows and trayShown is
// what the program records; they part when there is no tray, where a load gives trayShown true
// with 0 icons.
struct TrayState {
    bool visible;
    int icons;
    bool trayShown;
    QString caption;
};

TrayState stateOf(Fixture& fx)
{
    auto* kiv = fx.app().form(u"kiv")->get<KivWindow>();
    return {kiv && kiv->isVisible(), int(fx.tray.shownIcons().size()), fx.app().trayShown(),
            kiv ? kiv->mnuCTRL->text() : QString()};
}

#define COMPARE_STATE(fx, step, v, n, shown, text)                                                 \
    do {                                                                                           \
        const TrayState s = stateOf(fx);                                                           \
        QVERIFY2(s.visible == (v),                                                                 \
                 qPrintable(QStringLiteral("visible after ") + QString::fromUtf8(step)));          \
        QVERIFY2(s.icons == (n),                                                                   \
                 qPrintable(QStringLiteral("icons after ") + QString::fromUtf8(step)));            \
        QVERIFY2(s.trayShown == (shown),                                                           \
                 qPrintable(QStringLiteral("trayShown after ") + QString::fromUtf8(step)));        \
        QCOMPARE(s.caption, QString::fromUtf8(text));                                              \
    } while (false)

// "J&ump" then "H&ide": from the load's state to the tray.
void toggleTwice(KivWindow* kiv)
{
    // The first trigger takes the icon away and leaves the window shown; the second hides the
    // window and puts the icon back. Begun one toggle later, the pair would end with the window
    // shown and no icon.
    kiv->mnuCTRL->trigger();
    kiv->mnuCTRL->trigger();
}

FakeNotifyIcon* onlyIcon(Fixture& fx)
{
    // Null stands both for no icon and for more than one, so a leftover icon beside the right one
    // fails a test as surely as a missing icon does.
    const auto icons = fx.tray.shownIcons();
    return icons.size() == 1 ? icons.first() : nullptr;
}

// Takes every call on its path and never answers, as a watcher that hangs.
class DeafObject : public QDBusVirtualObject
{
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override
    {
        // True tells QtDBus that the message was dealt with, so it sends no error reply of its own
        // and the caller is left waiting. The count lets a test see that the question did arrive.
        ++calls;
        return true;
    }
    int calls = 0;
};

} // namespace

// A StatusNotifierWatcher, as a panel registers it: the property and the two signals.
class Watcher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered MEMBER host)
public:
    // Read straight from the member when the property is asked for over the bus. Setting it
    // notifies nobody, so a test that changes it later has to send the signal as well.
    bool host = false;
signals:
    // Declared so that ExportAllContents makes them part of the exported interface. The test that
    // needs the first one builds the message by hand with createSignal.
    void StatusNotifierHostRegistered();
    void StatusNotifierHostUnregistered();
};

// QTest runs the private slots as tests and pairs a slot with its table by the _data ending, so
// the two must be renamed together. A test with a table runs once for each row.
class TestTray : public GuiTest
{
    Q_OBJECT
private slots:
    void stateTableSequence();
    void iconLooks();
    void activationReasons_data();
    void activationReasons();
    void platformActivations_data();
    void platformActivations();
    void iconCarriesTheOptionMenu();
    void menuItemFromIconMenuBringsWindowBack();
    void noGhostIconsAcrossUnloadAndReload_data();
    void noGhostIconsAcrossUnloadAndReload();
    void loadWhileOtherWindowOpenKeepsOneIcon();
    void noTrayKeepsWindowVisible_data();
    void noTrayKeepsWindowVisible();
    void exitRemovesIconAndEndsWithZero_data();
    void exitRemovesIconAndEndsWithZero();
    void aTrayThatComesLaterGetsTheIcon();
    void aTrayThatGoesBringsTheWindowBack();
    void closeIsRefusedOnlyWhileNoTrayExists();
    void presenceRules_data();
    void presenceRules();
    void watcherFollowedOnTheBus();
    void deafWatcherHoldsNothingUp();

private:
    // Started, then sent to the tray with the option menu.
    KivWindow* startInTheTray()
    {
        // Under plain private and not among the slots, so QTest does not take this helper for a
        // test.
        KivWindow* kiv = startMain();
        toggleTwice(kiv);
        return kiv;
    }
};

void TestTray::stateTableSequence()
{
    KivWindow* kiv = startMain();
    QVERIFY(kiv);
    // "J&ump" goes with trayShown being true, not with the window being hidden: the caption is the
    // same here and after the second toggle. That is why visibility is compared separately at each
    // step.
    COMPARE_STATE(*fx, "load", true, 1, true, "J&ump");

    kiv->mnuCTRL->trigger();
    COMPARE_STATE(*fx, "first toggle", true, 0, false, "H&ide");

    kiv->mnuCTRL->trigger();
    COMPARE_STATE(*fx, "second toggle", false, 1, true, "J&ump");

    // The icon's double-click leads to the state after the first toggle, not to the load's: the
    // window is back and the icon is gone. The next trigger therefore hides the window at once.
    onlyIcon(*fx)->activate(Activation::DoubleClick);
    COMPARE_STATE(*fx, "double-click", true, 0, false, "H&ide");

    kiv->mnuCTRL->trigger();
    COMPARE_STATE(*fx, "third toggle", false, 1, true, "J&ump");

    // The same icon object comes and goes within one load.
    QCOMPARE(fx->tray.created, 1);
    // Hiding the last visible window must not end the program; no exit may have been recorded on
    // the way.
    QVERIFY(fx->exitCodes.isEmpty());
}

void TestTray::iconLooks()
{
    startMain();
    FakeNotifyIcon* icon = onlyIcon(*fx);
    QVERIFY(icon);
    QCOMPARE(icon->toolTip, QStringLiteral("Desktop Manager"));
    QVERIFY(!icon->icon.isNull());
    // availableSizes lists the sizes the icon really holds, so this asks for pictures of 16 and 32
    // pixels and not for one that is scaled to fit.
    QVERIFY(icon->icon.availableSizes().contains(QSize(16, 16)));
    QVERIFY(icon->icon.availableSizes().contains(QSize(32, 32)));
}

void TestTray::activationReasons_data()
{
    QTest::addColumn<Activation>("reason");
    QTest::addColumn<bool>("windowBack");
    QTest::addColumn<bool>("menuOpen");
    QTest::newRow("left double-click") << Activation::DoubleClick << true << false;
    // Differs from the double-click in where it comes from: trayActivation gives Activate for a
    // StatusNotifierItem's Trigger, while an XEmbed single click becomes Other and does nothing.
    QTest::newRow("host's activation") << Activation::Activate << true << false;
    QTest::newRow("right press") << Activation::Context << false << true;
    QTest::newRow("single click, middle button, release") << Activation::Other << false << false;
}

void TestTray::activationReasons()
{
    QFETCH(Activation, reason);
    QFETCH(bool, windowBack);
    QFETCH(bool, menuOpen);

    KivWindow* kiv = startInTheTray();
    COMPARE_STATE(*fx, "hiding", false, 1, true, "J&ump");
    // The default item is whatever the menu last had; the right press must make it mnuCTRL.
    kiv->mnuOP->setDefaultAction(nullptr);
    const QPoint pointer(200, 150);
    // The menu has to open at the cursor. The check below reads QCursor::pos() again instead of
    // using this point, so it also holds where the platform does not put the pointer exactly here.
    QCursor::setPos(pointer);

    onlyIcon(*fx)->activate(reason);

    if (windowBack)
        COMPARE_STATE(*fx, "activation", true, 0, false, "H&ide");
    else
        COMPARE_STATE(*fx, "activation", false, 1, true, "J&ump");
    QCOMPARE(kiv->mnuOP->isVisible(), menuOpen);
    if (menuOpen) {
        QCOMPARE(kiv->mnuOP->defaultAction(), kiv->mnuCTRL);
        QCOMPARE(kiv->mnuOP->pos(), QCursor::pos());
        // An open popup would otherwise stay on the screen into the next row.
        kiv->mnuOP->hide();
    } else {
        // Still the null set before the activation, which shows that the other reasons leave the
        // menu alone.
        QCOMPARE(kiv->mnuOP->defaultAction(), nullptr);
    }
}

void TestTray::platformActivations_data()
{
    QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
    QTest::addColumn<bool>("statusNotifier");
    QTest::addColumn<Activation>("meaning");
    // Names for the bool column, so that the rows can be read. The same Qt reason may mean
    // different things by kind: Trigger is Other under XEmbed but Activate under
    // StatusNotifierItem.
    const bool xembed = false;
    const bool sni = true;
    QTest::newRow("XEmbed double-click")
        << QSystemTrayIcon::DoubleClick << xembed << Activation::DoubleClick;
    QTest::newRow("XEmbed single click") << QSystemTrayIcon::Trigger << xembed << Activation::Other;
    QTest::newRow("XEmbed right press")
        << QSystemTrayIcon::Context << xembed << Activation::Context;
    QTest::newRow("XEmbed middle") << QSystemTrayIcon::MiddleClick << xembed << Activation::Other;
    QTest::newRow("SNI Activate") << QSystemTrayIcon::Trigger << sni << Activation::Activate;
    QTest::newRow("SNI ContextMenu") << QSystemTrayIcon::Context << sni << Activation::Context;
    QTest::newRow("SNI SecondaryActivate")
        << QSystemTrayIcon::MiddleClick << sni << Activation::Other;
    QTest::newRow("unknown") << QSystemTrayIcon::Unknown << sni << Activation::Other;
}

void TestTray::platformActivations()
{
    QFETCH(QSystemTrayIcon::ActivationReason, reason);
    QFETCH(bool, statusNotifier);
    QFETCH(Activation, meaning);
    QCOMPARE(trayActivation(reason, statusNotifier), meaning);
}

void TestTray::iconCarriesTheOptionMenu()
{
    KivWindow* kiv = startMain();
    FakeNotifyIcon* icon = onlyIcon(*fx);
    QVERIFY(icon);
    // A host that draws the menu itself shows the option menu's items, whose captions follow.
    QCOMPARE(icon->menu, kiv->mnuOP);
    // Compares the whole list in order, so an item added to the option menu or moved within it has
    // to be changed here too.
    QCOMPARE(icon->menu->actions(), QList<QAction*>({kiv->mnuCTRL, kiv->spe1, kiv->mnuExit}));
    toggleTwice(kiv);
    QCOMPARE(onlyIcon(*fx)->menu->actions().first()->text(), QStringLiteral("J&ump"));
}

void TestTray::menuItemFromIconMenuBringsWindowBack()
{
    // "H&ide" from the option menu sends the window to the tray.
    KivWindow* kiv = startInTheTray();
    COMPARE_STATE(*fx, "H&ide", false, 1, true, "J&ump");
    onlyIcon(*fx)->activate(Activation::Context);
    QVERIFY(kiv->mnuOP->isVisible());
    // Closing the menu and triggering its action stands for choosing the item, without depending
    // on where the popup is drawn.
    kiv->mnuOP->hide();
    // "J&ump" from the icon's menu.
    kiv->mnuCTRL->trigger();
    COMPARE_STATE(*fx, "J&ump", true, 0, false, "H&ide");
}

void TestTray::noGhostIconsAcrossUnloadAndReload_data()
{
    QTest::addColumn<bool>("edit");
    QTest::newRow("Create Task") << false;
    QTest::newRow("Edit") << true;
}

void TestTray::noGhostIconsAcrossUnloadAndReload()
{
    QFETCH(bool, edit);
    fx->addTask(u"20261222090000"_s, u"Buy milk"_s);
    startMain();
    App& app = fx->app();
    for (int round = 1; round <= 3; ++round) {
        auto* kiv = app.form(u"kiv")->get<KivWindow>();
        Form& other = *app.form(edit ? u"kiv1" : u"newtask");
        if (edit) {
            kiv->ListView1->setCurrentItem(kiv->ListView1->topLevelItem(0));
            kiv->Command1_Click();
        } else {
            kiv->Command2_Click();
        }
        QVERIFY(other.isLoaded());
        QVERIFY(!app.form(u"kiv")->isLoaded());
        // Gone at once, not only when the window object is freed later.
        QCOMPARE(fx->tray.shownIcons().size(), 0);
        // The other window's return: show the main window, then unload itself.
        app.form(u"kiv")->show();
        other.unload();
        COMPARE_STATE(*fx, "return", true, 1, true, "J&ump");
        flushDeletes();
        QCOMPARE(fx->tray.icons.size(), 1);
    }
    QCOMPARE(fx->tray.created, 4);
    QVERIFY(fx->exitCodes.isEmpty());
}

void TestTray::loadWhileOtherWindowOpenKeepsOneIcon()
{
    // A snooze while the new task window is open loads the main window without showing it;
    // the new task window's return then finds it loaded.
    startMain()->Command2_Click();
    App& app = fx->app();
    app.form(u"kiv")->load();
    COMPARE_STATE(*fx, "load without show", false, 1, true, "J&ump");
    app.form(u"kiv")->show();
    app.form(u"newtask")->unload();
    COMPARE_STATE(*fx, "return", true, 1, true, "J&ump");
    flushDeletes();
    QCOMPARE(fx->tray.icons.size(), 1);
    QCOMPARE(fx->tray.created, 2);
}

void TestTray::noTrayKeepsWindowVisible_data()
{
    QTest::addColumn<bool>("noHostAtAll");
    QTest::newRow("tray not available") << false;
    QTest::newRow("no tray service") << true;
}

void TestTray::noTrayKeepsWindowVisible()
{
    QFETCH(bool, noHostAtAll);
    fx->tray.available = false;
    Services services = fx->app().services();
    if (noHostAtAll)
        services.tray = nullptr;
    {
        App app(fx->folder(), services);
        app.Main();
        auto* kiv = app.form(u"kiv")->get<KivWindow>();
        const auto check = [&](const char* step, bool shown, const char* caption) {
            QVERIFY2(kiv->isVisible(), step);
            QVERIFY2(app.trayShown() == shown, step);
            QCOMPARE(kiv->mnuCTRL->text(), QString::fromLatin1(caption));
            QCOMPARE(fx->tray.icons.size(), 0);
        };
        check("load", true, "J&ump");
        kiv->mnuCTRL->trigger();
        check("first toggle", false, "H&ide");
        kiv->mnuCTRL->trigger();
        check("second toggle", true, "J&ump");
        // A snooze load is not followed by a show; without a tray the window still shows.
        kiv->Command2_Click();
        app.form(u"kiv")->load();
        QVERIFY(app.form(u"kiv")->get<KivWindow>()->isVisible());
    }
    flushDeletes();
    QVERIFY(fx->exitCodes.isEmpty());
}

void TestTray::exitRemovesIconAndEndsWithZero_data()
{
    QTest::addColumn<int>("toggles");
    QTest::newRow("window and icon after load") << 0;
    QTest::newRow("window shown, no icon") << 1;
    QTest::newRow("in the tray") << 2;
}

void TestTray::exitRemovesIconAndEndsWithZero()
{
    QFETCH(int, toggles);
    fx->exitUnwinds = false;
    App& app = fx->app();
    app.Main();
    auto* kiv = app.form(u"kiv")->get<KivWindow>();
    for (int i = 0; i < toggles; ++i)
        kiv->mnuCTRL->trigger();
    // The icon must already be gone when the program ends.
    qsizetype iconsAtExit = -1;
    QObject context;
    connect(qApp, &QCoreApplication::aboutToQuit, &context,
            [&] { iconsAtExit = fx->tray.shownIcons().size(); });
    QCOMPARE(runUntilEnd([&] { kiv->mnuExit->trigger(); }), 0);
    QVERIFY(fx->exitCodes.isEmpty());
    QCOMPARE(iconsAtExit, 0);
    QVERIFY(!app.trayShown());
}

void TestTray::aTrayThatComesLaterGetsTheIcon()
{
    // Started before the panel: no tray at the load.
    fx->tray.available = false;
    KivWindow* kiv = startMain();
    // trayShown is true although nothing is shown: the wish for an icon is kept, and it is what
    // puts the icon up when the tray appears.
    COMPARE_STATE(*fx, "load without a tray", true, 0, true, "J&ump");
    fx->tray.setAvailable(true);
    COMPARE_STATE(*fx, "the tray appears", true, 1, true, "J&ump");
    // From here on the tray's rules: the toggle takes the icon, then hides the window.
    toggleTwice(kiv);
    COMPARE_STATE(*fx, "to the tray", false, 1, true, "J&ump");
    QCOMPARE(fx->tray.created, 1);
}

void TestTray::aTrayThatGoesBringsTheWindowBack()
{
    KivWindow* kiv = startInTheTray();
    COMPARE_STATE(*fx, "in the tray", false, 1, true, "J&ump");
    // The panel ends: the hidden window would have no way back.
    fx->tray.setAvailable(false);
    QVERIFY(kiv->isVisible());
    // The panel comes back: its icon (the same one) is there again; the window stays.
    fx->tray.setAvailable(true);
    // The load's state again, with window and icon together. The icon's return does not hide a
    // window that was brought back.
    COMPARE_STATE(*fx, "the tray back", true, 1, true, "J&ump");
    QCOMPARE(fx->tray.created, 1);
    // After "J&ump" (window shown, no icon asked for) a new tray shows no icon.
    kiv->mnuCTRL->trigger();
    // trayShown is false at this point, so the tray may go and come without an icon being made or
    // shown.
    fx->tray.setAvailable(false);
    fx->tray.setAvailable(true);
    COMPARE_STATE(*fx, "a tray while no icon is wanted", true, 0, false, "H&ide");
}

void TestTray::closeIsRefusedOnlyWhileNoTrayExists()
{
    fx->tray.available = false;
    KivWindow* kiv = startMain();
    // A new event starts out accepted, so finding it not accepted proves that the window refused
    // it.
    QCloseEvent refused;
    QApplication::sendEvent(kiv, &refused);
    QVERIFY(!refused.isAccepted());
    QVERIFY(kiv->isVisible());
    fx->tray.setAvailable(true);
    QCloseEvent hides;
    QApplication::sendEvent(kiv, &hides);
    // The same close now sends the window to the tray, as the second toggle does, and the icon
    // stays as the way back.
    COMPARE_STATE(*fx, "close with a tray", false, 1, true, "J&ump");
}

void TestTray::presenceRules_data()
{
    QTest::addColumn<bool>("known");
    QTest::addColumn<bool>("owned");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<bool>("host");
    QTest::addColumn<bool>("xembed");
    QTest::addColumn<int>("qtChose"); // -1 not yet, 0 XEmbed, 1 StatusNotifierItem
    QTest::addColumn<bool>("available");
    // Before the bus said whether the watcher has an owner, Qt's choice could wait on it.
    QTest::newRow("XEmbed, not yet known")
        << false << false << false << false << true << -1 << false;
    QTest::newRow("nothing") << true << false << false << false << false << -1 << false;
    // Owner known, name owned, answer received and host registered: a StatusNotifier tray counts
    // when these come together. The next row changes just the host and the result turns false.
    QTest::newRow("watcher with host") << true << true << true << true << false << -1 << true;
    QTest::newRow("watcher without host") << true << true << true << false << false << -1 << false;
    QTest::newRow("XEmbed, no watcher") << true << false << false << false << true << -1 << true;
    // Qt's choice would wait on a watcher that has not answered.
    QTest::newRow("XEmbed, deaf watcher") << true << true << false << false << true << -1 << false;
    QTest::newRow("XEmbed, watcher without host")
        << true << true << true << false << true << -1 << true;
    // Once Qt chose, only its kind of tray counts.
    QTest::newRow("chose XEmbed, now only a watcher")
        << true << true << true << true << false << 0 << false;
    // The same facts as in "XEmbed, deaf watcher" with the opposite result: once XEmbed is chosen
    // nothing is left to wait for, so the silent watcher no longer matters.
    QTest::newRow("chose XEmbed, deaf watcher")
        << true << true << false << false << true << 0 << true;
    QTest::newRow("chose SNI, now only XEmbed")
        << true << false << false << false << true << 1 << false;
    QTest::newRow("chose SNI, watcher back") << true << true << true << true << false << 1 << true;
    // The host flag is true here but must not count, since the watcher that owns the name has not
    // answered.
    QTest::newRow("chose SNI, watcher deaf")
        << true << true << false << true << false << 1 << false;
}

void TestTray::presenceRules()
{
    QFETCH(bool, known);
    QFETCH(bool, owned);
    QFETCH(bool, answered);
    QFETCH(bool, host);
    QFETCH(bool, xembed);
    QFETCH(int, qtChose);
    QFETCH(bool, available);
    TrayPresence presence;
    presence.ownerKnown = known;
    presence.watcherOwned = owned;
    presence.watcherAnswered = answered;
    presence.hostRegistered = host;
    presence.xembedManager = xembed;
    // For -1 the member keeps its initial value, meaning no choice yet; 0 stores false and 1
    // stores true.
    if (qtChose >= 0)
        presence.qtChoseStatusNotifier = qtChose == 1;
    QCOMPARE(presence.available(), available);
}

namespace
{

// A session bus of the test's own.
struct Bus {
    // The daemon listens on a socket in the temporary folder, so the tests neither see nor disturb
    // the user's session bus. Starting it does not wait, so ready() has to succeed before
    // connect() is used.
    Bus()
    {
        address = QStringLiteral("unix:path=%1/bus").arg(dir.path());
        daemon.start(u"dbus-daemon"_s,
                     {u"--session"_s, u"--nofork"_s, u"--nopidfile"_s, u"--address="_s + address});
    }
    ~Bus()
    {
        // Qt keeps named connections for the whole process, so they are closed by name, and before
        // the daemon they talk to is stopped.
        for (const QString& name : std::as_const(names))
            QDBusConnection::disconnectFromBus(name);
        daemon.terminate();
        daemon.waitForFinished(5000);
    }
    bool ready()
    {
        // A started process is not yet listening. The socket file appears once the daemon has
        // bound its address, so both waits are needed.
        return daemon.waitForStarted(5000) &&
               QTest::qWaitFor([this] { return QFileInfo::exists(dir.filePath(u"bus"_s)); });
    }
    // Names are Qt's, per process: each bus gets names of its own.
    QDBusConnection connect(const QString& name)
    {
        // connectToBus returns the existing connection when a name is used twice. Both bus tests
        // ask for "kiv"; the address, with its temporary folder, keeps them on their own daemons.
        names << name + address;
        return QDBusConnection::connectToBus(address, names.last());
    }
    // Declared before the daemon and so destroyed after it: the folder with the socket outlives
    // the process.
    QTemporaryDir dir;
    QProcess daemon;
    QString address;
    QStringList names;
};

} // namespace

void TestTray::watcherFollowedOnTheBus()
{
    Bus bus;
    QVERIFY(bus.ready());
    QtTrayHost tray(bus.connect(u"kiv"_s), false);
    int changes = 0;
    tray.onAvailabilityChanged = [&] { ++changes; };
    // No panel on the bus, and none is found meanwhile: a wait that is the point.
    QTest::qWait(200);
    QVERIFY(!tray.isAvailable());

    // A panel starts: its watcher first, the host a moment later (a signal tells it).
    Watcher watcher;
    QDBusConnection panel = bus.connect(u"panel"_s);
    // The object goes on the bus before the name is taken. The tray host may ask as soon as the
    // name has an owner, and would otherwise find nothing at the path.
    QVERIFY(panel.registerObject(u"/StatusNotifierWatcher"_s, &watcher,
                                 QDBusConnection::ExportAllContents));
    QVERIFY(panel.registerService(u"org.kde.StatusNotifierWatcher"_s));
    QTRY_VERIFY(tray.state().watcherAnswered);
    QVERIFY(!tray.isAvailable());
    watcher.host = true;
    QVERIFY(panel.send(QDBusMessage::createSignal(u"/StatusNotifierWatcher"_s,
                                                  u"org.kde.StatusNotifierWatcher"_s,
                                                  u"StatusNotifierHostRegistered"_s)));
    QTRY_VERIFY(tray.isAvailable());
    // One change in all: neither the watcher's arrival nor its answer without a host was reported,
    // as availability stayed false through both.
    QCOMPARE(changes, 1);

    // The panel ends.
    QVERIFY(panel.unregisterService(u"org.kde.StatusNotifierWatcher"_s));
    QTRY_VERIFY(!tray.isAvailable());
    QCOMPARE(changes, 2);

    // A panel whose host is registered already when the watcher takes the name.
    QDBusConnection again = bus.connect(u"panel2"_s);
    // The same Watcher with host still true. No signal is sent this time, so the tray has to learn
    // of the host by asking.
    QVERIFY(again.registerObject(u"/StatusNotifierWatcher"_s, &watcher,
                                 QDBusConnection::ExportAllContents));
    QVERIFY(again.registerService(u"org.kde.StatusNotifierWatcher"_s));
    QTRY_VERIFY(tray.isAvailable());
    QCOMPARE(changes, 3);
}

void TestTray::deafWatcherHoldsNothingUp()
{
    Bus bus;
    QVERIFY(bus.ready());
    // A watcher that owns the name and takes every call without ever answering.
    DeafObject deaf;
    QDBusConnection hung = bus.connect(u"hung"_s);
    QVERIFY(hung.registerVirtualObject(u"/StatusNotifierWatcher"_s, &deaf));
    QVERIFY(hung.registerService(u"org.kde.StatusNotifierWatcher"_s));
    QElapsedTimer timer;
    timer.start();
    QtTrayHost tray(bus.connect(u"kiv"_s), false);
    QVERIFY(!tray.isAvailable());
    // Covers the constructor and the first isAvailable(). A call that waited for the hung watcher
    // would last until the D-Bus reply timeout, far beyond 200 ms.
    QVERIFY2(timer.elapsed() < 200, qPrintable(QString::number(timer.elapsed())));
    QTRY_VERIFY(tray.state().watcherOwned);
    QTRY_COMPARE(deaf.calls, 1);
    QVERIFY(!tray.isAvailable());
    // Qt must not be let choose its kind of tray yet, because that choice would wait on the
    // watcher that owns the name and stays silent.
    QVERIFY(!tray.state().qtMayDecide());

    // The hung watcher goes, a real one comes: the icon's tray is there.
    QVERIFY(hung.unregisterService(u"org.kde.StatusNotifierWatcher"_s));
    // Waits until the tray host has seen the name become free, so that the next owner is met as a
    // new watcher.
    QTRY_VERIFY(!tray.state().watcherOwned);
    Watcher watcher;
    // Set before the name is taken, so the first answer already tells of a host and no signal is
    // needed.
    watcher.host = true;
    QDBusConnection panel = bus.connect(u"panel"_s);
    QVERIFY(panel.registerObject(u"/StatusNotifierWatcher"_s, &watcher,
                                 QDBusConnection::ExportAllContents));
    QVERIFY(panel.registerService(u"org.kde.StatusNotifierWatcher"_s));
    QTRY_VERIFY(tray.isAvailable());
}

QTEST_MAIN(TestTray)
#include "tst_tray.moc"
