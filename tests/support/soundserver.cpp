// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/soundserver.h"

#include "alarm/bellsynth.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QtEndian>

namespace kiv::test
{

namespace
{

// Runs a private sound server in a temporary folder and records what is played to its null sink,
// so that a test can read the samples back. `start` builds one environment, `env_`, that `spawn`
// and `pactl` hand to their processes, then brings up the server, the sink `kiv_test` and last a
// recorder on the sink's monitor, which writes to `file_`. It returns an empty string on success,
// else the reason. After that `recordFor` lets time pass and `recording` cuts samples out of the
// growing file. The destructor ends the processes.
constexpr int kRate = bellsynth::kSampleRate;

// Qt events are handled between the checks of `done`, so a QProcess state read in it stays
// current.
template <typename F> bool waitFor(F done, int ms)
{
    return QTest::qWaitFor(done, ms);
}

} // namespace

SoundServer::~SoundServer()
{
    // Last started, first ended: the recorder goes before the server it reads from, and a bus
    // before its users. Each gets 5 s to end by itself before it is killed.
    for (auto it = processes_.rbegin(); it != processes_.rend(); ++it) {
        QProcess* p = it->get();
        if (p->state() == QProcess::NotRunning)
            continue;
        p->terminate();
        if (!p->waitForFinished(5000)) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
}

QString SoundServer::start()
{
    if (!dir_.isValid())
        return QStringLiteral("no temporary folder");
    for (const char* sub : {"home", "run"})
        QDir(dir_.path()).mkpath(QLatin1String(sub));
    // The runtime folder must belong to its user alone (mode 0700), as the XDG rules ask.
    QFile::setPermissions(dir_.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env_ = QProcessEnvironment::systemEnvironment();
    env_.insert(QStringLiteral("HOME"), dir_.filePath(QStringLiteral("home")));
    env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.filePath(QStringLiteral("run")));
    env_.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("home")));
    // Without this the daemons could reach the session bus of the desktop the test runs on.
    env_.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    const QString hint = QStringLiteral(" does not start (bash tools/install-deps.sh test)");
    const QString sink = QStringLiteral("sink_name=kiv_test rate=%1 channels=2").arg(kRate);
    if (kind_ == PulseAudio) {
        const QString socket = dir_.filePath(QStringLiteral("run/native"));
        env_.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + socket);
        // `-n` skips the default startup script, so only the modules named here are loaded; the
        // idle time of -1 keeps the server up while no client is connected.
        if (!spawn(QStringLiteral("pulseaudio"),
                   {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                    QStringLiteral("--use-pid-file=no"), QStringLiteral("--exit-idle-time=-1"),
                    QStringLiteral("--disallow-exit"), QStringLiteral("--log-level=error"),
                    QStringLiteral("-L"),
                    QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket,
                    QStringLiteral("-L"), QStringLiteral("module-null-sink ") + sink,
                    QStringLiteral("-L"), QStringLiteral("module-always-sink")}))
            return QStringLiteral("pulseaudio") + hint;
        if (!waitFor([this] { return answers(); }, 15000))
            return QStringLiteral("pulseaudio does not answer");
    } else {
        // WirePlumber wants a session bus.
        const QString bus = QStringLiteral("unix:path=") + dir_.filePath(QStringLiteral("bus"));
        if (!spawn(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"),
                    QStringLiteral("--address=") + bus}))
            return QStringLiteral("dbus-daemon") + hint;
        // Set only now: a process keeps the environment it was started with, so this must come
        // before the spawns below.
        env_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
        env_.insert(QStringLiteral("PULSE_SERVER"),
                    QStringLiteral("unix:") + dir_.filePath(QStringLiteral("run/pulse/native")));
        // The session manager and the PulseAudio server connect to PipeWire once, at their
        // start: started before its socket is there, pipewire-pulse runs without its modules
        // ("can't connect: Host is down"), as happened on a loaded machine.
        if (!spawn(QStringLiteral("pipewire"), {}))
            return QStringLiteral("pipewire") + hint;
        const QString core = dir_.filePath(QStringLiteral("run/pipewire-0"));
        if (!waitFor([&core] { return QFile::exists(core); }, 15000))
            return QStringLiteral("pipewire makes no socket at ") + core;
        for (const char* program : {"wireplumber", "pipewire-pulse"}) {
            if (!spawn(QLatin1String(program), {}))
                return QLatin1String(program) + hint;
        }
        if (!waitFor([this] { return answers(); }, 15000))
            return QStringLiteral("pipewire-pulse does not answer");
        if (!pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"), sink}))
            return QStringLiteral("pipewire-pulse makes no null sink");
        // Repeated until it succeeds, as the new sink may not be known yet when `load-module`
        // returns.
        if (!waitFor(
                [this] {
                    return pactl({QStringLiteral("set-default-sink"), QStringLiteral("kiv_test")});
                },
                10000))
            return QStringLiteral("pipewire-pulse does not take the null sink as default");
    }

    file_ = dir_.filePath(QStringLiteral("record.raw"));
    QStringList args{QStringLiteral("-d"),
                     QStringLiteral("kiv_test.monitor"),
                     QStringLiteral("--raw"),
                     QStringLiteral("--format=s16le"),
                     QStringLiteral("--rate=%1").arg(kRate),
                     QStringLiteral("--channels=1")};
    // A short latency makes the recorder get its data in small pieces, so the file follows the
    // sound closely.
    if (latency_ == Short)
        args << QStringLiteral("--latency-msec=20");
    QProcess* recorder = spawn(QStringLiteral("parec"), args, file_);
    if (!recorder)
        return QStringLiteral("parec does not start");
    // A recorder that ends early stops the wait at once; the second look at its state makes that a
    // failure even if it had written something.
    if (!waitFor(
            [&] {
                return QFileInfo(file_).size() > 0 || recorder->state() == QProcess::NotRunning;
            },
            10000) ||
        recorder->state() == QProcess::NotRunning)
        return QStringLiteral("parec records nothing");
    return {};
}

