// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "runner.h"

#include "plan.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace kivbench
{

namespace
{

int probesWithMessages = 0;

// Runs one probe in a child process on the offscreen platform; locale, when given, replaces
// the collation the list sorts with.
Results probe(const QStringList& args, const QString& locale = {})
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (!locale.isEmpty())
        env.insert(QStringLiteral("LC_ALL"), locale);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                QStringList{QStringLiteral("--probe")} + args);
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0) {
        throw std::runtime_error("probe failed: " + args.join(QLatin1Char(' ')).toStdString());
    }
    Results results;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const auto eq = line.indexOf('=');
        if (eq > 0)
            results.insert(QString::fromUtf8(line.left(eq)), line.mid(eq + 1).toDouble());
    }
    if (results.value(QStringLiteral("messages")) > 0) {
        std::fprintf(stderr, "kivbench: probe %s showed a message box\n",
                     args.join(QLatin1Char(' ')).toLocal8Bit().constData());
        ++probesWithMessages;
    }
    return results;
}

// Runs two probes by turns, so that a slow moment of the machine falls on both alike.
Runs probePairs(const QStringList& a, const QStringList& b, int runs)
{
    Runs out;
    for (int i = 0; i < runs; ++i) {
        out.first.push_back(probe(a));
        out.second.push_back(probe(b));
    }
    return out;
}

// The starts in a fresh process, at every size and with the history.
void measureStarts(const Plan& plan, const Folders& folders, Measured& m)
{
    // Each start of the program is followed by a start of the bare list, so that a slow
    // moment of the machine falls on both alike.
    for (int n : plan.sizes) {
        progress(QStringLiteral("start and memory, %1 tasks").arg(n));
        const QString f = folders.list(n);
        // At 0 tasks too the bare program opens the file and reads its (empty) table.
        m.start[n] = probePairs({QStringLiteral("start-app"), f}, {QStringLiteral("start-bare"), f},
                                plan.startRuns(n));
    }
    progress(QStringLiteral("start and memory, 100,000 tasks with history"));
    // The history's pending alarms are told at the first start and stay pending, so every
    // start of the program gets a fresh copy of the folder.
    for (int r = 0; r < plan.historyStartRuns; ++r) {
        const QString copy = folders.path(QStringLiteral("history-start-%1").arg(r));
        QDir().mkpath(copy);
        copyProgramFiles(folders.history(), copy);
        m.historyStart.first.push_back(probe({QStringLiteral("start-app"), copy}));
        m.historyStart.second.push_back(probe({QStringLiteral("start-bare"), folders.history()}));
        QDir(copy).removeRecursively();
    }
}

// The figures of a warm process: loads and sorts, the alarm scan, back to the list, the poll.
void measureWarm(const Plan& plan, const Folders& folders, Measured& m)
{
    for (int n : plan.sizes) {
        progress(QStringLiteral("loads, %1 tasks").arg(n));
        m.load[n] = probe({QStringLiteral("load"), folders.list(n),
                           QString::number(plan.loadRuns(n)), QString::number(plan.sortRuns(n))});
    }
    progress(QStringLiteral("sorting with en_US collation"));
    m.sortCollated = probe({QStringLiteral("load"), folders.list(100000), QStringLiteral("0"),
                            QString::number(plan.collatedSortRuns)},
                           QString::fromLatin1(plan.collation));
    progress(QStringLiteral("alarm scan"));
    m.alarms = probe({QStringLiteral("alarms"), folders.pending(), folders.done(),
                      QString::number(plan.alarmRuns)});
    progress(QStringLiteral("back to the list after a task window, 100,000 tasks"));
    m.backToList =
        probe({QStringLiteral("return"), folders.list(100000), QString::number(plan.returnRuns)});
    progress(QStringLiteral("poll"));
    m.poll = probe({QStringLiteral("poll"), folders.list(1000), QString::number(plan.polls)});
}

// From outside: the real kiv binary and the bare program ("show-bare" of the same rows) on
// an X server of the benchmark's own, each start in a fresh program folder.
class OutsideRunner
{
public:
    OutsideRunner(const Plan& plan, const Folders& folders)
        : plan_(plan), folders_(folders),
          kivBinary_(QDir(QCoreApplication::applicationDirPath())
                         .filePath(QStringLiteral("../program/kiv"))),
          perf_(QStandardPaths::findExecutable(QStringLiteral("perf")))
    {
        if (QFile::exists(kivBinary_))
            x_.emplace();
    }
    bool available() const { return x_ && !x_->display().isEmpty(); }
    bool counts() const { return available() && !perf_.isEmpty(); }
    void starts(Measured& m);
    void idle(Measured& m);
    void afterRing(Measured& m);

private:
    // A fresh program folder with a copy of source's files, and of the kiv binary.
    QString freshRun(const QString& source);
    static QStringList bareArgs(const QString& source, bool trayIcon = false)
    {
        return QStringList{
            QStringLiteral("--probe"),
            trayIcon ? QStringLiteral("show-bare-tray") : QStringLiteral("show-bare"), source};
    }

    const Plan& plan_;
    const Folders& folders_;
    const QString kivBinary_;
    const QString bareProgram_ = QCoreApplication::applicationFilePath();
    const QString perf_;
    std::optional<XServer> x_;
    int serial_ = 0;
};

QString OutsideRunner::freshRun(const QString& source)
{
    const QString run = folders_.path(QStringLiteral("outside-%1").arg(++serial_));
    QDir().mkpath(run);
    copyProgramFiles(source, run);
    QFile::copy(kivBinary_, QDir(run).filePath(QStringLiteral("kiv")));
    // Its sound player beside it, where the program looks for it.
    QFile::copy(QDir(kivBinary_).filePath(QStringLiteral("../kivplay")),
                QDir(run).filePath(QStringLiteral("kivplay")));
    return run;
}

