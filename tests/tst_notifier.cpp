// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Desktop notifications on a private D-Bus session with a notification server made here.
#include "app/notifier.h"
#include "support/schedulerdriver.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <functional>

using namespace Qt::StringLiterals;

using namespace kiv;

Q_DECLARE_METATYPE(QList<kiv::alarm::MissedLine>)
Q_DECLARE_METATYPE(kiv::Notifier::Urgency)

namespace
{

// A check that something does not happen gives it this long once every call sent before has
// been handled (callsArrived): the notifier has no timer of its own, so only a delivery still
// on its way through the event loop could come later. Bounded on purpose, and short: the
// wait is the check, and what it waits for has already been flushed.
constexpr int kQuietMs = 100;

// Whether HAPPENED stays false for kQuietMs of the event loop (it ends at once when it does not).
bool staysQuiet(const std::function<bool()>& happened)
{
    return !QTest::qWaitFor(happened, kQuietMs);
}

// Filled by position in Notify(), so the fields must stay in the order of that method's
// parameters.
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

// Answers org.freedesktop.Notifications.Notify (the ids 101, 102 ...) and keeps what it was
// sent and what it was told to close.
class NotificationServer : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Also the source of the ids: clearing it makes the next notification 101 again.
    QList<Sent> sent;
    QList<uint> closed;
    // Set by the test once notify() has returned: the server sees a call only after that.
    bool callerReturned = false;
    // Stays true once set. It has a meaning just in a test that sets callerReturned; elsewhere the
    // first Notify() turns it on and nobody reads it.
    bool calledBeforeReturn = false;
    // Answers kept back until the test sends them, as a server that is slow to answer.
    bool holdReplies = false;
    // The connection is stored with the reply because QDBusContext knows both connection and
    // message just while the slot is running.
    QList<std::pair<QDBusConnection, QDBusMessage>> held;

    // Sends the answers in the order the calls came and empties the list, so a second call sends
    // nothing twice. holdReplies is left as it is: calls that come later are still held.
    void sendHeldReplies()
    {
        for (auto& [connection, reply] : held)
            connection.send(reply);
        held.clear();
    }

public slots:
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints,
                int timeout)
    {
        if (!callerReturned)
            calledBeforeReturn = true;
        sent.append({app, replaces, icon, summary, body, actions, hints, timeout});
        const uint id = uint(100 + sent.size());
        if (holdReplies) {
            setDelayedReply(true);
            held.append({connection(), message().createReply(QVariant::fromValue(id))});
        }
        return id;
    }
    void CloseNotification(uint id) { closed << id; }
    // Answered in turn with the calls before it: the tests' barrier (callsArrived).
    QString GetServerInformation(QString& vendor, QString& version, QString& protocolVersion)
    {
        vendor = QStringLiteral("kiv tests");
        version = QStringLiteral("1");
        protocolVersion = QStringLiteral("1.2");
        return QStringLiteral("test server");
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
    void theLastWordIsWaitedForAWhile_data();
    void theLastWordIsWaitedForAWhile();
    void withdrawClosesTheTagsNotifications();
    void withdrawBeforeTheServerAnsweredClosesOnItsAnswer();
    void aServerStartedByTheBusIsAsked();
    void missedBodyNamesTheFirstDescriptions_data();
    void missedBodyNamesTheFirstDescriptions();
    void theProgramWithdrawsASnoozedAlarmsNotification();
    void theMinutesEndWithdrawsOnlyWithTheWindowClosed();
    void aLaterNotificationOfATagReplacesItAndTheEndWithdrawsAll();

private:
    bool startServer();
    bool answersArrived();
    bool callsArrived();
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
    // Needs the dbus-daemon program on the PATH; without it the check after the start fails and no
    // test runs.
    bus_.setProgram(QStringLiteral("dbus-daemon"));
    // The same address goes into the daemon's configuration and to the clients, which therefore
    // never touch the desktop's real session bus.
    address_ = QStringLiteral("unix:path=%1/bus").arg(dir_.path());
    // A session bus that starts services from a folder of this test's.
    QVERIFY(QDir(dir_.path()).mkpath(u"services"_s));
    QFile config(dir_.filePath(u"bus.conf"_s));
    QVERIFY(config.open(QIODevice::WriteOnly));
    // The two-argument arg() replaces both places in one pass: %1 is the services folder and %2
    // the address, though %2 stands first in the text. The policy lets a client own any name,
    // which startServer() needs to claim the notification service.
    config.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>%2</listen>
  <auth>EXTERNAL</auth>
  <servicedir>%1</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                     .arg(dir_.filePath(u"services"_s), address_)
                     .toUtf8());
    // Closing writes out the buffered text; the daemon must find the whole configuration when it
    // starts.
    config.close();
    // Without --nofork the daemon could detach from this process, and terminate() in
    // cleanupTestCase() would not reach it.
    bus_.setArguments({u"--config-file="_s + config.fileName(), u"--nofork"_s, u"--nopidfile"_s});
    bus_.start();
    QVERIFY2(bus_.waitForStarted(5000), "dbus-daemon (package dbus) did not start");
    // A started process is not yet a listening one. The socket file shows that the bus has been
    // set up, and the probe connection then proves that it accepts clients.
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
    // connectToBus() hands back an existing connection when the name is already in use, so each
    // test takes new names: server1 and client1, then server2 and client2.
    ++serial_;
    serverName_ = QStringLiteral("server%1").arg(serial_);
    clientName_ = QStringLiteral("client%1").arg(serial_);
    server_.sent.clear();
    server_.closed.clear();
    server_.held.clear();
    server_.holdReplies = false;
    server_.callerReturned = false;
    server_.calledBeforeReturn = false;
}

