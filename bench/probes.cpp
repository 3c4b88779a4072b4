// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "probes.h"

#include "fixture.h"
#include "measure.h"

#include "app/app.h"
#include "app/qtservices.h"
#include "app/singleinstance.h"
#include "app/soundplayer.h"
#include "app/timerwake.h"
#include "kit/tray.h"
#include "mainwindow/kiv.h"
#include "store/connection.h"
#include "store/tasks.h"
#include "support/corefakes.h"
#include "support/fakes.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTreeWidget>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace kivbench
{

namespace
{

void put(const char* key, double value)
{
    std::printf("%s=%.6f\n", key, value);
}

void put(const QString& key, double value)
{
    put(key.toUtf8().constData(), value);
}

// Any message box means a measured path went wrong: say so and go on (the box answers Ok).
class QuietMessages : public kiv::test::FakeMessageBox
{
public:
    QuietMessages()
    {
        onShow = [](const Shown& box) {
            std::fprintf(stderr, "kivbench: message box: %s\n", box.text.toLocal8Bit().constData());
        };
    }
    int count() const { return static_cast<int>(shown.size()); }
};

kiv::Services services(kiv::Clock& clock, kiv::MessageBox& messages, kiv::Sound& sound)
{
    // A notification area that is there but draws nothing: the offscreen platform has none,
    // and without one the main window would not take its usual way through the tray at
    // every load.
    static kiv::test::FakeTray tray;
    kiv::Services s;
    s.clock = &clock;
    s.messages = &messages;
    s.sound = &sound;
    s.tray = &tray;
    s.exit = [](int status) {
        std::fprintf(stderr, "kivbench: the program ended with status %d\n", status);
        std::fflush(nullptr);
        std::_Exit(3);
    };
    return s;
}

QtMessageHandler standardHandler = nullptr;

// The offscreen platform cannot raise windows and says so every time one is shown; a bare
// test environment has no runtime folder. Neither says anything about the figures.
void quietPlatform(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message == QLatin1String("This plugin does not support raise()") ||
        message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    if (standardHandler)
        standardHandler(type, context, message);
}

void setUpApplication()
{
    QApplication::setApplicationName(QStringLiteral("kiv"));
    QApplication::setQuitOnLastWindowClosed(false);
}

// The program over a folder in a warm process, set up as main() does, with quiet services.
struct WarmProgram {
    WarmProgram(int& argc, char** argv, const QString& folder)
        : application(argc, argv), setUp((setUpApplication(), kiv::limitPaintThreads(), true)),
          app(folder, services(clock, messages, sound))
    {
    }
    QApplication application;
    bool setUp;
    kiv::SystemClock clock;
    QuietMessages messages;
    kiv::test::FakeSound sound;
    kiv::App app;
};

using Row = std::array<QString, 4>;

// The baseline read: the list's four columns of every row, straight from the driver.
std::vector<Row> bareRows(const QString& folder)
{
    static int serial = 0;
    const QString name = QStringLiteral("kivbench-bare-%1").arg(++serial);
    std::vector<Row> rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QDir(folder).filePath(QStringLiteral("kiv.mdb")));
        if (!db.open()) {
            std::fprintf(stderr, "kivbench: cannot open the bare database\n");
            std::exit(4);
        }
        QSqlQuery query(db);
        query.setForwardOnly(true);
        query.exec(QStringLiteral("select * from kiv_master"));
        const QSqlRecord record = query.record();
        const int c[] = {
            record.indexOf(QStringLiteral("t_id")), record.indexOf(QStringLiteral("t_desc")),
            record.indexOf(QStringLiteral("t_grade")), record.indexOf(QStringLiteral("t_alarm"))};
        while (query.next())
            rows.push_back({query.value(c[0]).toString(), query.value(c[1]).toString(),
                            query.value(c[2]).toString(), query.value(c[3]).toString()});
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

// The baseline list: a bare QTreeWidget with the same columns and the same strings.
QTreeWidget* bareList(const std::vector<Row>& rows)
{
    auto* tree = new QTreeWidget;
    tree->resize(729, 393);
    tree->setRootIsDecorated(false);
    tree->setUniformRowHeights(true);
    tree->setHeaderLabels({QStringLiteral("Job ID"), QStringLiteral("Task Detail"),
                           QStringLiteral("Grade"), QStringLiteral("Bell")});
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    for (const Row& r : rows)
        items << new QTreeWidgetItem(QStringList{r[0], r[1], r[2], r[3]});
    tree->addTopLevelItems(items);
    return tree;
}

// The bare read and fill of a folder's rows, shown and drawn, in seconds. With the window's
// column widths (for comparison only) it shows the horizontal scroll bar the window's list
// does: the columns are a pixel wider than its viewport.
double timedBareFill(const QString& folder, bool windowColumnWidths = false)
{
    const double t0 = wallSeconds();
    std::unique_ptr<QTreeWidget> tree(bareList(bareRows(folder)));
    if (windowColumnWidths)
        kiv::setTaskColumnWidths(tree.get());
    tree->show();
    settle();
    const double t1 = wallSeconds();
    tree.reset();
    settle();
    return t1 - t0;
}

std::vector<QString> rowTexts(QTreeWidget* list)
{
    std::vector<QString> texts;
    texts.reserve(static_cast<std::size_t>(list->topLevelItemCount()) * 4);
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        for (int c = 0; c < 4; ++c)
            texts.push_back(list->topLevelItem(i)->text(c));
    return texts;
}

kiv::KivWindow* mainWindow(kiv::App& app)
{
    return app.form(u"kiv")->isLoaded() ? app.form(u"kiv")->get<kiv::KivWindow>() : nullptr;
}

int listRows(kiv::App& app)
{
    kiv::KivWindow* w = mainWindow(app);
    return w ? w->ListView1->topLevelItemCount() : -1;
}

// Counts the paint events a window receives, to show the figure includes drawing it.
class PaintCounter : public QObject
{
public:
    using QObject::QObject;
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Runs the event loop until it has been idle for a few turns, then records the process's CPU
// time and memory: the "start to idle" figure.
int runUntilIdle(QWidget* window)
{
    PaintCounter counter;
    if (window)
        window->installEventFilter(&counter);
    double cpu = 0;
    Memory mem;
    int ticks = 0;
    std::function<void()> tick = [&] {
        if (++ticks < 3) {
            QTimer::singleShot(0, tick);
            return;
        }
        cpu = cpuSeconds();
        mem = memory();
        QCoreApplication::exit(0);
    };
    QTimer::singleShot(0, tick);
    const int status = QApplication::exec();
    put("cpu_s", cpu);
    put("peak_mb", mem.peakMb);
    put("rss_mb", mem.residentMb);
    put("painted", counter.paints > 0 ? 1 : 0);
    return status;
}

// The program's own start: as main() does it, up to the idle event loop.
int probeStartApp(int argc, char** argv, const QString& folder)
{
    QApplication application(argc, argv);
    setUpApplication();
    kiv::limitPaintThreads();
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
    QApplication application(argc, argv);
    setUpApplication();
    kiv::limitPaintThreads();
    std::unique_ptr<QTreeWidget> tree(
        bareList(folder == QLatin1String("-") ? std::vector<Row>{} : bareRows(folder)));
    tree->show();
    put("rows", tree->topLevelItemCount());
    return runUntilIdle(tree.get());
}

// Loads of the main window against the bare read and fill, interleaved; then the sort clicks.
int probeLoad(int argc, char** argv, const QString& folder, int runs, int sortRuns)
{
    // Set up as main() does, as the start probe is; the bare list in the same process
    // shares the limit (measured: its figure does not move with it).
    WarmProgram program(argc, argv, folder);
    kiv::App& app = program.app;
    QuietMessages& messages = program.messages;

    std::vector<double> loads, bares, wideBares;
    for (int r = -1; r < runs; ++r) {
        double t0 = wallSeconds();
        app.Main();
        settle();
        double t1 = wallSeconds();
        if (r == -1)
            put("rows", listRows(app));
        else
            loads.push_back(t1 - t0);
        app.form(u"kiv")->unload();
        settle();

        const double bare = timedBareFill(folder);
        const double wideBare = timedBareFill(folder, true);
        if (r >= 0) {
            bares.push_back(bare);
            wideBares.push_back(wideBare);
        }
    }
    put("load_ms", median(loads) * 1e3);
    put("bare_load_ms", median(bares) * 1e3);
    put("bare_wide_load_ms", median(wideBares) * 1e3);

    if (sortRuns > 0) {
        std::vector<double> clicks[4][2], bareClicks[4][2];
        int mismatches = 0;
        int sortedRows = 0;
        // Every run starts from a fresh load, as the user's first clicks do.
        for (int r = 0; r < sortRuns; ++r) {
            app.Main();
            settle();
            kiv::KivWindow* w = mainWindow(app);
            std::unique_ptr<QTreeWidget> tree(bareList(bareRows(folder)));
            tree->show();
            settle();
            for (int column = 0; column < 4; ++column) {
                for (int back = 0; back < 2; ++back) {
                    double t0 = wallSeconds();
                    emit w->ListView1->header()->sectionClicked(column);
                    settle();
                    clicks[column][back].push_back(wallSeconds() - t0);

                    t0 = wallSeconds();
                    tree->sortItems(column, back ? Qt::DescendingOrder : Qt::AscendingOrder);
                    settle();
                    bareClicks[column][back].push_back(wallSeconds() - t0);
                    // The list must come out in the order Qt's own sort gives the same rows.
                    if (r == 0 && rowTexts(w->ListView1) != rowTexts(tree.get()))
                        ++mismatches;
                }
            }
            sortedRows = w->ListView1->topLevelItemCount();
            tree.reset();
            app.form(u"kiv")->unload();
            settle();
        }
        for (int column = 0; column < 4; ++column) {
            for (int back = 0; back < 2; ++back) {
                const QString key = QStringLiteral("sort_%1_%2").arg(column).arg(back);
                put(key + QStringLiteral("_ms"), median(clicks[column][back]) * 1e3);
                put(QStringLiteral("bare_") + key + QStringLiteral("_ms"),
                    median(bareClicks[column][back]) * 1e3);
            }
        }
        put("sorted_rows", sortedRows);
        put("sort_mismatches", mismatches);
    }
    put("messages", messages.count());
    return 0;
}

// Back to the list after a task window closes: "Create Task", then the timed "Close", which
// loads the main window whole; against the bare read and fill of the same rows, interleaved.
int probeReturn(int argc, char** argv, const QString& folder, int runs)
{
    WarmProgram program(argc, argv, folder);
    kiv::App& app = program.app;
    QuietMessages& messages = program.messages;
    app.Main();
    settle();
    std::vector<double> returns, bares;
    int rows = -1;
    for (int r = -1; r < runs; ++r) {
        kiv::KivWindow* w = mainWindow(app);
        if (!w)
            return 6;
        w->Command2_Click();
        settle();
        QWidget* window = app.form(u"newtask")->widget();
        QPushButton* close =
            window ? window->findChild<QPushButton*>(QStringLiteral("Command2")) : nullptr;
        if (!close)
            return 6;
        double t0 = wallSeconds();
        close->click();
        settle();
        double t1 = wallSeconds();
        rows = listRows(app);
        if (r >= 0)
            returns.push_back(t1 - t0);

        const double bare = timedBareFill(folder);
        if (r >= 0)
            bares.push_back(bare);
    }
    put("rows", rows);
    put("return_ms", median(returns) * 1e3);
    put("bare_fill_ms", median(bares) * 1e3);
    put("messages", messages.count());
    return 0;
}

// The bare list as a program of its own for the measurement from outside: it shows the
// rows and waits to be ended.
// With a tray icon ("show-bare-tray"), the list has a QSystemTrayIcon shown beside it: what
// a bare program that lives in the notification area asks of Qt at its start.
int probeShowBare(int argc, char** argv, const QString& folder, bool trayIcon)
{
    QApplication application(argc, argv);
    setUpApplication();
    kiv::limitPaintThreads();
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

int countRows(const QString& dbPath, const QString& sql)
{
    auto db = kiv::store::Connection::Open(dbPath);
    return kiv::store::boundText(db->Execute(sql), QStringLiteral("n")).toInt();
}

// The load with today's pending alarms (most of them past) against the same rows with none
// pending; each run starts from a fresh copy of the database because the scan writes.
int probeAlarms(int argc, char** argv, const QString& pending, const QString& done, int runs)
{
    QApplication application(argc, argv);
    setUpApplication();
    kiv::limitPaintThreads();
    kiv::test::FakeClock clock;
    clock.set(QDateTime(QDate::currentDate(), QTime(20, 0, 0)));
    QuietMessages messages;
    kiv::test::FakeSound sound;
    const QString work =
        QDir(QDir::tempPath())
            .filePath(QStringLiteral("kivbench-alarms-%1").arg(QCoreApplication::applicationPid()));
    QDir().mkpath(work);
    QFile::copy(QDir(pending).filePath(QStringLiteral("bell.txt")),
                QDir(work).filePath(QStringLiteral("bell.txt")));
    const QString workDb = QDir(work).filePath(QStringLiteral("kiv.mdb"));

    double cpu = 0;
    auto loadOnce = [&](const QString& source, double& seconds, quint64& statements,
                        QString& loadedTime) {
        QFile::remove(workDb);
        QFile::copy(QDir(source).filePath(QStringLiteral("kiv.mdb")), workDb);
        auto app = std::make_unique<kiv::App>(work, services(clock, messages, sound));
        const quint64 s0 = kiv::store::totalStatementCount();
        const double t0 = wallSeconds();
        const double c0 = cpuSeconds();
        app->Main();
        settle();
        seconds = wallSeconds() - t0;
        cpu = cpuSeconds() - c0;
        statements = kiv::store::totalStatementCount() - s0;
        loadedTime = mainWindow(*app)->Label3->text();
        app.reset();
        settle();
    };

    std::vector<double> withAlarms, without, withAlarmsCpu;
    quint64 statements = 0, bareStatements = 0;
    QString loaded, bareLoaded;
    for (int r = -1; r < runs; ++r) {
        double s = 0;
        loadOnce(pending, s, statements, loaded);
        if (r >= 0) {
            withAlarms.push_back(s);
            withAlarmsCpu.push_back(cpu);
        }
        loadOnce(done, s, bareStatements, bareLoaded);
        if (r >= 0)
            without.push_back(s);
    }
    // What the last scan left behind.
    double last = 0;
    loadOnce(pending, last, statements, loaded);
    put("marked", countRows(workDb, QStringLiteral("select count(*) as n from kiv_master"
                                                   " where t_snooze = '1'")));
    put("pending", countRows(workDb, QStringLiteral("select count(*) as n from kiv_master"
                                                    " where t_snooze = '0'")));
    QFile::remove(workDb);
    QDir(work).removeRecursively();
    put("alarm_load_ms", median(withAlarms) * 1e3);
    put("none_load_ms", median(without) * 1e3);
    put("alarm_load_cpu_ms", median(withAlarmsCpu) * 1e3);
    put("statements", static_cast<double>(statements));
    put("none_statements", static_cast<double>(bareStatements));
    put("loaded_is_2000", loaded == QLatin1String("20:00") ? 1 : 0);
    put("messages", messages.count());
    return 0;
}

// One poll at a time, with the real clock, against formatting and comparing the clock text.
int probePoll(int argc, char** argv, const QString& folder, int polls)
{
    WarmProgram program(argc, argv, folder);
    kiv::App& app = program.app;
    QuietMessages& messages = program.messages;
    app.Main();
    settle();
    kiv::KivWindow* w = mainWindow(app);
    w->Timer1->stop();
    w->Timer2->stop();
    put("alarm_loaded", w->Label3->text().isEmpty() ? 0 : 1);

    std::vector<double> poll, bare;
    poll.reserve(static_cast<std::size_t>(polls));
    bare.reserve(static_cast<std::size_t>(polls));
    volatile bool sink = false;
    const quint64 s0 = kiv::store::totalStatementCount();
    for (int i = 0; i < polls; ++i) {
        double t0 = wallSeconds();
        w->Timer1_Timer();
        poll.push_back(wallSeconds() - t0);

        t0 = wallSeconds();
        const QString text = program.clock.now().time().toString(QStringLiteral("hh:mm"));
        sink = text == w->Label3->text();
        bare.push_back(wallSeconds() - t0);
    }
    const quint64 statements = kiv::store::totalStatementCount() - s0;
    (void)sink;
    put("poll_us", median(poll) * 1e6);
    put("bare_poll_us", median(bare) * 1e6);
    put("statements", static_cast<double>(statements));
    put("rings", static_cast<double>(program.sound.calls.size()));
    put("messages", messages.count());
    return 0;
}

// Memory before and after the first ring, the program started as main() starts it (its real
// sound player): the list fixture's alarm at 23:59 today, loaded a second before and rung by
// the poll of its minute.
int probeRing(int argc, char** argv, const QString& folder)
{
    QApplication application(argc, argv);
    setUpApplication();
    kiv::limitPaintThreads();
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
    put("bell_shown", app.form(u"bell")->isLoaded() ? 1 : 0);
    put("ring_ms", (t1 - t0) * 1e3);
    put("rss_before_mb", before.residentMb);
    put("peak_before_mb", before.peakMb);
    put("rss_after_mb", after.residentMb);
    put("peak_after_mb", after.peakMb);
    put("messages", messages.count());
    return 0;
}

QPushButton* button(QWidget* window, const char* name);

// A line of /proc/self/status ("VmRSS", "Threads"), its number.
qint64 ownStatus(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

void writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path + QStringLiteral(".new"));
    if (f.open(QIODevice::WriteOnly))
        f.write(text);
    f.close();
    QFile::remove(path);
    f.rename(path);
}

// After a ring, for the measurement from outside: the program as main() makes it (the system
// clock, its own wake, its sound player) with an alarm written for the next minute at least
// 15 s away. A second after its load it writes its resident memory and threads to
// DIR/before-ring (the bell is made ready 5 s before the minute); 4 s after the alarm window
// shows, the alarm is snoozed and DIR/snoozed written (with what the sound player told). Then
// it waits to be ended, as the program would.
int probeAfterRing(int argc, char** argv, const QString& folder)
{
    QApplication application(argc, argv);
    setUpApplication();
    kiv::limitPaintThreads();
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
        if (!ringing.isValid() && app.form(u"bell")->isLoaded())
            ringing.start();
        if (ringing.isValid() && ringing.elapsed() > 4000) {
            watch.stop();
            // The user's press: the snooze, and the window closes.
            if (QPushButton* snooze = button(app.form(u"bell")->widget(), "Command1"))
                snooze->click();
            writeFile(QDir(folder).filePath(QStringLiteral("snoozed")),
                      told.join(QLatin1Char('\n')).toUtf8());
        }
    });
    watch.start();
    return QApplication::exec();
}

QPushButton* button(QWidget* window, const char* name)
{
    return window ? window->findChild<QPushButton*>(QString::fromLatin1(name)) : nullptr;
}

// Opening and closing a window from the main window, many times: time and memory.
int probeCycles(int argc, char** argv, const QString& folder, const QString& which, int count)
{
    WarmProgram program(argc, argv, folder);
    kiv::App& app = program.app;
    QuietMessages& messages = program.messages;
    app.Main();
    settle();

    const bool editor = which == QLatin1String("editor");
    kiv::Form& form = *app.form(editor ? u"kiv1" : u"newtask");
    // Close: "Command1" in the editor, "Command2" in the new task window.
    const char* closeName = editor ? "Command1" : "Command2";
    bool broken = false;
    auto cycle = [&] {
        kiv::KivWindow* w = mainWindow(app);
        if (!w) {
            broken = true;
            return;
        }
        if (editor) {
            w->ListView1->setCurrentItem(w->ListView1->topLevelItem(0));
            w->Command1_Click();
        } else {
            w->Command2_Click();
        }
        settle();
        QPushButton* close = button(form.widget(), closeName);
        if (!close) {
            broken = true;
            return;
        }
        close->click();
        settle();
        if (form.isLoaded() || !app.form(u"kiv")->isLoaded())
            broken = true;
    };

    for (int i = 0; i < 20 && !broken; ++i)
        cycle();
    trimHeap();
    const Memory before = memory();
    const double heapBefore = heapInUseMb();
    const auto widgetsBefore = QApplication::allWidgets().size();
    const double t0 = wallSeconds();
    for (int i = 0; i < count && !broken; ++i)
        cycle();
    const double seconds = wallSeconds() - t0;
    trimHeap();
    const Memory after = memory();
    put("built", broken ? 0 : 1);
    put("cycle_ms", seconds / count * 1e3);
    put("rss_before_mb", before.residentMb);
    put("rss_after_mb", after.residentMb);
    put("heap_before_mb", heapBefore);
    put("heap_after_mb", heapInUseMb());
    put("widgets_before", static_cast<double>(widgetsBefore));
    put("widgets_after", static_cast<double>(QApplication::allWidgets().size()));
    put("messages", messages.count());
    return 0;
}

} // namespace

