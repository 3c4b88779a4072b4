#include "mainwindow/kiv.h"
#include "mainwindow/listview.h"
#include "support/fakes.h"

#include <QHeaderView>
#include <QTest>

using namespace kiv;
using namespace kiv::test;

class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void loadSequenceEndState();
};

void TestMainWindow::loadSequenceEndState()
{
    Fixture fx;
    fx.addTask("20261222090000", "Buy milk", "Normal", "Yes", "2026-12-22", "09:00");
    fx.addTask("20261221101010", "Call Bob's office", "Hot");
    fx.app().Main();
    auto* kiv = fx.app().kiv.get<KivWindow>();
    QVERIFY(kiv);
    QVERIFY(kiv->isVisible());
    QCOMPARE(kiv->size(), QSize(729, 441));
    QCOMPARE(kiv->ListView1->topLevelItemCount(), 2);
    QCOMPARE(kiv->Label4->text(), QStringLiteral("2"));
    QCOMPARE(kiv->mnuCTRL->text(), QStringLiteral("J&ump"));
    QVERIFY(fx.app().trayShown);
    QVERIFY(fx.exitCodes.isEmpty());
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
