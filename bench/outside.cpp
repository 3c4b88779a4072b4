// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "outside.h"

#include "measure.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

namespace kivbench
{

namespace
{

// utime + stime of a running process in clock ticks (coarse, but enough to see it idle).
long long cpuTicks(pid_t pid)
{
    const QByteArray stat = fileBytes(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.isEmpty())
        return -1;
    // Fields after the command's closing parenthesis: state is the first, utime the 12th.
    const QList<QByteArray> f = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // f[11] is utime and f[12] stime, so 13 fields are needed; -1 tells waitUntilIdle that the
    // process can no longer be read.
    return f.size() > 12 ? f[11].toLongLong() + f[12].toLongLong() : -1;
}

// A number of /proc/PID/status ("VmRSS" in kB, "Threads"); 0 when it is gone.
qint64 statusOf(pid_t pid, const char* key)
{
    return statusNumber(fileBytes(QStringLiteral("/proc/%1/status").arg(pid)), key);
}

} // namespace

// Only starts the child: the caller has to reap it, which endProcess does.
pid_t spawnOnDisplay(const QString& program, const QStringList& args, const QString& display,
                     const QString& workDir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Keeps the child off the caller's Wayland display and session bus, so that it has to use the
    // X display set below.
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
    // These pointers reach into envBytes and argBytes, which must stay unchanged until the spawn.
    // Both vectors end in a null pointer because posix_spawn finds their length by it.
    std::vector<char*> envp, argv;
    for (QByteArray& e : envBytes)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    for (QByteArray& a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // posix_spawn is given no folder, so the child gets workDir by inheriting the current one.
    // That changes for the whole process during the call: no other thread may rely on relative
    // paths meanwhile, and a relative program path is resolved against workDir.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(workDir);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data());
    QDir::setCurrent(previous);
    // posix_spawn returns its error number instead of setting errno. The folder is already
    // restored when this throws.
    if (spawned != 0)
        throw std::runtime_error("cannot start " + program.toStdString());
    return pid;
}

// Polls the tick count every 50 ms; each change restarts the quiet period. A last change seen at
// 0.5 s ends the wait at about 1.1 s, while one at 0.1 s still waits for the 0.8 s minimum. It
// also returns when the process is gone or after 120 s, without telling the caller which it was.
void waitUntilIdle(pid_t pid)
{
    const double start = kivbench::wallSeconds();
    long long last = -1;
    double quietSince = start;
    for (;;) {
        QThread::msleep(50);
        const long long ticks = cpuTicks(pid);
        const double now = kivbench::wallSeconds();
        // A child that has exited but is not yet reaped still has its stat entry, with ticks that
        // stand still, so it passes as idle here; endProcess is where that comes out.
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

double endProcess(pid_t pid, const QString& program)
{
    // An exited child keeps its pid until wait4 reaps it, so the signal cannot hit a stranger and
    // leaves the earlier exit status as it was.
    kill(pid, SIGKILL);
    int status = 0;
    rusage usage{};
    // A signal to this process can interrupt the wait, which is then taken up again until the
    // child is reaped.
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    // A process that exited by itself has an exit status instead of a signal, and its figures are
    // refused.
    if (!WIFSIGNALED(status))
        throw std::runtime_error(program.toStdString() + " ended before it was measured");
    const auto sec = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return sec(usage.ru_utime) + sec(usage.ru_stime);
}

Outside runOutside(const QString& program, const QStringList& args, const QString& display,
                   const QString& workDir)
{
    const pid_t pid = spawnOnDisplay(program, args, display, workDir);
    waitUntilIdle(pid);
    // Has to come before endProcess, because the VmHWM line goes with the process's memory; 51200
    // kB gives 50 MB.
    const double peakMb = double(statusOf(pid, "VmHWM")) / 1024.0;
    return {endProcess(pid, program), peakMb};
}

// The sleep is the command perf runs, so its length sets how long pid is counted. The caller must
// keep the returned QProcess until it has finished, since its destructor kills a running perf, and
// only then call readPerf on the output.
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

// Takes the value from the first field and the event name from the third, as in
// "12,,context-switches". A counter without a usable line stays -1, which keeps "no figure" apart
// from a real 0.
Counters readPerf(const QString& output)
{
    Counters c;
    for (const QByteArray& line : fileBytes(output).split('\n')) {
        const QList<QByteArray> f = line.split(',');
        // An empty line splits into a single field, so this also guards the f[2] below.
        if (f.size() < 3)
            continue;
        bool ok = false;
        // A process that never ran in the while has its counters "not counted".
        const double value = f[0] == "<not counted>" ? 0 : f[0].toDouble(&ok);
        // ok stays false for "<not counted>" too, hence the second look at the text; other words,
        // such as "<not supported>", are skipped.
        if (!ok && f[0] != "<not counted>")
            continue;
        // Compared by prefix because perf can add a modifier such as ":u" to the event name.
        if (f[2].startsWith("context-switches"))
            c.switches = static_cast<long long>(value);
        else if (f[2].startsWith("task-clock"))
            c.cpuMs = value;
    }
    return c;
}

// Tries display numbers up to 259, starting at 140 plus the pid modulo 50, so that benchmarks
// running side by side tend to start apart: pid 1234 begins at 174. display_ stays empty when no
// server came up.
XServer::XServer()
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
        // Looks up to 100 times, 50 ms apart, so about 5 s for each number. display_ is set only
        // once the socket exists, when clients can find the server.
        for (int i = 0; i < 100 && server_.state() != QProcess::NotRunning; ++i) {
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))) {
                display_ = QStringLiteral(":%1").arg(n);
                return;
            }
            QThread::msleep(50);
        }
        // A QProcess runs one process at a time, so this one must be gone before the next number
        // is tried.
        server_.kill();
        server_.waitForFinished();
    }
}

