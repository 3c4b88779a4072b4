// Desktop notifications on a private D-Bus session with a notification server made here.
#include "app/notifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace kiv;

namespace
{

struct Sent {
    QString app;
    uint replaces;
    QString icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int timeout;
};

} // namespace

// Answers org.freedesktop.Notifications.Notify and keeps what it was sent.
class NotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QList<Sent> sent;
    // Set by the test once notify() has returned: the server sees a call only after that.
    bool callerReturned = false;
    bool calledBeforeReturn = false;

public slots:
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints,
                int timeout)
    {
        if (!callerReturned)
            calledBeforeReturn = true;
        sent.append({app, replaces, icon, summary, body, actions, hints, timeout});
        return uint(sent.size());
    }
};

class TestNotifier : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void notificationCarriesSummaryAndBody_data();
    void notificationCarriesSummaryAndBody();
    void withoutServerNothingHappensAndLaterOneIsReached();
    void notifyNeverWaitsForTheServer();
    void noBusDoesNothing();

private:
    bool startServer();
    QProcess bus_;
    QTemporaryDir dir_;
    QString address_;
    int serial_ = 0;
    QString serverName_;
    QString clientName_;
    NotificationServer server_;
};

void TestNotifier::initTestCase()
{
    bus_.setProgram(QStringLiteral("dbus-daemon"));
    address_ = QStringLiteral("unix:path=%1/bus").arg(dir_.path());
    bus_.setArguments(
        {u"--session"_s, u"--nofork"_s, u"--nopidfile"_s, u"--address="_s + address_});
    bus_.start();
    QVERIFY2(bus_.waitForStarted(5000), "dbus-daemon (package dbus) did not start");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(dir_.filePath(u"bus"_s)), 10000);
    QVERIFY(QDBusConnection::connectToBus(address_, QStringLiteral("probe")).isConnected());
    QDBusConnection::disconnectFromBus(QStringLiteral("probe"));
}

void TestNotifier::cleanupTestCase()
{
    bus_.terminate();
    bus_.waitForFinished(5000);
}

void TestNotifier::init()
{
    ++serial_;
    serverName_ = QStringLiteral("server%1").arg(serial_);
    clientName_ = QStringLiteral("client%1").arg(serial_);
    server_.sent.clear();
    server_.callerReturned = false;
    server_.calledBeforeReturn = false;
}

void TestNotifier::cleanup()
{
    QDBusConnection::disconnectFromBus(serverName_);
    QDBusConnection::disconnectFromBus(clientName_);
}

bool TestNotifier::startServer()
{
    QDBusConnection server = QDBusConnection::connectToBus(address_, serverName_);
    return server.isConnected() &&
           server.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server_,
                                 QDBusConnection::ExportAllSlots) &&
           server.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

void TestNotifier::notificationCarriesSummaryAndBody_data()
{
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("bodySent");
    QTest::newRow("ring") << "Alarm 09:00"
                          << "Stand-up meeting"
                          << "Stand-up meeting";
    QTest::newRow("missed") << "2 alarms missed while the computer slept" << QString() << QString();
    QTest::newRow("non-ASCII") << "Alarm 23:59"
                               << "Grüße, 日本, €"
                               << "Grüße, 日本, €";
    // Servers read the body as markup: a description is shown as typed, never as markup.
    QTest::newRow("markup characters") << "Alarm <b>07:30</b>"
                                       << "Bob & <Alice>"
                                       << "Bob &amp; &lt;Alice&gt;";
}

void TestNotifier::notificationCarriesSummaryAndBody()
{
    QFETCH(QString, summary);
    QFETCH(QString, body);
    QFETCH(QString, bodySent);
    QVERIFY(startServer());
    QtNotifier notifier(QDBusConnection::connectToBus(address_, clientName_));
    notifier.notify(summary, body);
    QTRY_COMPARE(server_.sent.size(), 1);
    const Sent& sent = server_.sent.first();
    QCOMPARE(sent.app, QStringLiteral("kiv"));
    QCOMPARE(sent.replaces, 0u);
    QCOMPARE(sent.icon, QStringLiteral("kiv"));
    QCOMPARE(sent.summary, summary);
    QCOMPARE(sent.body, bodySent);
    QVERIFY(sent.actions.isEmpty());
    QCOMPARE(sent.hints.value(u"desktop-entry"_s).toString(), QStringLiteral("kiv"));
    // Critical: kept on the screen until the user has seen it.
    QCOMPARE(sent.hints.value(u"urgency"_s).toInt(), 2);
    QCOMPARE(sent.timeout, -1);
}

void TestNotifier::withoutServerNothingHappensAndLaterOneIsReached()
{
    QDBusConnection client = QDBusConnection::connectToBus(address_, clientName_);
    QtNotifier notifier(client);
    QElapsedTimer timer;
    timer.start();
    notifier.notify(QStringLiteral("Alarm 09:00"), QStringLiteral("nobody hears this"));
    QVERIFY2(timer.elapsed() < 500, qPrintable(QString::number(timer.elapsed())));
    QTest::qWait(200);
    QVERIFY(client.isConnected());
    // A server that starts later gets the next one (and only that).
    QVERIFY(startServer());
    notifier.notify(QStringLiteral("Alarm 09:05"), QStringLiteral("heard"));
    QTRY_COMPARE(server_.sent.size(), 1);
    QCOMPARE(server_.sent.first().body, QStringLiteral("heard"));
    QTest::qWait(200);
    QCOMPARE(server_.sent.size(), 1);
}

void TestNotifier::notifyNeverWaitsForTheServer()
{
    // The server is served by this thread's event loop: a call that waited for its answer
    // would hang until D-Bus gave up, and the server would see it before notify returned.
    QVERIFY(startServer());
    QtNotifier notifier(QDBusConnection::connectToBus(address_, clientName_));
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 20; ++i)
        notifier.notify(QStringLiteral("Alarm 09:00"), QStringLiteral("task %1").arg(i));
    server_.callerReturned = true;
    QVERIFY2(timer.elapsed() < 500, qPrintable(QString::number(timer.elapsed())));
    QTRY_COMPARE(server_.sent.size(), 20);
    QVERIFY(!server_.calledBeforeReturn);
    QCOMPARE(server_.sent.last().body, QStringLiteral("task 19"));
}

void TestNotifier::noBusDoesNothing()
{
    QDBusConnection nowhere = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=%1/no-such-bus").arg(dir_.path()), clientName_);
    QVERIFY(!nowhere.isConnected());
    QtNotifier notifier(nowhere);
    QElapsedTimer timer;
    timer.start();
    notifier.notify(QStringLiteral("Alarm 09:00"), QStringLiteral("no bus"));
    QVERIFY(timer.elapsed() < 500);
}

QTEST_GUILESS_MAIN(TestNotifier)
#include "tst_notifier.moc"