// Closing the server's connection makes the bus release the notification name, so the next test
// begins without a server. Tests that opened neither connection lose nothing here.
void TestNotifier::cleanup()
{
    QDBusConnection::disconnectFromBus(serverName_);
    QDBusConnection::disconnectFromBus(clientName_);
}

// Stops at the first step that fails and returns false. The object is registered before the name
// is claimed, so a client that sees the service also finds its object.
bool TestNotifier::startServer()
{
    QDBusConnection server = QDBusConnection::connectToBus(address_, serverName_);
    return server.isConnected() &&
           server.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server_,
                                 QDBusConnection::ExportAllSlots) &&
           server.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

// The server's answers sent so far have reached the notifier: a ping the client sends after
// them is answered after them, and its answer comes through the same event loop after theirs.
bool TestNotifier::answersArrived()
{
    QDBusConnection client = QDBusConnection::connectToBus(address_, clientName_);
    const QDBusMessage ping = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    QDBusPendingCallWatcher watcher(client.asyncCall(ping));
    QSignalSpy answered(&watcher, &QDBusPendingCallWatcher::finished);
    return QTest::qWaitFor([&] { return answered.count() > 0; }, 5000) && !watcher.isError();
}

// Every call the notifier has sent so far has reached the server and been handled: a call sent
// after them on the same connection is delivered after them and answered in turn.
bool TestNotifier::callsArrived()
{
    QDBusConnection client = QDBusConnection::connectToBus(address_, clientName_);
    const QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetServerInformation"));
    QDBusPendingCallWatcher watcher(client.asyncCall(ask));
    QSignalSpy answered(&watcher, &QDBusPendingCallWatcher::finished);
    return QTest::qWaitFor([&] { return answered.count() > 0; }, 5000) && !watcher.isError();
}

void TestNotifier::notificationCarriesSummaryAndBody_data()
{
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("bodySent");
    QTest::addColumn<Notifier::Urgency>("urgency");
    QTest::addColumn<int>("urgencySent");
    constexpr auto critical = Notifier::Urgency::Critical;
    constexpr auto normal = Notifier::Urgency::Normal;
    QTest::newRow("ring") << "Alarm 09:00"
                          << "Stand-up meeting"
                          << "Stand-up meeting" << critical << 2;
    QTest::newRow("missed") << "2 alarms missed while the computer slept" << QString() << QString()
                            << normal << 1;
    QTest::newRow("non-ASCII") << "Alarm 23:59"
                               << "Grüße, 日本, €"
                               << "Grüße, 日本, €" << critical << 2;
    // Servers read the body as markup: a description is shown as typed, never as markup.
    QTest::newRow("markup characters") << "Alarm <b>07:30</b>"
                                       << "Bob & <Alice>"
                                       << "Bob &amp; &lt;Alice&gt;" << normal << 1;
}

