// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// kivbench: how fast the program is, against bare Qt doing the same work on the same data.
//
// The parent makes the program folders (not measured), runs every measurement as a child
// process of its own on the offscreen platform, and prints one table: each figure's median,
// its baseline from the same run on the same rows, the ratio, the target and whether it is met.
#include "fixture.h"
#include "measure.h"
#include "probes.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <spawn.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <vector>

namespace
{

using Results = QMap<QString, double>;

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

// The value of key in each run.
std::vector<double> values(const std::vector<Results>& runs, const char* key)
{
    std::vector<double> out;
    for (const Results& r : runs)
        out.push_back(r.value(QString::fromLatin1(key)));
    return out;
}

// Runs two probes by turns, so that a slow moment of the machine falls on both alike.
std::pair<std::vector<Results>, std::vector<Results>> probePairs(const QStringList& a,
                                                                 const QStringList& b, int runs)
{
    std::pair<std::vector<Results>, std::vector<Results>> out;
    for (int i = 0; i < runs; ++i) {
        out.first.push_back(probe(a));
        out.second.push_back(probe(b));
    }
    return out;
}

// The q-quantile of values (linear between neighbours).
double quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const double at = q * double(values.size() - 1);
    const auto low = static_cast<std::size_t>(at);
    const std::size_t high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (at - double(low));
}

// The ratios of runs taken in pairs: their median, and the worse (upper) quartile, which
// decides whether a ratio target is met: the targets sit inside the noise of one run.
struct Ratio {
    double median = 0;
    double worse = 0;
};

Ratio pairedRatio(const std::vector<double>& values, const std::vector<double>& baselines)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < values.size() && i < baselines.size(); ++i)
        if (baselines[i] > 0)
            ratios.push_back(values[i] / baselines[i]);
    return {quantile(ratios, 0.5), quantile(ratios, 0.75)};
}

// --- From outside: the real kiv binary on an X server, as a user starts it ------------------

struct Outside {
    double cpuS = 0;
    double peakMb = 0;
};

// utime + stime of a running process in clock ticks (coarse, but enough to see it idle).
long long cpuTicks(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = file.readAll();
    // Fields after the command's closing parenthesis: state is the first, utime the 12th.
    const QList<QByteArray> f = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return f.size() > 12 ? f[11].toLongLong() + f[12].toLongLong() : -1;
}

// Starts program with args on the X display, in workDir.
pid_t spawnOnDisplay(const QString& program, const QStringList& args, const QString& display,
                     const QString& workDir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM", "XDG_DATA_HOME"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    std::vector<QByteArray> envBytes, argBytes;
    for (const QString& entry : env.toStringList())
        envBytes.push_back(entry.toLocal8Bit());
    argBytes.push_back(program.toLocal8Bit());
    for (const QString& a : args)
        argBytes.push_back(a.toLocal8Bit());
    std::vector<char*> envp, argv;
    for (QByteArray& e : envBytes)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    for (QByteArray& a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const QString previous = QDir::currentPath();
    QDir::setCurrent(workDir);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data());
    QDir::setCurrent(previous);
    if (spawned != 0)
        throw std::runtime_error("cannot start " + program.toStdString());
    return pid;
}

// Waits until the process's CPU time has not moved for 600 ms (and 800 ms have passed).
void waitUntilIdle(pid_t pid)
{
    const double start = kivbench::wallSeconds();
    long long last = -1;
    double quietSince = start;
    for (;;) {
        QThread::msleep(50);
        const long long ticks = cpuTicks(pid);
        const double now = kivbench::wallSeconds();
        if (ticks < 0)
            break;
        if (ticks != last) {
            last = ticks;
            quietSince = now;
        } else if (now - quietSince >= 0.6 && now - start >= 0.8) {
            break;
        }
        if (now - start > 120)
            break;
    }
}

// A number of /proc/PID/status ("VmRSS" in kB, "Threads"); 0 when it is gone.
qint64 statusOf(pid_t pid, const char* key)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    const QByteArray prefix = QByteArray(key) + ':';
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith(prefix))
                return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

double peakMbOf(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// Ends a process started by spawnOnDisplay; its CPU time (all threads, ended ones too, the
// count perf stat reads as task-clock) in seconds. Throws when it had ended by itself.
double endProcess(pid_t pid, const QString& program)
{
    kill(pid, SIGKILL);
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (!WIFSIGNALED(status))
        throw std::runtime_error(program.toStdString() + " ended before it was measured");
    const auto sec = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return sec(usage.ru_utime) + sec(usage.ru_stime);
}

// Starts program with args on the X display, waits until it is idle, ends it and takes its
// CPU time and peak resident memory (VmHWM: wait4's figure would count the spawning
// parent's memory before exec).
Outside runOutside(const QString& program, const QStringList& args, const QString& display,
                   const QString& workDir)
{
    const pid_t pid = spawnOnDisplay(program, args, display, workDir);
    waitUntilIdle(pid);
    const double peakMb = peakMbOf(pid);
    return {endProcess(pid, program), peakMb};
}

// What a process did over a while: context switches (each wake-up from a sleep is one) and
// CPU time of all its threads, threads that end in between included, as perf stat counts
// them (task-clock).
struct Counters {
    long long switches = -1;
    double cpuMs = -1;
};

// perf stat attached to pid for the given seconds; started, not yet finished.
std::unique_ptr<QProcess> startPerf(const QString& perf, pid_t pid, int seconds,
                                    const QString& output)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(perf, {QStringLiteral("stat"), QStringLiteral("-x"), QStringLiteral(","),
                          QStringLiteral("-e"), QStringLiteral("context-switches,task-clock"),
                          QStringLiteral("-p"), QString::number(pid), QStringLiteral("-o"), output,
                          QStringLiteral("--"), QStringLiteral("sleep"), QString::number(seconds)});
    return process;
}

