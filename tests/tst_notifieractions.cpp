// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The actions of a desktop notification ("In 10 minutes", "Done"), on a private D-Bus session
// with a notification server made here, one server object per test.
#include "app/notifier.h"
#include "support/schedulerdriver.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

using namespace kiv;

namespace
{

// A check that something does not happen gives it this long once the calls sent before have
// been answered: bounded on purpose, the wait is the check.
constexpr int kQuietMs = 100;

// True only after the full kQuietMs has gone by with HAPPENED false: qWaitFor ends early, with
// true, as soon as the condition holds. It keeps the event loop running, so a late call or signal
// can still be delivered during the wait and be noticed.
bool staysQuiet(const std::function<bool()>& happened)
{
    return !QTest::qWaitFor(happened, kQuietMs);
}

struct Sent {
    QString summary;
    QStringList actions;
    QVariantMap hints;
};

} // namespace

// Answers Notify (the ids 101, 102 ...) and GetCapabilities.
class ActionServer : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // One entry for each Notify call, in order of arrival. The size gives the id, so entries must
    // not be removed: entry 0 was answered with 101, entry 1 with 102.
    QList<Sent> sent;
    // What GetCapabilities answers; an error when capabilitiesFail.
    QStringList capabilities;
    bool capabilitiesFail = false;
    // Counts failed questions as well, since it goes up before capabilitiesFail is looked at.
    int capabilitiesAsked = 0;

public slots:
    // Qt D-Bus picks the slot by its parameter types, so the parameters the tests do not look at
    // must stay in the signature, in this order.
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints,
                int timeout)
    {
        Q_UNUSED(app);
        Q_UNUSED(replaces);
        Q_UNUSED(icon);
        Q_UNUSED(body);
        Q_UNUSED(timeout);
        sent.append({summary, actions, hints});
        // Taken after the append: the first notification makes the size 1 and gets 100 + 1 = 101.
        return uint(100 + sent.size());
    }
    void CloseNotification(uint id) { Q_UNUSED(id); }
    QStringList GetCapabilities()
    {
        ++capabilitiesAsked;
        // sendErrorReply answers the call itself, and Qt D-Bus then ignores the slot's return
        // value. The caller gets the error and no list, even though the return below still runs.
        if (capabilitiesFail)
            sendErrorReply(QDBusError::UnknownMethod, QStringLiteral("no capabilities here"));
        return capabilities;
    }
    // Non-const reference parameters are further output values: the reply holds the returned name
    // first, then vendor, version and protocolVersion.
    QString GetServerInformation(QString& vendor, QString& version, QString& protocolVersion)
    {
        vendor = QStringLiteral("kiv tests");
        version = QStringLiteral("1");
        protocolVersion = QStringLiteral("1.2");
        return QStringLiteral("test server");
    }
};

// Qt Test runs the private slots as tests, in the order declared, so the helpers below must stay
// ordinary methods. Server and notifier share this thread: neither gets a message until a test
// runs the event loop, as the QTRY macros and qWaitFor do.
class TestNotifierActions : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void actionsOnlyWhereTheServerAnnouncesThem_data();
    void actionsOnlyWhereTheServerAnnouncesThem();
    void aNotificationWithdrawnBeforeTheCapabilitiesIsNeverShown();
    void anActionInvokedIsToldWithItsTag();
    void theRingsNotificationOffersRemindAgainAndDone();

private:
    // A server of this test's own, once the bus has freed the name of the last test's.
    std::unique_ptr<ActionServer> startServer(const QStringList& capabilities = {},
                                              bool fails = false);
    bool answersArrived();
    void invokeAction(uint id, const QString& key);
    QProcess bus_;
    QTemporaryDir dir_;
    QString address_;
    // Raised by init() before each test and each data row, so connection names do not repeat: the
    // four rows of the first test use server1 to server4, the next test server5.
    int serial_ = 0;
    QString serverName_;
    QString clientName_;
};

void TestNotifierActions::initTestCase()
{
    address_ = QStringLiteral("unix:path=%1/bus").arg(dir_.path());
    QFile config(dir_.filePath(u"bus.conf"_s));
    QVERIFY(config.open(QIODevice::WriteOnly));
    // The bus listens on a socket in the temporary folder. Any connection may own a name, which
    // lets startServer() take org.freedesktop.Notifications, and there is no servicedir from which
    // the bus could start another server.
    config.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                     .arg(address_)
                     .toUtf8());
    // Closing writes out what is still buffered; the daemon started below has to find the complete
    // configuration.
    config.close();
    bus_.setProgram(QStringLiteral("dbus-daemon"));
    // With --nofork the daemon stays the very process that bus_ started, so cleanupTestCase() can
    // end it through bus_.
    bus_.setArguments({u"--config-file="_s + config.fileName(), u"--nofork"_s, u"--nopidfile"_s});
    bus_.start();
    QVERIFY2(bus_.waitForStarted(5000), "dbus-daemon (package dbus) did not start");
    // A started process is not yet a listening one: the socket file appears when the daemon has
    // bound its address, and a connection tried earlier would fail.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(dir_.filePath(u"bus"_s)), 10000);
}