void TestNotifier::notificationCarriesSummaryAndBody()
{
    QFETCH(QString, summary);
    QFETCH(QString, body);
    QFETCH(QString, bodySent);
    QFETCH(Notifier::Urgency, urgency);
    QFETCH(int, urgencySent);
    QVERIFY(startServer());
    QtNotifier notifier(QDBusConnection::connectToBus(address_, clientName_));
    notifier.notify(summary, body, QString(), urgency);
    QTRY_COMPARE(server_.sent.size(), 1);
    const Sent& sent = server_.sent.first();
    QCOMPARE(sent.app, QStringLiteral("kiv"));
    QCOMPARE(sent.replaces, 0u);
    QCOMPARE(sent.icon, QStringLiteral("kiv"));
    QCOMPARE(sent.summary, summary);
    QCOMPARE(sent.body, bodySent);
    QVERIFY(sent.actions.isEmpty());
    QCOMPARE(sent.hints.value(u"desktop-entry"_s).toString(), QStringLiteral("kiv"));
    // Critical only for a ring: kept on the screen until the user has seen it.
    QCOMPARE(sent.hints.value(u"urgency"_s).toInt(), urgencySent);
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
    // The call's failure comes back meanwhile: the connection outlives it. The bus answers in
    // turn, so its failure is here once a later question to the bus is answered; then a short
    // look for a loss of the connection (nothing is to happen).
    QVERIFY(!client.interface()->isServiceRegistered(u"org.freedesktop.Notifications"_s).value());
    QVERIFY(staysQuiet([&] { return !client.isConnected(); }));
    QVERIFY(client.isConnected());
    // A server that starts later gets the next one (and only that).
    QVERIFY(startServer());
    notifier.notify(QStringLiteral("Alarm 09:05"), QStringLiteral("heard"));
    QTRY_COMPARE(server_.sent.size(), 1);
    QCOMPARE(server_.sent.first().body, QStringLiteral("heard"));
    // Nothing more comes (the earlier one is not sent again).
    QVERIFY(callsArrived());
    QVERIFY(staysQuiet([&] { return server_.sent.size() != 1; }));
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
    // Set before the event loop runs again. The server handles the calls in the QTRY_COMPARE
    // below, so calledBeforeReturn can become true just if notify() itself ran the loop.
    server_.callerReturned = true;
    QVERIFY2(timer.elapsed() < 500, qPrintable(QString::number(timer.elapsed())));
    QTRY_COMPARE(server_.sent.size(), 20);
    QVERIFY(!server_.calledBeforeReturn);
    QCOMPARE(server_.sent.last().body, QStringLiteral("task 19"));
}

void TestNotifier::noBusDoesNothing()
{
    // No socket exists at this path, so the notifier is given a connection that was never open.
    QDBusConnection nowhere = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=%1/no-such-bus").arg(dir_.path()), clientName_);
    QVERIFY(!nowhere.isConnected());
    QtNotifier notifier(nowhere);
    QElapsedTimer timer;
    timer.start();
    notifier.notify(QStringLiteral("Alarm 09:00"), QStringLiteral("no bus"));
    QVERIFY(timer.elapsed() < 500);
}

void TestNotifier::theLastWordIsWaitedForAWhile_data()
{
    QTest::addColumn<bool>("answers");
    QTest::newRow("the server answers") << true;
    QTest::newRow("the server never answers") << false;
}