void OutsideRunner::starts(Measured& m)
{
    for (int n : plan_.outsideKeys()) {
        progress(n == kHistory
                     ? QStringLiteral("from outside under Xvfb, 100,000 tasks with history")
                     : QStringLiteral("from outside under Xvfb, %1 tasks").arg(n));
        const QString source = folders_.source(n);
        // A start that is not counted first (the page cache, the X server's first
        // client), then the runs.
        OutsideRuns& o = m.out[n];
        const bool tray =
            std::find(plan_.traySizes.begin(), plan_.traySizes.end(), n) != plan_.traySizes.end();
        for (int r = -1; r < plan_.outsideRuns(n); ++r) {
            const QString run = freshRun(source);
            const Outside a =
                runOutside(QDir(run).filePath(QStringLiteral("kiv")), {}, x_->display(), run);
            const Outside b = runOutside(bareProgram_, bareArgs(source), x_->display(), run);
            // The bare list with a tray icon in the same turn, in the same environment.
            const Outside c =
                tray ? runOutside(bareProgram_, bareArgs(source, true), x_->display(), run)
                     : Outside{};
            QDir(run).removeRecursively();
            if (r < 0)
                continue;
            o.cpu.push_back(a.cpuS);
            o.peak.push_back(a.peakMb);
            o.bareCpu.push_back(b.cpuS);
            o.barePeak.push_back(b.peakMb);
            if (tray)
                o.trayPeak.push_back(c.peakMb);
        }
    }
}

// The program and the bare list at the idle sizes, all at once (an idle process does not
// disturb another's count), from idle for perf's while.
void OutsideRunner::idle(Measured& m)
{
    const int seconds = plan_.idleSeconds;
    progress(QStringLiteral("idle for %1 s under Xvfb").arg(seconds));
    struct Started {
        int n;
        pid_t kiv, bare;
        QString run;
    };
    std::vector<Started> started;
    for (int n : plan_.idleSizes) {
        const QString source = folders_.list(n);
        const QString run = freshRun(source);
        started.push_back(
            {n, spawnOnDisplay(QDir(run).filePath(QStringLiteral("kiv")), {}, x_->display(), run),
             spawnOnDisplay(bareProgram_, bareArgs(source), x_->display(), run), run});
    }
    for (const Started& p : started) {
        waitUntilIdle(p.kiv);
        waitUntilIdle(p.bare);
    }
    std::vector<std::unique_ptr<QProcess>> perfs;
    for (const Started& p : started) {
        perfs.push_back(startPerf(perf_, p.kiv, seconds, p.run + QStringLiteral(".kiv")));
        perfs.push_back(startPerf(perf_, p.bare, seconds, p.run + QStringLiteral(".bare")));
    }
    for (auto& process : perfs)
        process->waitForFinished(seconds * 1000 + 30000);
    for (const Started& p : started) {
        m.idle[p.n] = {readPerf(p.run + QStringLiteral(".kiv")),
                       readPerf(p.run + QStringLiteral(".bare"))};
        endProcess(p.kiv, QStringLiteral("kiv"));
        endProcess(p.bare, QStringLiteral("the bare list"));
        QDir(p.run).removeRecursively();
    }
}

// The program (1,000 tasks, an alarm of the next minute, its own wake and sound player)
// beside the bare list, from a while after the snooze.
void OutsideRunner::afterRing(Measured& m)
{
    progress(QStringLiteral("a ring, its snooze, 30 s, then idle"));
    const QString source = folders_.list(1000);
    m.afterRing = measureAfterRing(source, freshRun(source), x_->display(), perf_,
                                   plan_.idleSeconds, plan_.afterRingSettleSeconds);
}

// The first ring, and opening and closing the task windows.
void measureWindows(const Plan& plan, const Folders& folders, Measured& m)
{
    progress(QStringLiteral("memory before and after the first ring"));
    m.ring = probe({QStringLiteral("ring"), folders.list(1000)});
    progress(QStringLiteral("open and close the new task window"));
    m.newtask = probe({QStringLiteral("cycles"), folders.list(1000), QStringLiteral("newtask"),
                       QString::number(plan.cycles)});
    progress(QStringLiteral("open and close the editor"));
    m.editor = probe({QStringLiteral("cycles"), folders.list(1000), QStringLiteral("editor"),
                      QString::number(plan.cycles)});
}

} // namespace

// The value of key in each run.
std::vector<double> values(const std::vector<Results>& runs, const char* key)
{
    std::vector<double> out;
    for (const Results& r : runs)
        out.push_back(r.value(QString::fromLatin1(key)));
    return out;
}

double at(const Results& results, const char* key)
{
    return results.value(QString::fromLatin1(key));
}

void progress(const QString& what)
{
    std::fprintf(stderr, "kivbench: %s\n", what.toLocal8Bit().constData());
    std::fflush(stderr);
}

Measured measure(const Plan& plan, const Folders& folders)
{
    Measured m;
    measureStarts(plan, folders, m);
    measureWarm(plan, folders, m);
    {
        // The X server ends before the windows' figures, which run on the offscreen platform.
        OutsideRunner outside(plan, folders);
        m.outside = outside.available();
        if (outside.available())
            outside.starts(m);
        if (outside.counts()) {
            outside.idle(m);
            outside.afterRing(m);
        }
    }
    measureWindows(plan, folders, m);
    m.probesWithMessages = probesWithMessages;
    return m;
}

Measured measureOutsideStarts(const Plan& plan, const Folders& folders)
{
    Measured m;
    OutsideRunner outside(plan, folders);
    m.outside = outside.available();
    if (outside.available())
        outside.starts(m);
    return m;
}

} // namespace kivbench