Counters readPerf(const QString& output)
{
    Counters c;
    QFile file(output);
    if (!file.open(QIODevice::ReadOnly))
        return c;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> f = line.split(',');
        if (f.size() < 3)
            continue;
        bool ok = false;
        // A process that never ran in the while has its counters "not counted".
        const double value = f[0] == "<not counted>" ? 0 : f[0].toDouble(&ok);
        if (!ok && f[0] != "<not counted>")
            continue;
        if (f[2].startsWith("context-switches"))
            c.switches = static_cast<long long>(value);
        else if (f[2].startsWith("task-clock"))
            c.cpuMs = value;
    }
    return c;
}

// An X server of our own for the measurement from outside; empty when Xvfb is missing.
class XServer
{
public:
    XServer()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return;
        for (int n = 140 + int(QCoreApplication::applicationPid() % 50); n < 260; ++n) {
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            server_.start(xvfb, {QStringLiteral(":%1").arg(n), QStringLiteral("-screen"),
                                 QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                                 QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            for (int i = 0; i < 100 && server_.state() != QProcess::NotRunning; ++i) {
                if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))) {
                    display_ = QStringLiteral(":%1").arg(n);
                    return;
                }
                QThread::msleep(50);
            }
            server_.kill();
            server_.waitForFinished();
        }
    }
    ~XServer()
    {
        if (server_.state() != QProcess::NotRunning) {
            server_.terminate();
            server_.waitForFinished(5000);
        }
    }
    const QString& display() const { return display_; }

private:
    QProcess server_;
    QString display_;
};

QString cpuModel()
{
    QFile file(QStringLiteral("/proc/cpuinfo"));
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.startsWith("model name")) {
                const auto colon = line.indexOf(':');
                return QString::fromUtf8(line.mid(colon + 1).trimmed());
            }
        }
    }
    return QStringLiteral("unknown CPU");
}