void TestNotifier::theLastWordIsWaitedForAWhile()
{
    // What a program that is ending says: the call has reached the server when notifyAndWait
    // returns, and a server that does not answer holds it up for the wait only. The server
    // runs in a thread of its own, as one in another process does, since the caller's event
    // loop does not run while it waits.
    QFETCH(bool, answers);
    const std::chrono::milliseconds wait{answers ? 10000 : 400};
    QThread thread;
    NotificationServer server;
    server.holdReplies = !answers;
    server.moveToThread(&thread);
    thread.start();
    QDBusConnection bus = QDBusConnection::connectToBus(address_, serverName_);
    QVERIFY(bus.registerObject(u"/org/freedesktop/Notifications"_s, &server,
                               QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerService(u"org.freedesktop.Notifications"_s));
    QtNotifier notifier(QDBusConnection::connectToBus(address_, clientName_));
    QElapsedTimer timer;
    timer.start();
    notifier.notifyAndWait(u"kiv has ended"_s, u"Its display is gone & so is kiv"_s,
                           Notifier::Urgency::Normal, wait);
    const qint64 elapsed = timer.elapsed();
    thread.quit();
    QVERIFY(thread.wait(5000));
    bus.unregisterObject(u"/org/freedesktop/Notifications"_s);
    QCOMPARE(server.sent.size(), 1);
    const Sent& sent = server.sent.first();
    QCOMPARE(sent.summary, u"kiv has ended"_s);
    QCOMPARE(sent.body, u"Its display is gone &amp; so is kiv"_s);
    QCOMPARE(sent.replaces, 0u);
    QCOMPARE(sent.hints.value(u"desktop-entry"_s).toString(), u"kiv"_s);
    QCOMPARE(sent.hints.value(u"urgency"_s).toInt(), 1);
    if (answers)
        QVERIFY2(elapsed < wait.count() / 2, qPrintable(QString::number(elapsed)));
    else
        QVERIFY2(elapsed >= wait.count() - 50 && elapsed < wait.count() + 3000,
                 qPrintable(QString::number(elapsed)));
}

void TestNotifier::withdrawClosesTheTagsNotifications()
{
    QVERIFY(startServer());
    QtNotifier notifier(QDBusConnection::connectToBus(address_, clientName_));
    notifier.notify(u"Alarm 09:00"_s, u"snoozed"_s, u"20261220090000"_s);
    notifier.notify(u"Alarm 09:00"_s, u"still ringing"_s, u"20261220090001"_s);
    notifier.notify(u"Missed alarms"_s, u"1 alarm missed"_s);
    QTRY_COMPARE(server_.sent.size(), 3);
    // The server's answers, with the ids, come back through the event loop.
    QVERIFY(answersArrived());
    notifier.withdraw(u"20261220090000"_s);
    QTRY_COMPARE(server_.closed, QList<uint>{101});
    // Withdrawn once; an unknown tag closes nothing, nor does a second withdrawal.
    notifier.withdraw(u"20261220090000"_s);
    notifier.withdraw(u"no such task"_s);
    // Nothing more is closed.
    QVERIFY(callsArrived());
    QVERIFY(staysQuiet([&] { return server_.closed != QList<uint>{101}; }));
    QCOMPARE(server_.closed, QList<uint>{101});
    // A later notification with the same tag is a new one and goes with the next withdrawal.
    notifier.notify(u"Alarm 09:00"_s, u"again"_s, u"20261220090000"_s);
    QTRY_COMPARE(server_.sent.size(), 4);
    QVERIFY(answersArrived());
    notifier.withdraw(u"20261220090000"_s);
    QTRY_COMPARE(server_.closed, (QList<uint>{101, 104}));
}

void TestNotifier::withdrawBeforeTheServerAnsweredClosesOnItsAnswer()
{
    QVERIFY(startServer());
    server_.holdReplies = true;
    QtNotifier notifier(QDBusConnection::connectToBus(address_, clientName_));
    notifier.notify(u"Alarm 09:00"_s, u"snoozed at once"_s, u"20261220090000"_s);
    notifier.notify(u"Alarm 09:00"_s, u"other"_s, u"20261220090001"_s);
    QTRY_COMPARE(server_.sent.size(), 2);
    QElapsedTimer timer;
    timer.start();
    notifier.withdraw(u"20261220090000"_s);
    QVERIFY2(timer.elapsed() < 100, qPrintable(QString::number(timer.elapsed())));
    // Nothing is closed while the answers are held.
    QVERIFY(callsArrived());
    QVERIFY(staysQuiet([&] { return !server_.closed.isEmpty(); }));
    QVERIFY(server_.closed.isEmpty());
    server_.sendHeldReplies();
    QTRY_COMPARE(server_.closed, QList<uint>{101});
    // And nothing more.
    QVERIFY(callsArrived());
    QVERIFY(staysQuiet([&] { return server_.closed != QList<uint>{101}; }));
    QCOMPARE(server_.closed, QList<uint>{101});
}

void TestNotifier::aServerStartedByTheBusIsAsked()
{
    // A server the bus starts on demand: its service file runs a program that leaves a mark.
    const QString mark = dir_.filePath(u"activated"_s);
    QFile service(dir_.filePath(u"services/org.freedesktop.Notifications.service"_s));
    QVERIFY(service.open(QIODevice::WriteOnly));
    service.write(QStringLiteral("[D-BUS Service]\nName=org.freedesktop.Notifications\n"
                                 "Exec=/usr/bin/touch %1\n")
                      .arg(mark)
                      .toUtf8());
    service.close();
    QDBusConnection client = QDBusConnection::connectToBus(address_, clientName_);
    // Makes the daemon read the services folder again. The call waits for its answer, so the new
    // service is known before notify() is called.
    QVERIFY(client.interface()->call(u"ReloadConfig"_s).type() != QDBusMessage::ErrorMessage);
    QtNotifier notifier(client);
    QElapsedTimer timer;
    timer.start();
    notifier.notify(u"Alarm 09:00"_s, u"wakes the server"_s, u"20261220090000"_s);
    QVERIFY2(timer.elapsed() < 100, qPrintable(QString::number(timer.elapsed())));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(mark), 5000);
    // Removed and reloaded, so that later tests on the same bus do not start this program.
    QVERIFY(QFile::remove(service.fileName()));
    QVERIFY(client.interface()->call(u"ReloadConfig"_s).type() != QDBusMessage::ErrorMessage);
}