void TestNotifierActions::cleanupTestCase()
{
    bus_.terminate();
    bus_.waitForFinished(5000);
}

void TestNotifierActions::init()
{
    ++serial_;
    serverName_ = QStringLiteral("server%1").arg(serial_);
    clientName_ = QStringLiteral("client%1").arg(serial_);
}

void TestNotifierActions::cleanup()
{
    // Closing the server's connection makes the bus give up the name it owned. The bus does so in
    // its own time, which is why startServer() has to retry.
    QDBusConnection::disconnectFromBus(serverName_);
    QDBusConnection::disconnectFromBus(clientName_);
}

std::unique_ptr<ActionServer> TestNotifierActions::startServer(const QStringList& capabilities,
                                                               bool fails)
{
    auto server = std::make_unique<ActionServer>();
    server->capabilities = capabilities;
    server->capabilitiesFail = fails;
    QDBusConnection connection = QDBusConnection::connectToBus(address_, serverName_);
    // The object is registered before the name, so a caller that finds the name owned also finds
    // the object. registerService fails while the last test's connection still holds the name;
    // qWaitFor repeats it until it succeeds or 10 s are over. The connection does not own the
    // object: the caller must keep the returned pointer for as long as the server is needed, and
    // check it for null.
    if (!connection.isConnected() ||
        !connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), server.get(),
                                   QDBusConnection::ExportAllSlots) ||
        !QTest::qWaitFor(
            [&] {
                return connection.registerService(QStringLiteral("org.freedesktop.Notifications"));
            },
            10000))
        return nullptr;
    return server;
}

// The server's answers sent so far have reached the notifier: a ping the client sends after
// them is answered after them.
bool TestNotifierActions::answersArrived()
{
    // The name is already in use, so this gives back the notifier's own connection. The order of
    // messages, on which the check rests, holds only within one connection.
    QDBusConnection client = QDBusConnection::connectToBus(address_, clientName_);
    // The D-Bus library answers Peer.Ping itself, so no object is needed at "/" and the server's
    // counts stay as they were.
    const QDBusMessage ping = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    QDBusPendingCallWatcher watcher(client.asyncCall(ping));
    QSignalSpy answered(&watcher, &QDBusPendingCallWatcher::finished);
    // False when 5 s pass without an answer, and also when the answer is an error.
    return QTest::qWaitFor([&] { return answered.count() > 0; }, 5000) && !watcher.isError();
}

// Works only between startServer() and cleanup(), while serverName_ names an open connection. The
// signal thus comes from the owner of the notifications name. A failed QVERIFY marks the test as
// failed but leaves only this helper, not the test that called it.
void TestNotifierActions::invokeAction(uint id, const QString& key)
{
    QDBusMessage signal =
        QDBusMessage::createSignal(u"/org/freedesktop/Notifications"_s,
                                   u"org.freedesktop.Notifications"_s, u"ActionInvoked"_s);
    // The types matter: uint and QString give the signal its two arguments, the id and the key.
    signal << id << key;
    QVERIFY(QDBusConnection(serverName_).send(signal));
}

void TestNotifierActions::actionsOnlyWhereTheServerAnnouncesThem_data()
{
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QStringList>("actionsSent");
    // On the bus the actions are one flat list of key and label in turn, so the two actions passed
    // to notify() arrive as four strings.
    const QStringList offered{u"remind-10"_s, u"In 10 minutes"_s, u"done"_s, u"Done"_s};
    QTest::newRow("actions") << QStringList{u"body"_s, u"actions"_s} << false << offered;
    QTest::newRow("no actions") << QStringList{u"body"_s, u"body-markup"_s} << false
                                << QStringList();
    QTest::newRow("nothing announced") << QStringList() << false << QStringList();
    // An error in answer to GetCapabilities counts as no actions; the notification itself must
    // still come.
    QTest::newRow("no answer to the question") << QStringList() << true << QStringList();
}

void TestNotifierActions::actionsOnlyWhereTheServerAnnouncesThem()
{
    QFETCH(QStringList, capabilities);
    QFETCH(bool, fails);
    QFETCH(QStringList, actionsSent);
    auto server = startServer(capabilities, fails);
    QVERIFY(server);
    QtNotifier notifier(QDBusConnection::connectToBus(address_, clientName_));
    notifier.notify(u"Alarm 09:00"_s, u"Stand-up meeting"_s, u"20261220090000"_s,
                    Notifier::Urgency::Critical,
                    {{u"remind-10"_s, u"In 10 minutes"_s}, {u"done"_s, u"Done"_s}});
    QTRY_COMPARE(server->sent.size(), 1);
    // No waiting needed: the question comes before the Notify it decides about, so it has been
    // counted once that has arrived.
    QCOMPARE(server->capabilitiesAsked, 1);
    QCOMPARE(server->sent.first().actions, actionsSent);
    // Otherwise the notification is as any other.
    QCOMPARE(server->sent.first().summary, u"Alarm 09:00"_s);
    QCOMPARE(server->sent.first().hints.value(u"urgency"_s).toInt(), 2);
    // One without actions asks nothing.
    notifier.notify(u"Missed alarms"_s, u"1 alarm missed"_s, QString::fromLatin1(kMissedTag));
    QTRY_COMPARE(server->sent.size(), 2);
    QVERIFY(server->sent.last().actions.isEmpty());
    // Still the 1 from the first notification.
    QCOMPARE(server->capabilitiesAsked, 1);
}