QString number(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QString ms(double value)
{
    return number(value, value < 10 ? 2 : value < 100 ? 1 : 0) + QStringLiteral(" ms");
}

QString mb(double value)
{
    return number(value, 1) + QStringLiteral(" MB");
}

QString ratio(double value, double base)
{
    return base > 0 ? number(value / base, 2) + QStringLiteral("×") : QStringLiteral("—");
}

// The median ratio of the runs, and in brackets the worse quartile that decides "met".
QString ratio(const Ratio& r)
{
    return number(r.median, 2) + QStringLiteral("× (") + number(r.worse, 2) + QStringLiteral("×)");
}

// The lowest and the highest of a set of CPU times, in seconds.
QString spread(const std::vector<double>& values)
{
    if (values.empty())
        return QStringLiteral("—");
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return number(*low, 3) + QStringLiteral("–") + number(*high, 3) + QStringLiteral(" s");
}

QString count(int n)
{
    return QLocale(QLocale::English).toString(n);
}

struct Line {
    QString figure, value, baseline, ratio, target, met;
};

class Table
{
public:
    void section(const QString& title) { lines_.push_back({title, {}, {}, {}, {}, {}}); }
    void add(Line line) { lines_.push_back(std::move(line)); }
    // A figure with a target: met is yes/no; without one it reads "—".
    static QString met(std::optional<bool> ok)
    {
        return ok ? (*ok ? QStringLiteral("yes") : QStringLiteral("NO")) : QStringLiteral("—");
    }
    int missed() const
    {
        int n = 0;
        for (const Line& l : lines_)
            n += l.met == QLatin1String("NO");
        return n;
    }
    void print() const
    {
        const Line head{QStringLiteral("figure"),   QStringLiteral("median"),
                        QStringLiteral("baseline"), QStringLiteral("ratio"),
                        QStringLiteral("target"),   QStringLiteral("met")};
        int w[6] = {};
        auto widen = [&](const Line& l) {
            const QString* f[] = {&l.figure, &l.value, &l.baseline, &l.ratio, &l.target, &l.met};
            for (int i = 0; i < 6; ++i)
                w[i] = std::max(w[i], static_cast<int>(f[i]->size()));
        };
        widen(head);
        for (const Line& l : lines_)
            if (!l.value.isEmpty())
                widen(l);
        auto row = [&](const Line& l) {
            QString out = l.figure.leftJustified(w[0]) + QStringLiteral("  ") +
                          l.value.rightJustified(w[1]) + QStringLiteral("  ") +
                          l.baseline.rightJustified(w[2]) + QStringLiteral("  ") +
                          l.ratio.rightJustified(w[3]) + QStringLiteral("  ") +
                          l.target.leftJustified(w[4]) + QStringLiteral("  ") + l.met;
            std::printf("%s\n", out.trimmed().toUtf8().constData());
        };
        row(head);
        for (const Line& l : lines_) {
            if (l.value.isEmpty())
                std::printf("%s\n", l.figure.toUtf8().constData());
            else
                row(l);
        }
    }

private:
    std::vector<Line> lines_;
};

void progress(const char* what)
{
    std::fprintf(stderr, "kivbench: %s\n", what);
    std::fflush(stderr);
}

// After a ring and its snooze, for the measurement from outside.
struct AfterRing {
    Counters kiv, bare;
    qint64 rssBeforeKb = 0, rssAfterKb = 0, threadsBefore = 0, threadsAfter = 0;
    QString told;
};

// A PulseAudio of the benchmark's own with a null sink, when Debian's pulseaudio is there: the
// processes started while it runs play to it.
class PrivatePulse
{
public:
    PrivatePulse()
    {
        const QString pulse = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (pulse.isEmpty() || !dir_.isValid())
            return;
        const QString socket = dir_.filePath(QStringLiteral("native"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir_.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
        server_.setProcessEnvironment(env);
        server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server_.setStandardOutputFile(QProcess::nullDevice());
        server_.start(
            pulse, {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                    QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disallow-exit"),
                    QStringLiteral("--log-level=error"), QStringLiteral("-L"),
                    QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket,
                    QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=kivbench"),
                    QStringLiteral("-L"), QStringLiteral("module-always-sink")});
        QElapsedTimer waited;
        waited.start();
        while (!QFile::exists(socket) && waited.elapsed() < 10000 &&
               server_.state() != QProcess::NotRunning)
            QThread::msleep(100);
        if (!QFile::exists(socket))
            return;
        had_ = qEnvironmentVariableIsSet("PULSE_SERVER");
        old_ = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", "unix:" + socket.toLocal8Bit());
        running_ = true;
    }
    ~PrivatePulse()
    {
        if (running_) {
            if (had_)
                qputenv("PULSE_SERVER", old_);
            else
                qunsetenv("PULSE_SERVER");
        }
        server_.kill();
        server_.waitForFinished(3000);
    }
    PrivatePulse(const PrivatePulse&) = delete;
    PrivatePulse& operator=(const PrivatePulse&) = delete;

private:
    QTemporaryDir dir_;
    QProcess server_;
    bool running_ = false;
    bool had_ = false;
    QByteArray old_;
};

// The program (the probe "after-ring" in the program folder RUN, a copy of SOURCE) and the bare
// list of SOURCE on DISPLAY: the alarm of the next minute rings and is snoozed, then after
// SETTLE seconds perf stat counts both for SECONDS. Nothing when no ring came.
std::optional<AfterRing> measureAfterRing(const QString& source, const QString& run,
                                          const QString& display, const QString& perf, int seconds,
                                          int settle)
{
    const QString self = QCoreApplication::applicationFilePath();
    const PrivatePulse pulse;
    const pid_t kivPid = spawnOnDisplay(
        self, {QStringLiteral("--probe"), QStringLiteral("after-ring"), run}, display, run);
    const pid_t barePid = spawnOnDisplay(
        self, {QStringLiteral("--probe"), QStringLiteral("show-bare"), source}, display, run);
    const auto readFile = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QString snoozed = QDir(run).filePath(QStringLiteral("snoozed"));
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(snoozed) && waited.elapsed() < 150'000)
        QThread::msleep(200);
    std::optional<AfterRing> out;
    if (QFile::exists(snoozed)) {
        AfterRing a;
        const QList<QByteArray> before =
            readFile(QDir(run).filePath(QStringLiteral("before-ring"))).split(' ');
        a.rssBeforeKb = before.value(0).toLongLong();
        a.threadsBefore = before.value(1).toLongLong();
        a.told = QString::fromUtf8(readFile(snoozed));
        QThread::sleep(settle);
        auto kivPerf = startPerf(perf, kivPid, seconds, run + QStringLiteral(".kiv"));
        auto barePerf = startPerf(perf, barePid, seconds, run + QStringLiteral(".bare"));
        kivPerf->waitForFinished(seconds * 1000 + 30000);
        barePerf->waitForFinished(seconds * 1000 + 30000);
        a.kiv = readPerf(run + QStringLiteral(".kiv"));
        a.bare = readPerf(run + QStringLiteral(".bare"));
        a.rssAfterKb = statusOf(kivPid, "VmRSS");
        a.threadsAfter = statusOf(kivPid, "Threads");
        out = a;
    }
    endProcess(kivPid, QStringLiteral("kiv after its ring"));
    endProcess(barePid, QStringLiteral("the bare list"));
    QDir(run).removeRecursively();
    return out;
}

void afterRingRows(Table& t, const std::optional<AfterRing>& afterRing, int idleSeconds)
{
    if (!afterRing) {
        t.section(QStringLiteral("After a ring: not measured (no perf, or no ring came)"));
    } else {
        const AfterRing& a = *afterRing;
        const double perMinute = 60.0 / idleSeconds;
        t.section(QStringLiteral("After a ring and its snooze (1,000 tasks on Xvfb, the "
                                 "program's own wake and sound player%1; perf stat for %2 s "
                                 "from 30 s after the snooze, beside the bare list)")
                      .arg(a.told.isEmpty() ? QString()
                                            : QStringLiteral(", the bell not heard: ") + a.told)
                      .arg(idleSeconds));
        const double wakeups = double(a.kiv.switches) * perMinute;
        const double bareWakeups = double(a.bare.switches) * perMinute;
        t.add({QStringLiteral("wake-ups a minute after the ring"), number(wakeups, 0),
               number(bareWakeups, 0), ratio(wakeups, bareWakeups), QStringLiteral("≤ 2"),
               Table::met(wakeups <= 2)});
        t.add({QStringLiteral("CPU a minute after the ring"), ms(a.kiv.cpuMs * perMinute),
               ms(a.bare.cpuMs * perMinute), ratio(a.kiv.cpuMs, a.bare.cpuMs), QStringLiteral("—"),
               Table::met({})});
        t.add({QStringLiteral("resident memory before the bell → after"),
               QStringLiteral("%1 → %2").arg(mb(a.rssBeforeKb / 1024.0), mb(a.rssAfterKb / 1024.0)),
               QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("growth ≤ 2 MB"),
               Table::met(a.rssAfterKb - a.rssBeforeKb <= 2048)});
        t.add({QStringLiteral("threads before the bell → after"),
               QStringLiteral("%1 → %2").arg(a.threadsBefore).arg(a.threadsAfter),
               QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("no growth"),
               Table::met(a.threadsAfter <= a.threadsBefore)});
    }
}

int bench(bool quick)
{
    const QDate today = QDate::currentDate();
    QTemporaryDir dir(QDir(QDir::tempPath()).filePath(QStringLiteral("kivbench-XXXXXX")));
    if (!dir.isValid())
        throw std::runtime_error("cannot make a temporary folder");
    const auto folder = [&](const QString& name) { return dir.filePath(name); };

    const int sizes[] = {0, 1000, 10000, 100000};
    progress("making the task databases");
    for (int n : sizes)
        kivbench::makeProgramFolder(folder(QStringLiteral("list-%1").arg(n)), kivbench::Rows::List,
                                    n, today);
    kivbench::makeProgramFolder(folder(QStringLiteral("pending")), kivbench::Rows::PendingToday,
                                10000, today);
    kivbench::makeProgramFolder(folder(QStringLiteral("done")), kivbench::Rows::DoneToday, 10000,
                                today);
    kivbench::makeProgramFolder(folder(QStringLiteral("history")), kivbench::Rows::History, 100000,
                                today);

    const int starts = quick ? 3 : 7;
    // Each start of the program is followed by a start of the bare list, so that a slow
    // moment of the machine falls on both alike.
    using Runs = std::pair<std::vector<Results>, std::vector<Results>>;
    QMap<int, Runs> start;
    QMap<int, Results> load;
    for (int n : sizes) {
        progress(QStringLiteral("start and memory, %1 tasks").arg(n).toLocal8Bit().constData());
        const QString f = folder(QStringLiteral("list-%1").arg(n));
        const int runs = n >= 100000 ? std::max(3, starts - 2) : starts;
        // At 0 tasks too the bare program opens the file and reads its (empty) table.
        start[n] =
            probePairs({QStringLiteral("start-app"), f}, {QStringLiteral("start-bare"), f}, runs);
    }
    progress("start and memory, 100,000 tasks with history");
    // The history's pending alarms are told at the first start and stay pending, so every
    // start of the program gets a fresh copy of the folder.
    Runs historyStart;
    for (int r = 0; r < std::max(3, starts - 2); ++r) {
        const QString copy = folder(QStringLiteral("history-start-%1").arg(r));
        QDir().mkpath(copy);
        for (const char* file : {"kiv.mdb", "bell.txt"})
            QFile::copy(QDir(folder(QStringLiteral("history"))).filePath(QString::fromLatin1(file)),
                        QDir(copy).filePath(QString::fromLatin1(file)));
        historyStart.first.push_back(probe({QStringLiteral("start-app"), copy}));
        historyStart.second.push_back(
            probe({QStringLiteral("start-bare"), folder(QStringLiteral("history"))}));
        QDir(copy).removeRecursively();
    }
    for (int n : sizes) {
        progress(QStringLiteral("loads, %1 tasks").arg(n).toLocal8Bit().constData());
        const int runs = quick ? 3 : n >= 100000 ? 5 : n >= 10000 ? 9 : 15;
        const int sorts = n >= 100000 ? (quick ? 1 : 5) : 0;
        load[n] = probe({QStringLiteral("load"), folder(QStringLiteral("list-%1").arg(n)),
                         QString::number(runs), QString::number(sorts)});
    }
    progress("sorting with en_US collation");
    const char* const collating = "en_US.UTF-8";
    const Results sortEnUs = probe({QStringLiteral("load"), folder(QStringLiteral("list-100000")),
                                    QStringLiteral("0"), QString::number(quick ? 1 : 5)},
                                   QString::fromLatin1(collating));
    progress("alarm scan");
    const Results alarms = probe({QStringLiteral("alarms"), folder(QStringLiteral("pending")),
                                  folder(QStringLiteral("done")), QString::number(quick ? 2 : 5)});
    progress("back to the list after a task window, 100,000 tasks");
    const Results backToList =
        probe({QStringLiteral("return"), folder(QStringLiteral("list-100000")),
               QString::number(quick ? 3 : 7)});
    progress("poll");
    const Results poll = probe({QStringLiteral("poll"), folder(QStringLiteral("list-1000")),
                                QString::number(quick ? 2000 : 20000)});
    // From outside: the real binary under Xvfb, a fresh program folder for every start.
    struct OutsideRuns {
        std::vector<double> cpu, peak, bareCpu, barePeak;
    };
    // Sizes by task count; the history under the key -1.
    QMap<int, OutsideRuns> out;
    const QString kivBinary =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../program/kiv"));
    std::optional<XServer> x;
    if (QFile::exists(kivBinary))
        x.emplace();
    const bool outside = x && !x->display().isEmpty();
    int serial = 0;
    // A fresh program folder with a copy of source's files, and of the kiv binary.
    const auto freshRun = [&](const QString& source) {
        const QString run = folder(QStringLiteral("outside-%1").arg(++serial));
        QDir().mkpath(run);
        for (const char* file : {"kiv.mdb", "bell.txt"})
            QFile::copy(QDir(source).filePath(QString::fromLatin1(file)),
                        QDir(run).filePath(QString::fromLatin1(file)));
        QFile::copy(kivBinary, QDir(run).filePath(QStringLiteral("kiv")));
        // Its sound player beside it, where the program looks for it.
        QFile::copy(QDir(kivBinary).filePath(QStringLiteral("../kivplay")),
                    QDir(run).filePath(QStringLiteral("kivplay")));
        return run;
    };
    const QString bareProgram = QCoreApplication::applicationFilePath();
    const auto bareArgs = [](const QString& source) {
        return QStringList{QStringLiteral("--probe"), QStringLiteral("show-bare"), source};
    };
    if (outside) {
        std::vector<int> keys(std::begin(sizes), std::end(sizes));
        keys.push_back(-1);
        for (int n : keys) {
            progress(n < 0 ? "from outside under Xvfb, 100,000 tasks with history"
                           : QStringLiteral("from outside under Xvfb, %1 tasks")
                                 .arg(n)
                                 .toLocal8Bit()
                                 .constData());
            const QString source = n < 0 ? folder(QStringLiteral("history"))
                                         : folder(QStringLiteral("list-%1").arg(n));
            // A start that is not counted first (the page cache, the X server's first
            // client), then more runs at the small sizes, where a few ms of noise move the ratio.
            const int runs = quick ? 2 : (n < 0 || n >= 100000) ? 5 : 9;
            OutsideRuns& o = out[n];
            for (int r = -1; r < runs; ++r) {
                const QString run = freshRun(source);
                const Outside a =
                    runOutside(QDir(run).filePath(QStringLiteral("kiv")), {}, x->display(), run);
                const Outside b = runOutside(bareProgram, bareArgs(source), x->display(), run);
                QDir(run).removeRecursively();
                if (r < 0)
                    continue;
                o.cpu.push_back(a.cpuS);
                o.peak.push_back(a.peakMb);
                o.bareCpu.push_back(b.cpuS);
                o.barePeak.push_back(b.peakMb);
            }
        }
    }
    // Idle: the program and the bare list at 0 and 1,000 tasks, all four at once (an idle
    // process does not disturb another's count), from idle for a minute.
    const int idleSeconds = quick ? 10 : 60;
    struct Idle {
        Counters kiv, bare;
    };
    QMap<int, Idle> idle;
    const QString perf = QStandardPaths::findExecutable(QStringLiteral("perf"));
    if (outside && !perf.isEmpty()) {
        progress(
            QStringLiteral("idle for %1 s under Xvfb").arg(idleSeconds).toLocal8Bit().constData());
        struct Started {
            int n;
            pid_t kiv, bare;
            QString run;
        };
        std::vector<Started> started;
        for (int n : {0, 1000}) {
            const QString source = folder(QStringLiteral("list-%1").arg(n));
            const QString run = freshRun(source);
            started.push_back(
                {n,
                 spawnOnDisplay(QDir(run).filePath(QStringLiteral("kiv")), {}, x->display(), run),
                 spawnOnDisplay(bareProgram, bareArgs(source), x->display(), run), run});
        }
        for (const Started& p : started) {
            waitUntilIdle(p.kiv);
            waitUntilIdle(p.bare);
        }
        std::vector<std::unique_ptr<QProcess>> perfs;
        for (const Started& p : started) {
            perfs.push_back(startPerf(perf, p.kiv, idleSeconds, p.run + QStringLiteral(".kiv")));
            perfs.push_back(startPerf(perf, p.bare, idleSeconds, p.run + QStringLiteral(".bare")));
        }
        for (auto& process : perfs)
            process->waitForFinished(idleSeconds * 1000 + 30000);
        for (const Started& p : started) {
            idle[p.n] = {readPerf(p.run + QStringLiteral(".kiv")),
                         readPerf(p.run + QStringLiteral(".bare"))};
            endProcess(p.kiv, QStringLiteral("kiv"));
            endProcess(p.bare, QStringLiteral("the bare list"));
            QDir(p.run).removeRecursively();
        }
    }
    // After a ring and its snooze: the program (1,000 tasks, an alarm of the next minute, its
    // own wake and sound player) beside the bare list, from 30 s after the snooze.
    std::optional<AfterRing> afterRing;
    if (outside && !perf.isEmpty()) {
        progress("a ring, its snooze, 30 s, then idle");
        const QString source = folder(QStringLiteral("list-1000"));
        afterRing = measureAfterRing(source, freshRun(source), x->display(), perf, idleSeconds,
                                     quick ? 10 : 30);
    }
    x.reset();

    const int cycles = quick ? 100 : 1000;
    progress("memory before and after the first ring");
    const Results ring = probe({QStringLiteral("ring"), folder(QStringLiteral("list-1000"))});
    progress("open and close the new task window");
    const Results newtask = probe({QStringLiteral("cycles"), folder(QStringLiteral("list-1000")),
                                   QStringLiteral("newtask"), QString::number(cycles)});
    progress("open and close the editor");
    const Results editor = probe({QStringLiteral("cycles"), folder(QStringLiteral("list-1000")),
                                  QStringLiteral("editor"), QString::number(cycles)});

    Table t;
    const auto v = [](const Results& r, const char* key) {
        return r.value(QString::fromLatin1(key));
    };

    const auto med = [](const std::vector<double>& values) { return kivbench::median(values); };
    const auto seconds = [](double value) -> QString {
        return number(value, 3) + QStringLiteral(" s");
    };
    // A figure of paired runs against a ratio target, met on the worse quartile.
    const auto pairedRow = [&](const QString& name, const std::vector<double>& values,
                               const std::vector<double>& bases, double target,
                               const std::function<QString(double)>& format) {
        const Ratio r = pairedRatio(values, bases);
        t.add({name, format(med(values)), format(med(bases)), ratio(r),
               QStringLiteral("≤ %1× bare").arg(target), Table::met(r.worse <= target)});
    };

    t.section(QStringLiteral("Start (a fresh process, up to the idle event loop; the damage "
                             "check counted; each start beside a bare one)"));
    for (int n : sizes)
        pairedRow(QStringLiteral("start to idle, %1 tasks, CPU").arg(count(n)),
                  values(start[n].first, "cpu_s"), values(start[n].second, "cpu_s"), 1.25, seconds);
    pairedRow(QStringLiteral("start to idle, 100,000 tasks with history, CPU"),
              values(historyStart.first, "cpu_s"), values(historyStart.second, "cpu_s"), 1.25,
              seconds);
    for (int n : sizes)
        pairedRow(QStringLiteral("peak memory, %1 tasks").arg(count(n)),
                  values(start[n].first, "peak_mb"), values(start[n].second, "peak_mb"), 1.2, mb);
    if (outside) {
        t.section(QStringLiteral("From outside: the kiv binary on Xvfb (xcb), a fresh program "
                                 "folder each start, until its CPU time stands still; baseline: "
                                 "a bare program showing the same rows, started by turns"));
        std::vector<int> keys(std::begin(sizes), std::end(sizes));
        keys.push_back(-1);
        const auto label = [](int n) {
            return n < 0 ? QStringLiteral("100,000 tasks with history")
                         : QStringLiteral("%1 tasks").arg(count(n));
        };
        for (int n : keys) {
            pairedRow(QStringLiteral("kiv start to idle, %1, CPU").arg(label(n)), out[n].cpu,
                      out[n].bareCpu, 1.25, seconds);
            t.add({QStringLiteral("  lowest to highest run, %1").arg(label(n)), spread(out[n].cpu),
                   spread(out[n].bareCpu), QStringLiteral("—"), QStringLiteral("—"),
                   QStringLiteral("—")});
        }
        for (int n : keys)
            pairedRow(QStringLiteral("kiv peak memory, %1").arg(label(n)), out[n].peak,
                      out[n].barePeak, 1.2, mb);
        if (idle.isEmpty()) {
            t.section(QStringLiteral("Idle: not measured (no perf)"));
        } else {
            t.section(QStringLiteral("Idle for %1 s on Xvfb, from the moment the start is idle "
                                     "(perf stat -e context-switches,task-clock -p, every thread)")
                          .arg(idleSeconds));
        }
        for (auto it = idle.begin(); it != idle.end(); ++it) {
            const Idle& d = it.value();
            const double perMinute = 60.0 / idleSeconds;
            const double wakeups = double(d.kiv.switches) * perMinute;
            const double bareWakeups = double(d.bare.switches) * perMinute;
            t.add({QStringLiteral("wake-ups a minute, %1 tasks").arg(count(it.key())),
                   number(wakeups, 0), number(bareWakeups, 0), ratio(wakeups, bareWakeups),
                   QStringLiteral("≤ 2"), Table::met(wakeups <= 2)});
            t.add({QStringLiteral("CPU a minute, %1 tasks").arg(count(it.key())),
                   ms(d.kiv.cpuMs * perMinute), ms(d.bare.cpuMs * perMinute),
                   ratio(d.kiv.cpuMs, d.bare.cpuMs), QStringLiteral("—"), Table::met({})});
        }
        afterRingRows(t, afterRing, idleSeconds);
    } else {
        t.section(QStringLiteral("From outside and idle: not measured (no Xvfb, or the kiv "
                                 "binary is not built)"));
    }

    t.section(QStringLiteral("Load of the main window (Main to a filled, drawn list)"));
    for (int n : sizes) {
        const double value = v(load[n], "load_ms"), base = v(load[n], "bare_load_ms");
        QString target = QStringLiteral("—");
        std::optional<bool> ok;
        // At 0 tasks the whole window built is about a millisecond: no target.
        if (n == 100000) {
            target = QStringLiteral("< 1 s and ≤ 1.5× bare");
            ok = value < 1000 && value <= 1.5 * base;
        }
        t.add({QStringLiteral("load, %1 tasks").arg(count(n)), ms(value), ms(base),
               ratio(value, base), target, Table::met(ok)});
    }
    {
        // Not a target: the bare list with the window's column widths draws its scroll bar too.
        const double value = v(load[0], "load_ms"), base = v(load[0], "bare_wide_load_ms");
        t.add({QStringLiteral("load, 0 tasks, against the bare list with the window's column "
                              "widths (and so its scroll bar)"),
               ms(value), ms(base), ratio(value, base), QStringLiteral("—"), QStringLiteral("—")});
    }

    {
        const double value = v(backToList, "return_ms"), base = v(backToList, "bare_fill_ms");
        t.add({QStringLiteral("back to the list after a task window, 100,000 tasks"), ms(value),
               ms(base), ratio(value, base), QStringLiteral("≤ 1.25× bare fill"),
               Table::met(value <= 1.25 * base)});
    }

    const char* headers[] = {"Job ID", "Task Detail", "Grade", "Bell"};
    const auto sortRows = [&](const Results& r) {
        for (int c = 0; c < 4; ++c) {
            const auto key = [&](const char* prefix, int back) {
                return QStringLiteral("%1sort_%2_%3_ms")
                    .arg(QLatin1String(prefix))
                    .arg(c)
                    .arg(back);
            };
            const double value = std::max(r.value(key("", 0)), r.value(key("", 1)));
            const double base = std::max(r.value(key("bare_", 0)), r.value(key("bare_", 1)));
            t.add({QStringLiteral("sort by \"%1\"").arg(QLatin1String(headers[c])), ms(value),
                   ms(base), ratio(value, base), QStringLiteral("< 300 ms"),
                   Table::met(value < 300)});
        }
    };
    t.section(QStringLiteral("Sort at 100,000 tasks, %1 collation (header click to drawn list; "
                             "slower of the click and the click back)")
                  .arg(QLocale::system().collation().name()));
    sortRows(load[100000]);
    t.section(QStringLiteral("The same with %1 collation").arg(QLatin1String(collating)));
    sortRows(sortEnUs);

    t.section(QStringLiteral("Alarm scan at load (10,000 pending alarms of today, clock at "
                             "20:00; baseline: the same rows, none pending)"));
    {
        const double value = v(alarms, "alarm_load_ms"), base = v(alarms, "none_load_ms");
        // The baseline has no pending alarm: no ratio, only the absolute target.
        t.add({QStringLiteral("load, %1 past alarms marked").arg(count(int(v(alarms, "marked")))),
               ms(value), ms(base), QStringLiteral("—"), QStringLiteral("< 300 ms"),
               Table::met(value < 300)});
        t.add({QStringLiteral("  of which the scan"), ms(value - base), QStringLiteral("—"),
               QStringLiteral("—"), QStringLiteral("—"), Table::met({})});
        t.add({QStringLiteral("  CPU time of that load"), ms(v(alarms, "alarm_load_cpu_ms")),
               QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("—"), Table::met({})});
        t.add({QStringLiteral("  statements run by that load"), count(int(v(alarms, "statements"))),
               count(int(v(alarms, "none_statements"))), QStringLiteral("—"), QStringLiteral("—"),
               Table::met({})});
    }

    t.section(QStringLiteral("Poll (Timer1_Timer with the system clock, 1,000 tasks, an alarm "
                             "loaded)"));
    {
        const double value = v(poll, "poll_us"), base = v(poll, "bare_poll_us");
        // The baseline formats a string and compares it; the poll does other work.
        t.add({QStringLiteral("one poll"), number(value, 2) + QStringLiteral(" µs"),
               number(base, 2) + QStringLiteral(" µs"), QStringLiteral("—"),
               QStringLiteral("< 50 µs"), Table::met(value < 50)});
        const int statements = int(v(poll, "statements"));
        t.add({QStringLiteral("statements in %1 polls").arg(count(quick ? 2000 : 20000)),
               count(statements), QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("0"),
               Table::met(statements == 0)});
    }

    t.section(QStringLiteral("The first ring (1,000 tasks, the alarm of 23:59 rung by its poll, "
                             "the program's own sound player; after it, a second of playing)"));
    t.add({QStringLiteral("resident memory before → after"),
           mb(v(ring, "rss_before_mb")) + QStringLiteral(" → ") + mb(v(ring, "rss_after_mb")),
           QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("—"), Table::met({})});
    t.add({QStringLiteral("peak memory before → after"),
           mb(v(ring, "peak_before_mb")) + QStringLiteral(" → ") + mb(v(ring, "peak_after_mb")),
           QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("—"), Table::met({})});
    t.add({QStringLiteral("the poll that rings, up to the drawn alarm window"),
           ms(v(ring, "ring_ms")), QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("—"),
           Table::met({})});

    t.section(QStringLiteral("Open and close %1 times from the main window (1,000 tasks; "
                             "memory after 20 warm-up cycles and at the end)")
                  .arg(count(cycles)));
    const auto cyclesRows = [&](const Results& r, const QString& name) {
        if (v(r, "built") == 0) {
            t.add({name, QStringLiteral("not built yet"), QStringLiteral("—"), QStringLiteral("—"),
                   QStringLiteral("—"), Table::met({})});
            return;
        }
        t.add({name + QStringLiteral(", per cycle"), ms(v(r, "cycle_ms")), QStringLiteral("—"),
               QStringLiteral("—"), QStringLiteral("—"), Table::met({})});
        const double rssGrowth = v(r, "rss_after_mb") - v(r, "rss_before_mb");
        const double heapGrowth = v(r, "heap_after_mb") - v(r, "heap_before_mb");
        const double widgets = v(r, "widgets_after") - v(r, "widgets_before");
        t.add({name + QStringLiteral(", resident memory"),
               mb(v(r, "rss_before_mb")) + QStringLiteral(" → ") + mb(v(r, "rss_after_mb")),
               QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("growth < 1 MB"),
               Table::met(rssGrowth < 1.0)});
        t.add({name + QStringLiteral(", heap in use"),
               mb(v(r, "heap_before_mb")) + QStringLiteral(" → ") + mb(v(r, "heap_after_mb")),
               QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("growth < 0.25 MB"),
               Table::met(heapGrowth < 0.25)});
        t.add({name + QStringLiteral(", widgets alive"),
               QStringLiteral("%1 → %2")
                   .arg(int(v(r, "widgets_before")))
                   .arg(int(v(r, "widgets_after"))),
               QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("no growth"),
               Table::met(widgets <= 0)});
    };
    cyclesRows(newtask, QStringLiteral("new task window"));
    cyclesRows(editor, QStringLiteral("editor"));

    std::printf("kivbench %s build, Qt %s, %s\n", KIVBENCH_BUILD_TYPE, qVersion(),
                QSysInfo::prettyProductName().toUtf8().constData());
    std::printf("machine: %s, %u logical cores, kernel %s\n", cpuModel().toUtf8().constData(),
                std::thread::hardware_concurrency(),
                QSysInfo::kernelVersion().toUtf8().constData());
    std::printf("platform: offscreen, locale %s; every figure is the median of several runs%s\n\n",
                QLocale::system().name().toUtf8().constData(), quick ? " (quick: fewer runs)" : "");
    t.print();

    // Sanity: the probes saw what they were meant to.
    QStringList doubts;
    for (int n : sizes) {
        for (const Results& r : start[n].first) {
            if (int(v(r, "rows")) != n)
                doubts << QStringLiteral("the list at %1 tasks did not hold every row").arg(n);
            if (v(r, "painted") < 1)
                doubts << QStringLiteral("the main window at %1 tasks was not drawn").arg(n);
        }
        if (int(v(load[n], "rows")) != n)
            doubts << QStringLiteral("the loaded list at %1 tasks did not hold every row").arg(n);
    }
    for (const Results& r : historyStart.first)
        if (int(v(r, "rows")) != 100000 || v(r, "painted") < 1)
            doubts << QStringLiteral("the start with history did not list and draw every row");
    if (v(ring, "alarm_loaded") < 1 || v(ring, "bell_shown") < 1)
        doubts << QStringLiteral("the first ring did not ring (no alarm loaded, or no alarm "
                                 "window)");
    for (auto it = idle.begin(); it != idle.end(); ++it)
        if (it->kiv.switches < 0 || it->kiv.cpuMs < 0 || it->bare.switches < 0 ||
            it->bare.cpuMs < 0)
            doubts
                << QStringLiteral("perf stat counted nothing while idle at %1 tasks").arg(it.key());
    if (probesWithMessages > 0)
        doubts << QStringLiteral("%1 probe(s) showed a message box").arg(probesWithMessages);
    if (v(load[100000], "sort_mismatches") > 0 || v(sortEnUs, "sort_mismatches") > 0)
        doubts << QStringLiteral("a sorted list differed from QTreeWidget's own sort");
    if (int(v(backToList, "rows")) != 100000)
        doubts << QStringLiteral("the list after a task window did not hold every row");
    if (v(poll, "alarm_loaded") < 1)
        doubts << QStringLiteral("no alarm was loaded for the poll");
    if (v(alarms, "loaded_is_2000") < 1)
        doubts << QStringLiteral("the alarm scan did not stop at the first alarm still to come");
    doubts.removeDuplicates();
    for (const QString& d : doubts)
        std::printf("note: %s\n", d.toUtf8().constData());
    std::printf("\n%d target(s) missed\n", t.missed());
    // A figure whose own check failed measured something else: the run is no result.
    if (!doubts.isEmpty()) {
        std::fprintf(stderr, "kivbench: %lld figure(s) failed their own check (the note: lines)\n",
                     static_cast<long long>(doubts.size()));
        return 3;
    }
    return 0;
}

// kivbench --after-ring: only the rows after a ring, in about two minutes.
int afterRingOnly()
{
    QTemporaryDir dir(QDir(QDir::tempPath()).filePath(QStringLiteral("kivbench-XXXXXX")));
    if (!dir.isValid())
        throw std::runtime_error("cannot make a temporary folder");
    const QString source = dir.filePath(QStringLiteral("list-1000"));
    kivbench::makeProgramFolder(source, kivbench::Rows::List, 1000, QDate::currentDate());
    const QString run = dir.filePath(QStringLiteral("run"));
    QDir().mkpath(run);
    for (const char* file : {"kiv.mdb", "bell.txt"})
        QFile::copy(QDir(source).filePath(QString::fromLatin1(file)),
                    QDir(run).filePath(QString::fromLatin1(file)));
    const QString perf = QStandardPaths::findExecutable(QStringLiteral("perf"));
    XServer x;
    if (perf.isEmpty() || x.display().isEmpty())
        throw std::runtime_error("the rows after a ring need perf and Xvfb");
    progress("a ring, its snooze, 30 s, then idle");
    const int seconds = 60;
    const std::optional<AfterRing> a =
        measureAfterRing(source, run, x.display(), perf, seconds, 30);
    Table t;
    afterRingRows(t, a, seconds);
    t.print();
    std::printf("\n%d target(s) missed\n", t.missed());
    return a ? 0 : 3;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--probe") == 0)
        return kivbench::runProbe(argc, argv);
    QCoreApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const bool afterRing = args == QStringList{QStringLiteral("--after-ring")};
    if (!args.isEmpty() && args != QStringList{QStringLiteral("--quick")} && !afterRing) {
        std::fprintf(stderr, "usage: kivbench [--quick | --after-ring]\n");
        return 2;
    }
    try {
        if (afterRing)
            return afterRingOnly();
        return bench(!args.isEmpty());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kivbench: %s\n", error.what());
        return 1;
    }
}
