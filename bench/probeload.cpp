// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "probes.h"

#include "measure.h"
#include "probekit.h"

#include "mainwindow/kiv.h"
#include "store/connection.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <memory>

// The probes of a warm program: the list's load and sort, the way back to it, the alarms' load,
// the poll, and windows opened and closed.
namespace kivbench
{

namespace
{

// The sort clicks on every column both ways, each from a fresh load as the user's first clicks
// are, against Qt's own sort of a bare list of the same rows.
void probeSorts(kiv::App& app, const QString& folder, int sortRuns)
{
    std::vector<double> clicks[4][2], bareClicks[4][2];
    int mismatches = 0;
    int sortedRows = 0;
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
        unloadMainWindow(app);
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

int countRows(const QString& dbPath, const QString& sql)
{
    auto db = kiv::store::Connection::Open(dbPath);
    return kiv::store::boundText(db->Execute(sql), QStringLiteral("n")).toInt();
}

} // namespace

// Loads of the main window against the bare read and fill, interleaved; then the sort clicks.
int probeLoad(int argc, char** argv, const QString& folder, int runs, int sortRuns)
{
    // Set up as main() does, as the start probe is; the bare list in the same process
    // shares the limit (measured: its figure does not move with it).
    WarmProgram program(argc, argv, folder);
    kiv::App& app = program.app;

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
        unloadMainWindow(app);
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

    if (sortRuns > 0)
        probeSorts(app, folder, sortRuns);
    return program.finish();
}

// Back to the list after a task window closes: "Create Task", then the timed "Close", which
// loads the main window whole; against the bare read and fill of the same rows, interleaved.
int probeReturn(int argc, char** argv, const QString& folder, int runs)
{
    WarmProgram program(argc, argv, folder);
    kiv::App& app = program.app;
    program.start();
    std::vector<double> returns, bares;
    int rows = -1;
    for (int r = -1; r < runs; ++r) {
        kiv::KivWindow* w = mainWindow(app);
        if (!w)
            return 6;
        w->Command2_Click();
        settle();
        QPushButton* close = kiv::test::child<QPushButton>(newTaskWindow(app), "Command2");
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
    return program.finish();
}

// The load with today's pending alarms (most of them past) against the same rows with none
// pending; each run starts from a fresh copy of the database because the scan writes.
int probeAlarms(int argc, char** argv, const QString& pending, const QString& done, int runs)
{
    ProbeApplication application(argc, argv);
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
    kiv::KivWindow* w = program.start();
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
    return program.finish();
}

// Opening and closing a window from the main window, many times: time and memory.
int probeCycles(int argc, char** argv, const QString& folder, const QString& which, int count)
{
    WarmProgram program(argc, argv, folder);
    kiv::App& app = program.app;
    program.start();

    const bool editor = which == QLatin1String("editor");
    QWidget* (*const window)(kiv::App&) = editor ? editorWindow : newTaskWindow;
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
        QPushButton* close = kiv::test::child<QPushButton>(window(app), closeName);
        if (!close) {
            broken = true;
            return;
        }
        close->click();
        settle();
        if (window(app) || !mainWindow(app))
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
    return program.finish();
}

} // namespace kivbench