int runProbe(int argc, char** argv)
{
    standardHandler = qInstallMessageHandler(quietPlatform);
    const auto arg = [&](int i) { return i < argc ? QString::fromLocal8Bit(argv[i]) : QString(); };
    const QString name = arg(2);
    // Qt gets only the program name, so the probe's own arguments stay out of its way.
    int qtArgc = 1;
    if (name == QLatin1String("start-app"))
        return probeStartApp(qtArgc, argv, arg(3));
    if (name == QLatin1String("start-bare"))
        return probeStartBare(qtArgc, argv, arg(3));
    if (name == QLatin1String("load"))
        return probeLoad(qtArgc, argv, arg(3), arg(4).toInt(), arg(5).toInt());
    if (name == QLatin1String("alarms"))
        return probeAlarms(qtArgc, argv, arg(3), arg(4), arg(5).toInt());
    if (name == QLatin1String("poll"))
        return probePoll(qtArgc, argv, arg(3), arg(4).toInt());
    if (name == QLatin1String("return"))
        return probeReturn(qtArgc, argv, arg(3), arg(4).toInt());
    if (name == QLatin1String("show-bare") || name == QLatin1String("show-bare-tray"))
        return probeShowBare(qtArgc, argv, arg(3), name == QLatin1String("show-bare-tray"));
    if (name == QLatin1String("ring"))
        return probeRing(qtArgc, argv, arg(3));
    if (name == QLatin1String("after-ring"))
        return probeAfterRing(qtArgc, argv, arg(3));
    if (name == QLatin1String("cycles"))
        return probeCycles(qtArgc, argv, arg(3), arg(4), arg(5).toInt());
    if (name == QLatin1String("make-folder")) {
        // For profiling one probe by hand:
        // kivbench --probe make-folder DIR list|pending|done|history N
        QCoreApplication application(qtArgc, argv);
        const QString kind = arg(4);
        makeProgramFolder(arg(3),
                          kind == QLatin1String("pending")   ? Rows::PendingToday
                          : kind == QLatin1String("done")    ? Rows::DoneToday
                          : kind == QLatin1String("history") ? Rows::History
                                                             : Rows::List,
                          arg(5).toInt(), QDate::currentDate());
        return 0;
    }
    std::fprintf(stderr, "kivbench: unknown probe %s\n", argv[2]);
    return 2;
}

} // namespace kivbench