XServer::~XServer()
{
    if (server_.state() != QProcess::NotRunning) {
        // Asks first, which lets Xvfb remove its lock file and socket; QProcess's destructor kills
        // what is still running after 5 s.
        server_.terminate();
        server_.waitForFinished(5000);
    }
}

namespace
{

// A PulseAudio of the benchmark's own with a null sink, when Debian's pulseaudio is there: the
// processes started while it runs play to it.
class PrivatePulse
{
public:
    // Points PULSE_SERVER at the new server only after its socket has appeared, within 10 s. On
    // the early returns running_ stays false and the environment is untouched.
    PrivatePulse()
    {
        const QString pulse = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (pulse.isEmpty() || !dir_.isValid())
            return;
        const QString socket = dir_.filePath(QStringLiteral("native"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Both folders lie in the temporary directory, so that the server's files stay apart from
        // those of the user's own PulseAudio.
        env.insert(QStringLiteral("HOME"), dir_.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
        server_.setProcessEnvironment(env);
        server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server_.setStandardOutputFile(QProcess::nullDevice());
        // -n skips the default script, so the modules named here are what it loads; the idle time
        // of -1 keeps it up while nothing plays.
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
        // qgetenv gives an empty array for an unset variable as well as an empty one, so had_
        // records whether to restore or to unset it.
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
    // Declared before server_ and therefore destroyed after it: the folder with the socket
    // outlives the server.
    QTemporaryDir dir_;
    QProcess server_;
    bool running_ = false;
    bool had_ = false;
    QByteArray old_;
};

} // namespace

// Learns of the ring through files that appear in run, then counts both processes over the same
// stretch of time. The folder run is used up: it is removed at the end whether or not a ring came.
std::optional<AfterRing> measureAfterRing(const QString& source, const QString& run,
                                          const QString& display, const QString& perf, int seconds,
                                          int settle)
{
    const QString self = QCoreApplication::applicationFilePath();
    // Must come before the spawns, which copy this process's environment with PULSE_SERVER in it.
    // It lives until the return, after both processes have ended.
    const PrivatePulse pulse;
    const pid_t kivPid = spawnOnDisplay(
        self, {QStringLiteral("--probe"), QStringLiteral("after-ring"), run}, display, run);
    const pid_t barePid = spawnOnDisplay(
        self, {QStringLiteral("--probe"), QStringLiteral("show-bare"), source}, display, run);
    const QString snoozed = QDir(run).filePath(QStringLiteral("snoozed"));
    QElapsedTimer waited;
    waited.start();
    // The wait for the next minute alone can take 60 s; the rest of the 150 s is for starting and
    // snoozing. On a timeout out stays empty.
    while (!QFile::exists(snoozed) && waited.elapsed() < 150'000)
        QThread::msleep(200);
    std::optional<AfterRing> out;
    if (QFile::exists(snoozed)) {
        AfterRing a;
        // The file holds resident kB and thread count with a space between, such as "51200 14";
        // value() turns a missing field into 0.
        const QList<QByteArray> before =
            fileBytes(QDir(run).filePath(QStringLiteral("before-ring"))).split(' ');
        a.rssBeforeKb = before.value(0).toLongLong();
        a.threadsBefore = before.value(1).toLongLong();
        a.told = QString::fromUtf8(fileBytes(snoozed));
        QThread::sleep(settle);
        // The two run together so that a disturbance of the machine reaches both counts. Their
        // outputs lie beside the folder run, not in it, as the suffix is added to its path.
        auto kivPerf = startPerf(perf, kivPid, seconds, run + QStringLiteral(".kiv"));
        auto barePerf = startPerf(perf, barePid, seconds, run + QStringLiteral(".bare"));
        // Allows 30 s beyond the count for perf to start and write: 60 seconds give a limit of
        // 90000 ms.
        kivPerf->waitForFinished(seconds * 1000 + 30000);
        barePerf->waitForFinished(seconds * 1000 + 30000);
        a.kiv = readPerf(run + QStringLiteral(".kiv"));
        a.bare = readPerf(run + QStringLiteral(".bare"));
        // Read while the process still runs; after endProcess both figures would be 0.
        a.rssAfterKb = statusOf(kivPid, "VmRSS");
        a.threadsAfter = statusOf(kivPid, "Threads");
        out = a;
    }
    endProcess(kivPid, QStringLiteral("kiv after its ring"));
    endProcess(barePid, QStringLiteral("the bare list"));
    QDir(run).removeRecursively();
    return out;
}

} // namespace kivbench