void TestNotifier::missedBodyNamesTheFirstDescriptions_data()
{
    using alarm::MissedLine;
    using alarm::Reason;
    QTest::addColumn<QList<MissedLine>>("lines");
    QTest::addColumn<QString>("body");
    const QDate day(2026, 12, 22);
    QTest::newRow("one")
        << QList<MissedLine>{{day, u"09:00"_s, u"Stand-up"_s, Reason::Asleep, 1, {}}}
        << u"1 alarm missed while the computer slept\n09:00 Stand-up"_s;
    // An empty time stands for a whole day in one line: the count is 7 though two descriptions are
    // given, and the line begins without a time. The heading is taken from missedSummary(), so its
    // wording is not fixed here.
    QTest::newRow("a summed-up day")
        << QList<MissedLine>{{day, QString(), u"Call Bob, Pay rent"_s, Reason::NotRunning, 7, {}}}
        << alarm::missedSummary({{day, QString(), QString(), Reason::NotRunning, 7, {}}}) +
               u"\nCall Bob, Pay rent"_s;
    // Alarms from 10:00 to 10:04. The heading counts all five, the lines stop after 10:02, and the
    // ellipsis stands for the other two.
    QList<MissedLine> five;
    for (int i = 0; i < 5; ++i)
        five << MissedLine{day, u"10:0%1"_s.arg(i), u"Task %1"_s.arg(i), Reason::Asleep, 1, {}};
    QTest::newRow("the first three of five")
        << five
        << u"5 alarms missed while the computer slept\n10:00 Task 0\n10:01 Task 1\n"
           u"10:02 Task 2\n…"_s;
}

void TestNotifier::missedBodyNamesTheFirstDescriptions()
{
    QFETCH(QList<alarm::MissedLine>, lines);
    QFETCH(QString, body);
    QCOMPARE(missedNotificationBody(lines), body);
}