void TestNotifierActions::aNotificationWithdrawnBeforeTheCapabilitiesIsNeverShown()
{
    auto server = startServer({u"actions"_s});
    QVERIFY(server);
    QtNotifier notifier(QDBusConnection::connectToBus(address_, clientName_));
    notifier.notify(u"Alarm 09:00"_s, u"snoozed at once"_s, u"20261220090000"_s,
                    Notifier::Urgency::Critical, {{u"done"_s, u"Done"_s}});
    // The event loop has not run since notify(), so the server cannot have seen the question yet:
    // the withdrawal surely comes before its answer.
    notifier.withdraw(u"20261220090000"_s);
    // Shows that the question did reach the server; without this, an empty list could just mean
    // that nothing had been delivered. The ping then brings the answer to the notifier, and the
    // quiet time gives a Notify caused by it the chance to arrive.
    QTRY_COMPARE(server->capabilitiesAsked, 1);
    QVERIFY(answersArrived());
    QVERIFY(staysQuiet([&] { return !server->sent.isEmpty(); }));
}

void TestNotifierActions::anActionInvokedIsToldWithItsTag()
{
    auto server = startServer({u"actions"_s});
    QVERIFY(server);
    QtNotifier notifier(QDBusConnection::connectToBus(address_, clientName_));
    QList<QStringList> told;
    notifier.actionInvoked = [&told](const QString& tag, const QString& key) {
        told << QStringList{tag, key};
    };
    const QList<Notifier::Action> actions{{u"remind-10"_s, u"In 10 minutes"_s},
                                          {u"done"_s, u"Done"_s}};
    notifier.notify(u"Alarm 09:00"_s, u"Plants"_s, u"20261220090000"_s, Notifier::Urgency::Critical,
                    actions);
    notifier.notify(u"Alarm 09:30"_s, u"Dentist"_s, u"20261220093000"_s,
                    Notifier::Urgency::Critical, actions);
    QTRY_COMPARE(server->sent.size(), 2);
    // The server having both calls is not enough: the notifier learns the ids from the answers,
    // and needs them to find the tag for an invoked action.
    QVERIFY(answersArrived());
    // The ids 101 and 102, in the order the server was asked.
    invokeAction(102, u"remind-10"_s);
    invokeAction(101, u"done"_s);
    // Another program's notification, and one of no tag of this notifier's.
    invokeAction(7, u"done"_s);
    // The signal for id 7 was sent last and may still be on its way here. It is caught below: had
    // it been told, it would take the place of the entry expected at index 2.
    QTRY_COMPARE(told.size(), 2);
    QCOMPARE(told.at(0), (QStringList{u"20261220093000"_s, u"remind-10"_s}));
    QCOMPARE(told.at(1), (QStringList{u"20261220090000"_s, u"done"_s}));
    // Withdrawn: what the server still says of it is out of date.
    notifier.withdraw(u"20261220090000"_s);
    invokeAction(101, u"remind-10"_s);
    // Sent after the one for 101 on the same connection, so it arrives after it. When this one is
    // told as the third entry, the outdated one has already been passed over.
    invokeAction(102, u"done"_s);
    QTRY_COMPARE(told.size(), 3);
    QCOMPARE(told.at(2), (QStringList{u"20261220093000"_s, u"done"_s}));
    QVERIFY(staysQuiet([&] { return told.size() > 3; }));
}

// Starts no server: the driver's notifier keeps what the program hands it, so this checks what is
// offered and not what goes over the bus.
void TestNotifierActions::theRingsNotificationOffersRemindAgainAndDone()
{
    test::SchedulerDriver s;
    s.alarm(u"20261220090000"_s, u"09:00"_s);
    // Loaded two seconds before the alarm is due, so that the poll at 09:00:00 is what makes it
    // ring.
    QVERIFY(s.load(u"2026-12-22T08:59:58"_s));
    s.poll(u"2026-12-22T09:00:00"_s);
    QCOMPARE(s.fx.notifier.tags, QStringList{u"20261220090000"_s});
    const QList<Notifier::Action> offered{{u"remind-10"_s, u"In 10 minutes"_s},
                                          {u"done"_s, u"Done"_s}};
    // One inner list for each notification: a single ring gives an outer list of one.
    QCOMPARE(s.fx.notifier.actions, QList<QList<Notifier::Action>>{offered});
    // The program listens for them.
    QVERIFY(s.fx.notifier.actionInvoked);
}

// Creates the application object whose event loop the D-Bus deliveries need. The moc output is
// included after it because the Q_OBJECT classes are declared in this source file and not in a
// header.
QTEST_MAIN(TestNotifierActions)
#include "tst_notifieractions.moc"