// `from` and `to` count samples, two bytes each in the mono file: 100 to 300 seeks to byte 200 and
// reads up to 400 bytes. A range past the recording's end gives fewer samples.
QVector<qint16> SoundServer::recording(qint64 from, qint64 to) const
{
    QFile f(file_);
    QVector<qint16> pcm;
    if (!f.open(QIODevice::ReadOnly) || !f.seek(from * 2))
        return pcm;
    const QByteArray bytes = f.read((to - from) * 2);
    pcm.resize(bytes.size() / 2);
    for (qsizetype i = 0; i < pcm.size(); ++i)
        pcm[i] = qFromLittleEndian<qint16>(bytes.constData() + 2 * i);
    return pcm;
}

// Time is measured by the recording's growth, not by the clock. The clock only limits the wait:
// 1.5 s of sound may take up to 11.5 s.
void SoundServer::recordFor(double seconds) const
{
    const qint64 until = mark() + qint64(seconds * kRate);
    waitFor([&] { return mark() >= until; }, int(seconds * 1000) + 10000);
}

QProcess* SoundServer::spawn(const QString& program, const QStringList& args, const QString& out)
{
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(env_);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->setStandardOutputFile(out.isEmpty() ? QProcess::nullDevice() : out);
    p->start(program, args);
    if (!p->waitForStarted(10000))
        return nullptr;
    // The list owns the process; the returned pointer stays valid as the list grows, since only
    // the owning pointers move.
    processes_.push_back(std::move(p));
    return processes_.back().get();
}

bool SoundServer::pactl(const QStringList& args) const
{
    QProcess p;
    p.setProcessEnvironment(env_);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("pactl"), args);
    // A pactl that cannot start, hangs past 5 s, crashes or reports an error counts as false,
    // which lets callers simply try again.
    return p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace kiv::test
