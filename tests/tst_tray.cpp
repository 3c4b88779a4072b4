#include "app/qttray.h"
#include "mainwindow/kiv.h"
#include "support/guitest.h"

#include <QCursor>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace kiv;
using namespace kiv::test;

using Activation = NotifyIcon::Activation;
Q_DECLARE_METATYPE(NotifyIcon::Activation)
Q_DECLARE_METATYPE(QSystemTrayIcon::ActivationReason)

namespace
{

struct TrayState {
    bool visible;
    int icons;
    bool trayShown;
    QString caption;
};

TrayState stateOf(Fixture& fx)
{
    auto* kiv = fx.app().kiv.get<KivWindow>();
    return {kiv && kiv->isVisible(), int(fx.tray.shownIcons().size()), fx.app().trayShown,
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
    kiv->mnuCTRL->trigger();
    kiv->mnuCTRL->trigger();
}

FakeNotifyIcon* onlyIcon(Fixture& fx)
{
    const auto icons = fx.tray.shownIcons();
    return icons.size() == 1 ? icons.first() : nullptr;
}

} // namespace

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

private:
    // Started, then sent to the tray with the option menu.
    KivWindow* startInTheTray()
    {
        KivWindow* kiv = startMain();
        toggleTwice(kiv);
        return kiv;
    }
};

void TestTray::stateTableSequence()
{
    KivWindow* kiv = startMain();
    QVERIFY(kiv);
    COMPARE_STATE(*fx, "load", true, 1, true, "J&ump");

    kiv->mnuCTRL->trigger();
    COMPARE_STATE(*fx, "first toggle", true, 0, false, "H&ide");

    kiv->mnuCTRL->trigger();
    COMPARE_STATE(*fx, "second toggle", false, 1, true, "J&ump");

    onlyIcon(*fx)->activate(Activation::DoubleClick);
    COMPARE_STATE(*fx, "double-click", true, 0, false, "H&ide");

    kiv->mnuCTRL->trigger();
    COMPARE_STATE(*fx, "third toggle", false, 1, true, "J&ump");

    // The same icon object comes and goes within one load.
    QCOMPARE(fx->tray.created, 1);
    QVERIFY(fx->exitCodes.isEmpty());
}

void TestTray::iconLooks()
{
    startMain();
    FakeNotifyIcon* icon = onlyIcon(*fx);
    QVERIFY(icon);
    QCOMPARE(icon->toolTip, QStringLiteral("Desktop Manager"));
    QVERIFY(!icon->icon.isNull());
    QVERIFY(icon->icon.availableSizes().contains(QSize(16, 16)));
    QVERIFY(icon->icon.availableSizes().contains(QSize(32, 32)));
}

void TestTray::activationReasons_data()
{
    QTest::addColumn<Activation>("reason");
    QTest::addColumn<bool>("windowBack");
    QTest::addColumn<bool>("menuOpen");
    QTest::newRow("left double-click") << Activation::DoubleClick << true << false;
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
        kiv->mnuOP->hide();
    } else {
        QCOMPARE(kiv->mnuOP->defaultAction(), nullptr);
    }
}

void TestTray::platformActivations_data()
{
    QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
    QTest::addColumn<bool>("statusNotifier");
    QTest::addColumn<Activation>("meaning");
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
        auto* kiv = app.kiv.get<KivWindow>();
        Form& other = edit ? app.kiv1 : app.newtask;
        if (edit) {
            kiv->ListView1->setCurrentItem(kiv->ListView1->topLevelItem(0));
            kiv->Command1_Click();
        } else {
            kiv->Command2_Click();
        }
        QVERIFY(other.isLoaded());
        QVERIFY(!app.kiv.isLoaded());
        // Gone at once, not only when the window object is freed later.
        QCOMPARE(fx->tray.shownIcons().size(), 0);
        // The other window's return: show the main window, then unload itself.
        app.kiv.show();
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
    app.kiv.load();
    COMPARE_STATE(*fx, "load without show", false, 1, true, "J&ump");
    app.kiv.show();
    app.newtask.unload();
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
        auto* kiv = app.kiv.get<KivWindow>();
        const auto check = [&](const char* step, bool shown, const char* caption) {
            QVERIFY2(kiv->isVisible(), step);
            QVERIFY2(app.trayShown == shown, step);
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
        app.kiv.load();
        QVERIFY(app.kiv.get<KivWindow>()->isVisible());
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
    Services services = fx->app().services();
    QList<int> codes;
    qsizetype iconsAtExit = -1;
    // The icon must already be gone when the program ends.
    services.exit = [&](int code) {
        codes << code;
        iconsAtExit = fx->tray.shownIcons().size();
    };
    {
        App app(fx->folder(), services);
        app.Main();
        auto* kiv = app.kiv.get<KivWindow>();
        for (int i = 0; i < toggles; ++i)
            kiv->mnuCTRL->trigger();
        kiv->mnuExit->trigger();
        QCOMPARE(codes, QList<int>{0});
        QCOMPARE(iconsAtExit, 0);
        QVERIFY(!app.trayShown);
    }
    flushDeletes();
}

QTEST_MAIN(TestTray)
#include "tst_tray.moc"