void TestNotifier::theProgramWithdrawsASnoozedAlarmsNotification()
{
    test::SchedulerDriver s;
    s.alarm(u"20261220090000"_s, u"09:00"_s);
    s.alarm(u"20261220091000"_s, u"09:10"_s);
    QVERIFY(s.load(u"2026-12-22T08:59:58"_s));
    s.poll(u"2026-12-22T09:00:00"_s);
    QCOMPARE(s.fx.notifier.tags, QStringList{u"20261220090000"_s});
    QVERIFY(s.fx.notifier.withdrawn.isEmpty());
    QCOMPARE(s.fx.notifier.urgencies, QList<Notifier::Urgency>{Notifier::Urgency::Critical});
    s.pressSnooze(u"2026-12-22T09:00:20"_s);
    QCOMPARE(s.fx.notifier.withdrawn, QStringList{u"20261220090000"_s});
    // The missed report's notification is normal news, and "OK" withdraws it.
    s.sleepUntil(u"2026-12-22T09:30:00"_s);
    s.poll(u"2026-12-22T09:30:00"_s);
    QCOMPARE(s.fx.notifier.sent.last().first(), u"Missed alarms"_s);
    QCOMPARE(s.fx.notifier.tags.last(), QString::fromLatin1(kMissedTag));
    QCOMPARE(s.fx.notifier.urgencies.last(), Notifier::Urgency::Normal);
    QTRY_VERIFY(s.fx.app().form(u"missed")->isLoaded());
    s.fx.app().clearMissed();
    QCOMPARE(s.fx.notifier.withdrawn.last(), QString::fromLatin1(kMissedTag));
}

void TestNotifier::aLaterNotificationOfATagReplacesItAndTheEndWithdrawsAll()
{
    QVERIFY(startServer());
    {
        QtNotifier notifier(QDBusConnection::connectToBus(address_, clientName_));
        notifier.notify(u"Missed alarms"_s, u"1 alarm missed"_s, QString::fromLatin1(kMissedTag));
        notifier.notify(u"Sync failed"_s, u"The folder is gone"_s, QString::fromLatin1(kSyncTag));
        notifier.notify(u"Alarm 09:00"_s, u"untagged"_s);
        QTRY_COMPARE(server_.sent.size(), 3);
        QVERIFY(answersArrived());
        QCOMPARE(server_.sent.at(0).replaces, 0u);
        // The next report takes the place of the one shown (id 101).
        notifier.notify(u"Missed alarms"_s, u"2 alarms missed"_s, QString::fromLatin1(kMissedTag));
        QTRY_COMPARE(server_.sent.size(), 4);
        QCOMPARE(server_.sent.at(3).replaces, 101u);
        QVERIFY(answersArrived());
        // The sync works again: its failure goes.
        notifier.withdraw(QString::fromLatin1(kSyncTag));
        QTRY_COMPARE(server_.closed, QList<uint>{102});
    }
    // The end of the program withdrew what was still shown of its tags (the missed report,
    // the id 104 the server gave its replacement); the untagged one is the server's.
    QTRY_COMPARE(server_.closed, (QList<uint>{102, 104}));
}

void TestNotifier::theMinutesEndWithdrawsOnlyWithTheWindowClosed()
{
    test::SchedulerDriver s;
    s.alarm(u"20261220090000"_s, u"09:00"_s);
    s.alarm(u"20261220090500"_s, u"09:05"_s);
    QVERIFY(s.load(u"2026-12-22T08:59:58"_s));
    // Rung in the minute's last second; the window stays open past its end: the alarm is
    // still pending, and its notification stays.
    s.poll(u"2026-12-22T09:00:59"_s);
    QCOMPARE(s.fx.notifier.tags, QStringList{u"20261220090000"_s});
    // The program looks again once the minute has rung out (its end, 1 s on, and half a
    // second more). A timer of the test's, armed now to end later than that look and as
    // precise, fires after it: once it has, the look has been, and nothing was withdrawn.
    bool looked = false;
    QTimer::singleShot(1500 + 200, Qt::PreciseTimer, this, [&looked] { looked = true; });
    QTRY_VERIFY_WITH_TIMEOUT(looked || !s.fx.notifier.withdrawn.isEmpty(), 5000);
    QVERIFY(s.fx.notifier.withdrawn.isEmpty());
    // The window gone before the next alarm's minute ends: its notification goes with it.
    s.pressSnooze(u"2026-12-22T09:04:00"_s);
    s.fx.notifier.withdrawn.clear();
    s.poll(u"2026-12-22T09:05:59"_s);
    QCOMPARE(s.fx.notifier.tags.last(), u"20261220090500"_s);
    s.fx.app().form(u"bell")->unload();
    QTRY_COMPARE_WITH_TIMEOUT(s.fx.notifier.withdrawn, QStringList{u"20261220090500"_s}, 3000);
}

QTEST_MAIN(TestNotifier)
#include "tst_notifier.moc"
