// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "probes.h"

#include "measure.h"
#include "probekit.h"

#include "app/singleinstance.h"
#include "app/soundplayer.h"
#include "app/timerwake.h"
#include "mainwindow/kiv.h"
#include "store/connection.h"
#include "store/tasks.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdio>
#include <memory>

// The probes of a program's start and of its ring, and the programs measured from outside.
namespace kivbench
{

namespace
{

// A line of /proc/self/status ("VmRSS", "Threads"), its number.
qint64 ownStatus(const char* key)
{
    return statusNumber(fileBytes(QStringLiteral("/proc/self/status")), key);
}

} // namespace

// The program's own start: as main() does it, up to the idle event loop.
int probeStartApp(int argc, char** argv, const QString& folder)
{
    ProbeApplication application(argc, argv);
    kiv::SingleInstance instance(folder, qEnvironmentVariable("XDG_RUNTIME_DIR"));
    if (!instance.claim()) {
        std::fprintf(stderr, "kivbench: another program runs on %s\n",
                     folder.toLocal8Bit().constData());
        return 5;
    }
    kiv::SystemClock clock;
    QuietMessages messages;
    kiv::SoundPlayer sound(folder, {QStringLiteral(KIVBENCH_PLAYER)});
    kiv::App app(folder, services(clock, messages, sound));
    instance.onRequest = [&app] { app.bringBack(); };
    app.fatalGuard([&] { app.Main(); });
    put("rows", listRows(app));
    put("messages", messages.count());
    return runUntilIdle(mainWindow(app));
}

// A bare Qt list of the same rows (or an empty one for "-") up to the idle event loop, with
// the paint threads limited as the program's start limits them.
int probeStartBare(int argc, char** argv, const QString& folder)
{
    ProbeApplication application(argc, argv);
    std::unique_ptr<QTreeWidget> tree(
        bareList(folder == QLatin1String("-") ? std::vector<Row>{} : bareRows(folder)));
    tree->show();
    put("rows", tree->topLevelItemCount());
    return runUntilIdle(tree.get());
}

// The bare list as a program of its own for the measurement from outside: it shows the
// rows and waits to be ended.
// With a tray icon ("show-bare-tray"), the list has a QSystemTrayIcon shown beside it: what
// a bare program that lives in the notification area asks of Qt at its start.
int probeShowBare(int argc, char** argv, const QString& folder, bool trayIcon)
{
    ProbeApplication application(argc, argv);
    std::unique_ptr<QTreeWidget> tree(
        bareList(folder == QLatin1String("-") ? std::vector<Row>{} : bareRows(folder)));
    tree->show();
    std::unique_ptr<QSystemTrayIcon> tray;
    if (trayIcon) {
        QPixmap picture(32, 32);
        picture.fill(Qt::darkBlue);
        tray = std::make_unique<QSystemTrayIcon>(QIcon(picture));
        tray->setToolTip(QStringLiteral("kiv"));
        tray->show();
    }
    return QApplication::exec();
}

// Memory before and after the first ring, the program started as main() starts it (its real
// sound player): the list fixture's alarm at 23:59 today, loaded a second before and rung by
// the poll of its minute.
int probeRing(int argc, char** argv, const QString& folder)
{
    ProbeApplication application(argc, argv);
    kiv::test::FakeClock clock;
    const QDate today = QDate::currentDate();
    clock.set(QDateTime(today, QTime(23, 58, 59)));
    QuietMessages messages;
    kiv::SoundPlayer sound(folder, {QStringLiteral(KIVBENCH_PLAYER)});
    kiv::App app(folder, services(clock, messages, sound));
    app.fatalGuard([&] { app.Main(); });
    settle();
    kiv::KivWindow* w = mainWindow(app);
    if (!w)
        return 6;
    w->Timer1->stop();
    w->Timer2->stop();
    put("alarm_loaded", w->Label3->text() == QLatin1String("23:59") ? 1 : 0);
    trimHeap();
    const Memory before = memory();
    clock.set(QDateTime(today, QTime(23, 59, 0)));
    const double t0 = wallSeconds();
    w->Timer1_Timer();
    settle();
    const double t1 = wallSeconds();
    // The sound plays on; a second's events let its output start.
    QTimer::singleShot(1000, [] { QCoreApplication::exit(0); });
    QApplication::exec();
    trimHeap();
    const Memory after = memory();
    put("bell_shown", bellWindow(app) ? 1 : 0);
    put("ring_ms", (t1 - t0) * 1e3);
    put("rss_before_mb", before.residentMb);
    put("peak_before_mb", before.peakMb);
    put("rss_after_mb", after.residentMb);
    put("peak_after_mb", after.peakMb);
    put("messages", messages.count());
    return 0;
}

// After a ring, for the measurement from outside: the program as main() makes it (the system
// clock, its own wake, its sound player) with an alarm written for the next minute at least
// 15 s away. A second after its load it writes its resident memory and threads to
// DIR/before-ring (the bell is made ready 5 s before the minute); 4 s after the alarm window
// shows, the alarm is snoozed and DIR/snoozed written (with what the sound player told). Then
// it waits to be ended, as the program would.
int probeAfterRing(int argc, char** argv, const QString& folder)
{
    ProbeApplication application(argc, argv);
    const QDateTime now = QDateTime::currentDateTime();
    QDateTime minute =
        QDateTime(now.date(), QTime(now.time().hour(), now.time().minute())).addSecs(60);
    if (now.secsTo(minute) < 15)
        minute = minute.addSecs(60);
    if (minute.date() != now.date()) {
        std::fprintf(stderr, "kivbench: no ring measured this close to midnight\n");
        return 7;
    }
    {
        auto db = kiv::store::Connection::Open(QDir(folder).filePath(QStringLiteral("kiv.mdb")));
        kiv::store::tasks::insertWithAlarm(
            *db, QStringLiteral("29991231235959"), QStringLiteral("The benchmark's alarm"),
            QStringLiteral("Normal"), QStringLiteral("Yes"), minute.date(),
            minute.time().toString(QStringLiteral("HH:mm")));
    }
    kiv::SystemClock clock;
    kiv::TimerWake wake;
    QuietMessages messages;
    kiv::SoundPlayer sound(folder, {QStringLiteral(KIVBENCH_PLAYER)});
    kiv::Services s = services(clock, messages, sound);
    s.wake = &wake;
    kiv::App app(folder, s);
    QStringList told;
    sound.problem = [&told](const QString& words) { told << words; };
    app.fatalGuard([&] { app.Main(); });
    QTimer watch;
    watch.setInterval(100);
    QElapsedTimer since;
    since.start();
    bool before = false;
    QElapsedTimer ringing;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!before && since.elapsed() > 1000) {
            before = true;
            writeFile(QDir(folder).filePath(QStringLiteral("before-ring")),
                      QByteArray::number(ownStatus("VmRSS")) + ' ' +
                          QByteArray::number(ownStatus("Threads")));
        }
        if (!ringing.isValid() && bellWindow(app))
            ringing.start();
        if (ringing.isValid() && ringing.elapsed() > 4000) {
            watch.stop();
            // The user's press: the snooze, and the window closes.
            if (auto* snooze = kiv::test::child<QPushButton>(bellWindow(app), "Command1"))
                snooze->click();
            writeFile(QDir(folder).filePath(QStringLiteral("snoozed")),
                      told.join(QLatin1Char('\n')).toUtf8());
        }
    });
    watch.start();
    return QApplication::exec();
}

} // namespace kivbench
