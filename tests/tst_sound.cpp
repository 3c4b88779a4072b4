// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "alarm/bellsynth.h"
#include "alarm/sound.h"
#include "app/soundplayer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>
#include <cmath>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

using namespace kiv;

namespace
{

constexpr int kRate = bellsynth::kSampleRate;

// One sounding stretch of a recording.
struct Ring {
    double start;
    double length;
    double peakDb;
};

// The sounding stretches of mono samples: 10 ms frames above -50 dBFS, gaps shorter than
// BRIDGE seconds joined (so that a dropout of the sound server does not split a ring).
QVector<Ring> ringsIn(const QVector<qint16>& pcm, double bridge)
{
    constexpr int frame = kRate / 100;
    QVector<Ring> found;
    std::optional<Ring> cur;
    double lastLoud = 0;
    for (qsizetype i = 0; i + frame <= pcm.size(); i += frame) {
        double power = 0;
        for (int k = 0; k < frame; ++k)
            power += double(pcm[i + k]) * pcm[i + k];
        power /= frame;
        const double db = power > 0 ? 10 * std::log10(power / (32768.0 * 32768.0)) : -120;
        const double t = double(i) / kRate;
        if (db > -50) {
            if (cur && t - lastLoud > bridge) {
                found.append(*cur);
                cur.reset();
            }
            if (!cur)
                cur = Ring{t, 0, db};
            cur->length = t + 0.01 - cur->start;
            cur->peakDb = std::max(cur->peakDb, db);
            lastLoud = t + 0.01;
        }
    }
    if (cur)
        found.append(*cur);
    return found;
}

// How long a bell (0: the default chime) sounds, measured as the recording is.
double soundingLength(int bell)
{
    const QVector<Ring> r = ringsIn(bellsynth::samples(bell), 0.25);
    return r.isEmpty() ? 0 : r.last().start + r.last().length - r.first().start;
}

QString describe(const QVector<Ring>& rings)
{
    QStringList parts;
    for (const Ring& r : rings)
        parts << QStringLiteral("%1s %2s %3dB")
                     .arg(r.start, 0, 'f', 2)
                     .arg(r.length, 0, 'f', 2)
                     .arg(r.peakDb, 0, 'f', 1);
    return parts.join(QStringLiteral("; "));
}

// A private sound server with a null sink whose monitor is recorded, as the desktop's sound
// server would play it: PulseAudio itself, or PipeWire with its Pulse server
// (pipewire-pulse). The recorder asks for 20 ms (Short), which keeps the sink at a short
// latency, or leaves the latency to the server (Long): then, with no player asking for less,
// the sink renders far ahead, as a timer-scheduled hardware sink does.
class SoundServer
{
public:
    enum Kind { PulseAudio, PipeWire };
    enum Latency { Long, Short };

    SoundServer(Kind kind, Latency latency) : kind_(kind), latency_(latency) {}

    ~SoundServer()
    {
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

    // Empty when it runs, else what failed.
    QString start()
    {
        if (!dir_.isValid())
            return QStringLiteral("no temporary folder");
        for (const char* sub : {"home", "run"})
            QDir(dir_.path()).mkpath(QLatin1String(sub));
        QFile::setPermissions(dir_.filePath(QStringLiteral("run")), QFileDevice::ReadOwner |
                                                                        QFileDevice::WriteOwner |
                                                                        QFileDevice::ExeOwner);
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("HOME"), dir_.filePath(QStringLiteral("home")));
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.filePath(QStringLiteral("run")));
        env_.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("home")));
        env_.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        const QString hint = QStringLiteral(" does not start (bash tools/install-deps.sh test)");
        const QString sink = QStringLiteral("sink_name=kiv_test rate=%1 channels=2").arg(kRate);
        if (kind_ == PulseAudio) {
            const QString socket = dir_.filePath(QStringLiteral("run/native"));
            env_.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + socket);
            if (!spawn(QStringLiteral("pulseaudio"),
                       {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                        QStringLiteral("--use-pid-file=no"), QStringLiteral("--exit-idle-time=-1"),
                        QStringLiteral("--disallow-exit"), QStringLiteral("--log-level=error"),
                        QStringLiteral("-L"),
                        QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") +
                            socket,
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
            env_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
            env_.insert(QStringLiteral("PULSE_SERVER"),
                        QStringLiteral("unix:") +
                            dir_.filePath(QStringLiteral("run/pulse/native")));
            for (const char* program : {"pipewire", "wireplumber", "pipewire-pulse"}) {
                if (!spawn(QLatin1String(program), {}))
                    return QLatin1String(program) + hint;
            }
            if (!waitFor([this] { return answers(); }, 15000))
                return QStringLiteral("pipewire-pulse does not answer");
            if (!pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"), sink}))
                return QStringLiteral("pipewire-pulse makes no null sink");
            if (!waitFor(
                    [this] {
                        return pactl(
                            {QStringLiteral("set-default-sink"), QStringLiteral("kiv_test")});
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
        if (latency_ == Short)
            args << QStringLiteral("--latency-msec=20");
        QProcess* recorder = spawn(QStringLiteral("parec"), args, file_);
        if (!recorder)
            return QStringLiteral("parec does not start");
        if (!waitFor(
                [&] {
                    return QFileInfo(file_).size() > 0 || recorder->state() == QProcess::NotRunning;
                },
                10000) ||
            recorder->state() == QProcess::NotRunning)
            return QStringLiteral("parec records nothing");
        return {};
    }

    // The environment that plays to this server.
    const QProcessEnvironment& environment() const { return env_; }

    // Samples recorded so far: a mark to cut the recording at.
    qint64 mark() const { return QFileInfo(file_).size() / 2; }

    QVector<qint16> recording(qint64 from, qint64 to) const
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

    // Waits until the recording has grown by SECONDS more than now (a recorder at a long
    // latency writes in big pieces).
    void recordFor(double seconds) const
    {
        const qint64 until = mark() + qint64(seconds * kRate);
        waitFor([&] { return mark() >= until; }, int(seconds * 1000) + 10000);
    }

private:
    QProcess* spawn(const QString& program, const QStringList& args, const QString& out = {})
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env_);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->setStandardOutputFile(out.isEmpty() ? QProcess::nullDevice() : out);
        p->start(program, args);
        if (!p->waitForStarted(10000))
            return nullptr;
        processes_.push_back(std::move(p));
        return processes_.back().get();
    }

    template <typename F> static bool waitFor(F done, int ms)
    {
        QElapsedTimer waited;
        waited.start();
        while (!done()) {
            if (waited.elapsed() > ms)
                return false;
            QTest::qWait(100);
        }
        return true;
    }

    bool pactl(const QStringList& args) const
    {
        QProcess p;
        p.setProcessEnvironment(env_);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(QStringLiteral("pactl"), args);
        return p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit &&
               p.exitCode() == 0;
    }

    bool answers() const { return pactl({QStringLiteral("info")}); }

    Kind kind_;
    Latency latency_;
    QTemporaryDir dir_;
    QProcessEnvironment env_;
    std::vector<std::unique_ptr<QProcess>> processes_;
    QString file_;
};

// The player in a process of its own (this test program with "--play"), so that it finds
// the sound server as the program does at its start: FOLDER INTERVAL_MS NAME... plays the
// names one after the other, INTERVAL_MS apart, and prints for each call whether the player
// reports it playing and how many effects are alive.
int playInOwnProcess(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const int interval = QByteArray(argv[3]).toInt();
    QStringList names;
    for (int i = 4; i < argc; ++i)
        names << QString::fromLocal8Bit(argv[i]);
    SoundPlayer player(folder);
    QElapsedTimer clock;
    clock.start();
    int played = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setSingleShot(true);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (played == names.size()) {
            // The last sound plays to its end before the player goes.
            QTimer::singleShot(3000, &app, &QCoreApplication::quit);
            return;
        }
        player.sndPlaySound(names[played], Sound::SND_ASYNC);
        printf("%d %d %lld\n", int(player.bellActive()), int(player.defaultActive()),
               qlonglong(player.streamsAlive()));
        fflush(stdout);
        ++played;
        // From the start, not from the last tick: no drift over many plays.
        tick.start(int(std::max<qint64>(0, qint64(played) * interval - clock.elapsed())));
    });
    // The program plays nothing in its first seconds (its first poll is 2 s after the start,
    // its first alarm usually much later).
    QTimer::singleShot(3000, &app, [&] {
        clock.start();
        tick.start(0);
    });
    return app.exec();
}

// A tone of SECONDS that starts loud and fades by 30 dB to its end: a ring cut off by the next
// one is told from it by the jump back to full strength.
QByteArray tone(double seconds)
{
    const int n = int(seconds * kRate);
    QVector<qint16> pcm(n);
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / kRate;
        double a = 0.5 * std::pow(10.0, -1.5 * t / seconds);
        a *= std::min(1.0, (n - i) / (0.01 * kRate)); // no click at the end
        pcm[i] = qint16(std::lround(32767 * a * std::sin(2 * M_PI * 880 * t)));
    }
    return bellsynth::waveFile(pcm);
}

// The rings of a recording: each starts where the sound rises from silence or jumps up by
// 12 dB or more (a new strike) and ends where it falls silent or the next one starts.
QVector<Ring> strikesIn(const QVector<qint16>& pcm)
{
    constexpr int frame = kRate / 100;
    QVector<Ring> found;
    double before = -120;
    for (qsizetype i = 0; i + frame <= pcm.size(); i += frame) {
        double power = 0;
        for (int k = 0; k < frame; ++k)
            power += double(pcm[i + k]) * pcm[i + k];
        power /= frame;
        const double db = power > 0 ? 10 * std::log10(power / (32768.0 * 32768.0)) : -120;
        const double t = double(i) / kRate;
        if (db > -50) {
            // (A strike is no shorter than 0.1 s: a ring that starts mid-frame rises twice.)
            const bool struck = (before <= -50 || db - before >= 12) &&
                                (found.isEmpty() || t - found.last().start >= 0.1);
            if (struck || found.isEmpty() || t - (found.last().start + found.last().length) > 0.1)
                found.append(Ring{t, 0, db});
            found.last().length = t + 0.01 - found.last().start;
            found.last().peakDb = std::max(found.last().peakDb, db);
        }
        before = db;
    }
    return found;
}

// Runs this program as the player (see playInOwnProcess) against SERVER and returns what it
// printed, one line per call; empty when it failed.
QList<QByteArray> playAgainst(const SoundServer& server, const QString& folder, int interval,
                              const QStringList& names)
{
    QProcess player;
    player.setProcessEnvironment(server.environment());
    player.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    player.start(QCoreApplication::applicationFilePath(),
                 QStringList{QStringLiteral("--play"), folder, QString::number(interval)} + names);
    if (!player.waitForStarted(10000) ||
        !player.waitForFinished(int(names.size()) * interval + 30000))
        return {};
    const QList<QByteArray> reports = player.readAllStandardOutput().trimmed().split('\n');
    // libpulse now and then aborts while Qt tears its connection down at the end of a
    // process, after the last sound: the calls that were made are what counts.
    if (player.exitStatus() != QProcess::NormalExit || player.exitCode() != 0)
        qWarning("the player ended with status %d, code %d after %lld calls",
                 int(player.exitStatus()), player.exitCode(), qlonglong(reports.size()));
    return reports;
}

} // namespace

class TestSound : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void fileForName_data();
    void fileForName();
    void missingOrUnreadableFileGivesDefault_data();
    void missingOrUnreadableFileGivesDefault();
    void bellsAreDistinctShortWaves_data();
    void bellsAreDistinctShortWaves();
    void synthesisIsDeterministic();
    void defaultChimeIsOurOwn();
    void playerCutsOffTheSoundStillPlaying();
    void undecodableBellFileFallsBackToDefault();
    void defaultLeavesNoFileBehind();
    void manyPlaysEachStartAndLeaveNoEffectsBehind();
    void everyPlayIsHeard_data();
    void everyPlayIsHeard();
    void everyRingIsWholeOnPulseAudio_data() { ringRows(SoundServer::PulseAudio); }
    void everyRingIsWholeOnPulseAudio() { everyRingIsWhole(SoundServer::PulseAudio); }
    void everyRingIsWholeOnPipeWire_data() { ringRows(SoundServer::PipeWire); }
    void everyRingIsWholeOnPipeWire() { everyRingIsWhole(SoundServer::PipeWire); }
    void cleanupTestCase();

private:
    QTemporaryDir dir_;
    // The bells, but "Bell 3.wav" is no wave file.
    QTemporaryDir broken_;
    // Bell 1 a tone of 1.2 s, Bell 2 one of 2.5 s: shorter and longer than a poll.
    QTemporaryDir tones_;
    std::unique_ptr<SoundServer> server_;
    int serverKind_ = -1;
    int serverLatency_ = -1;
    void ringRows(SoundServer::Kind);
    void everyRingIsWhole(SoundServer::Kind kind);
    // The server of the row, started when the row before had another one.
    SoundServer* serverFor(SoundServer::Kind kind, SoundServer::Latency latency);
    QString folder() const { return dir_.path(); }
    QString bell(int n) const { return dir_.filePath(QStringLiteral("Bell %1.wav").arg(n)); }
};

void TestSound::initTestCase()
{
    for (const auto& [n, seconds] : {std::pair(1, 1.2), std::pair(2, 2.5)}) {
        QFile f(tones_.filePath(QStringLiteral("Bell %1.wav").arg(n)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(tone(seconds));
    }
    for (int n = 1; n <= 4; ++n) {
        QFile f(bell(n));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bellsynth::wave(n));
        QFile other(broken_.filePath(QStringLiteral("Bell %1.wav").arg(n)));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write(n == 3 ? QByteArray("RIFF, but nothing of a wave after it\n")
                           : bellsynth::wave(n));
    }
}

void TestSound::fileForName_data()
{
    // The text passed, and the bell file it plays (0: the built-in default).
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("bell");
    const QString f = dir_.path();
    QTest::newRow("Bell 1") << "Bell 1" << 1;
    QTest::newRow("Bell 2") << "Bell 2" << 2;
    QTest::newRow("Bell 3") << "Bell 3" << 3;
    QTest::newRow("Bell 4") << "Bell 4" << 4;
    QTest::newRow("Test Bell 3") << f + u"/Bell 3.wav"_s << 3;
    QTest::newRow("Test Bell 4") << f + u"/Bell 4.wav"_s << 4;
    QTest::newRow("Test, none selected") << f + u"/"_s << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("small letters") << "bell 1" << 0;
    QTest::newRow("Bell 7") << "Bell 7" << 0;
    QTest::newRow("Bell 0") << "Bell 0" << 0;
    QTest::newRow("blank after") << "Bell 1 " << 0;
    QTest::newRow("with extension") << "Bell 1.wav" << 0;
    QTest::newRow("path as a name") << "../Bell 1" << 0;
    QTest::newRow("other folder") << "/tmp/Bell 2.wav" << 0;
    QTest::newRow("folder above") << f + u"/../"_s + QDir(f).dirName() + u"/Bell 2.wav"_s << 0;
    QTest::newRow("Bell 5 file") << f + u"/Bell 5.wav"_s << 0;
    QTest::newRow("system file") << "/etc/passwd" << 0;
}

void TestSound::fileForName()
{
    QFETCH(QString, name);
    QFETCH(int, bell);
    QCOMPARE(soundFileFor(folder(), name), bell ? this->bell(bell) : QString());
}

void TestSound::missingOrUnreadableFileGivesDefault_data()
{
    QTest::addColumn<QString>("broken");
    QTest::newRow("missing") << "missing";
    QTest::newRow("a folder") << "folder";
}

void TestSound::missingOrUnreadableFileGivesDefault()
{
    QFETCH(QString, broken);
    QTemporaryDir other;
    const QString path = other.filePath(QStringLiteral("Bell 2.wav"));
    if (broken == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path));
    QCOMPARE(soundFileFor(other.path(), QStringLiteral("Bell 2")), QString());
    QCOMPARE(soundFileFor(other.path(), path), QString());
}

void TestSound::bellsAreDistinctShortWaves_data()
{
    QTest::addColumn<int>("bell");
    for (int n = 1; n <= 4; ++n)
        QTest::addRow("Bell %d", n) << n;
}

void TestSound::bellsAreDistinctShortWaves()
{
    QFETCH(int, bell);
    const QByteArray w = bellsynth::wave(bell);
    QVERIFY(w.size() > 44);
    QCOMPARE(w.left(4), QByteArray("RIFF"));
    QCOMPARE(qFromLittleEndian<quint32>(w.constData() + 4), quint32(w.size() - 8));
    QCOMPARE(w.mid(8, 8), QByteArray("WAVEfmt "));
    QCOMPARE(qFromLittleEndian<quint16>(w.constData() + 20), quint16(1)); // PCM
    QCOMPARE(qFromLittleEndian<quint16>(w.constData() + 22), quint16(1)); // mono
    QCOMPARE(qFromLittleEndian<quint32>(w.constData() + 24), quint32(44100));
    QCOMPARE(qFromLittleEndian<quint16>(w.constData() + 34), quint16(16)); // bits
    QCOMPARE(w.mid(36, 4), QByteArray("data"));
    QCOMPARE(qFromLittleEndian<quint32>(w.constData() + 40), quint32(w.size() - 44));

    const QVector<qint16> pcm = bellsynth::samples(bell);
    const double seconds = double(pcm.size()) / bellsynth::kSampleRate;
    QVERIFY2(seconds >= 1.0 && seconds <= 2.0, qPrintable(QString::number(seconds)));
    // Loud near the strike, silent at the very end (no click), never clipped.
    int peak = 0;
    for (qint16 s : pcm)
        peak = std::max(peak, std::abs(int(s)));
    QVERIFY(peak > 20000 && peak < 32767);
    QVERIFY(std::abs(int(pcm.last())) < 50);
    QVERIFY(std::abs(int(pcm.first())) < 50);
    for (int other = 0; other <= 4; ++other) {
        if (other != bell)
            QVERIFY(bellsynth::samples(other) != pcm);
    }
}

void TestSound::synthesisIsDeterministic()
{
    for (int n = 0; n <= 4; ++n)
        QCOMPARE(bellsynth::wave(n), bellsynth::wave(n));
    QVERIFY(bellsynth::samples(5).isEmpty());
    QVERIFY(bellsynth::samples(-1).isEmpty());
}

void TestSound::defaultChimeIsOurOwn()
{
    const QVector<qint16> chime = bellsynth::samples(0);
    const double seconds = double(chime.size()) / bellsynth::kSampleRate;
    QVERIFY(seconds > 0.2 && seconds < 1.0);
    for (int n = 1; n <= 4; ++n)
        QVERIFY(chime.size() < bellsynth::samples(n).size());
}

void TestSound::playerCutsOffTheSoundStillPlaying()
{
    // Without a sound device nothing is heard, but the calls still return at once and a new
    // one stops the one before.
    SoundPlayer player(folder());
    QVERIFY(player.sndPlaySound(QStringLiteral("Bell 1"), Sound::SND_ASYNC));
    QCOMPARE(player.lastFile(), bell(1));
    QVERIFY(player.bellActive());
    QVERIFY(!player.defaultActive());

    QVERIFY(player.sndPlaySound(QStringLiteral("no such bell"), Sound::SND_ASYNC));
    QCOMPARE(player.lastFile(), QString());
    QVERIFY(!player.bellActive());
    QVERIFY(player.defaultActive());

    QVERIFY(player.sndPlaySound(folder() + QStringLiteral("/Bell 4.wav"), Sound::SND_ASYNC));
    QCOMPARE(player.lastFile(), bell(4));
    QVERIFY(!player.defaultActive());
    QVERIFY(player.bellActive());

    QVERIFY(player.sndPlaySound(QStringLiteral("Bell 2"), Sound::SND_ASYNC));
    QCOMPARE(player.lastFile(), bell(2));
    QVERIFY(player.bellActive());
}

void TestSound::undecodableBellFileFallsBackToDefault()
{
    QTemporaryDir other;
    QFile f(other.filePath(QStringLiteral("Bell 3.wav")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("this is no wave file at all, just text that fills a few bytes\n");
    f.close();
    SoundPlayer player(other.path());
    player.sndPlaySound(QStringLiteral("Bell 3"), Sound::SND_ASYNC);
    QCOMPARE(player.lastFile(), f.fileName());
    QTRY_VERIFY(player.defaultActive());
    QVERIFY(!player.bellActive());
    // Again: the broken file is known now and the default plays at once.
    player.sndPlaySound(QStringLiteral("Bell 1"), Sound::SND_ASYNC);
    player.sndPlaySound(QStringLiteral("Bell 3"), Sound::SND_ASYNC);
    QVERIFY(player.defaultActive());
    QVERIFY(!player.bellActive());
}

void TestSound::defaultLeavesNoFileBehind()
{
    const auto chimes = [] {
        return QDir(QDir::tempPath())
            .entryList({QStringLiteral("kiv-chime-*")}, QDir::Files)
            .size();
    };
    const qsizetype before = chimes();
    {
        SoundPlayer player(folder());
        QCOMPARE(chimes(), before); // nothing made before the first call
        player.sndPlaySound(QString(), Sound::SND_ASYNC);
        QVERIFY(player.defaultActive());
        // Read into memory, the temporary file goes; the default plays on.
        QTRY_COMPARE(chimes(), before);
        player.sndPlaySound(QStringLiteral("Bell 9"), Sound::SND_ASYNC);
        QVERIFY(player.defaultActive());
    }
    QCOMPARE(chimes(), before);
}

void TestSound::manyPlaysEachStartAndLeaveNoEffectsBehind()
{
    // The alarm's minute, the title label and "Test": one call after the other, the same
    // bell again and again, now and then another one or the default.
    SoundPlayer player(folder());
    QCOMPARE(player.streamsAlive(), 0); // nothing made before the first call
    const QStringList names = {QStringLiteral("Bell 2"),
                               QStringLiteral("Bell 2"),
                               folder() + QStringLiteral("/Bell 3.wav"),
                               QStringLiteral("Bell 2"),
                               QStringLiteral("no such bell"),
                               QStringLiteral("Bell 2")};
    qsizetype most = 0;
    for (int i = 0; i < 60; ++i) {
        const QString& name = names[i % names.size()];
        QVERIFY(player.sndPlaySound(name, Sound::SND_ASYNC));
        const bool isDefault = name == QLatin1String("no such bell");
        QVERIFY2(isDefault ? player.defaultActive() : player.bellActive(),
                 qPrintable(QStringLiteral("call %1 (%2) does not play").arg(i + 1).arg(name)));
        QVERIFY(isDefault ? !player.bellActive() : !player.defaultActive());
        most = std::max(most, player.streamsAlive());
        // Now and then the event loop runs between calls, as between two polls.
        if (i % 4 == 3)
            QTest::qWait(20);
    }
    // The one playing, the one cut off and the default chime's.
    QVERIFY2(most <= 3, qPrintable(QString::number(most)));
    QTest::qWait(100);
    QVERIFY(player.streamsAlive() <= 3);
}

void TestSound::everyPlayIsHeard_data()
{
    // The player's folder, the names passed one after the other, and the bell each should
    // sound (0: the default). The same name again and again is what wore the player out.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<int>>("bells");
    const auto repeated = [](const QString& name, int bell, int times) {
        return std::pair(QStringList(times, name), QList<int>(times, bell));
    };
    const QString test = folder() + QStringLiteral("/Bell 3.wav");
    auto [names, bells] = repeated(QStringLiteral("Bell 2"), 2, 8);
    QTest::newRow("title label, the bell by name") << folder() << names << bells;
    std::tie(names, bells) = repeated(test, 3, 8);
    QTest::newRow("Test, the bell by file") << folder() << names << bells;
    std::tie(names, bells) = repeated(QStringLiteral("Bell 7"), 0, 8);
    QTest::newRow("a name that is no bell, the default") << folder() << names << bells;
    std::tie(names, bells) = repeated(QStringLiteral("Bell 3"), 0, 6);
    QTest::newRow("a bell file that does not decode, the default")
        << broken_.path() << names << bells;
    QTest::newRow("bells and the default in turn")
        << folder()
        << QStringList{QStringLiteral("Bell 1"),
                       folder() + QStringLiteral("/Bell 4.wav"),
                       QString(),
                       test,
                       folder() + QStringLiteral("/"),
                       QStringLiteral("Bell 1")}
        << QList<int>{1, 4, 0, 3, 0, 1};
}

void TestSound::everyPlayIsHeard()
{
    QFETCH(QString, folder);
    QFETCH(QStringList, names);
    QFETCH(QList<int>, bells);
    SoundServer* started = serverFor(SoundServer::PulseAudio, SoundServer::Long);
    QVERIFY(started);
    SoundServer& server = *started;

    double longest = 0;
    for (int b : bells)
        longest = std::max(longest, soundingLength(b));
    // Each ring ends before the next call: every one stands on its own in the recording.
    const int interval = int((longest + 0.4) * 1000);
    const qint64 from = server.mark();
    const QList<QByteArray> reports = playAgainst(server, folder, interval, names);
    server.recordFor(2.5); // the last ring's end reaches the recording
    const qint64 to = server.mark();

    // Every call was reported playing, on one stream.
    QCOMPARE(reports.size(), names.size());
    for (const QByteArray& report : reports) {
        const QList<QByteArray> f = report.split(' ');
        QCOMPARE(f.size(), 3);
        QVERIFY2(f[0] == "1" || f[1] == "1", report.constData());
        QVERIFY2(f[2].toInt() == 1, report.constData());
    }

    // And every call was heard: one ring each, as long as its bell, as loud as the first.
    const QVector<Ring> rings = ringsIn(server.recording(from, to), 0.25);
    const QString heard = describe(rings);
    QVERIFY2(rings.size() == names.size(), qPrintable(QStringLiteral("%1 calls, %2 rings heard: %3")
                                                          .arg(names.size())
                                                          .arg(rings.size())
                                                          .arg(heard)));
    for (qsizetype i = 0; i < rings.size(); ++i) {
        const double want = soundingLength(bells[i]);
        QVERIFY2(std::abs(rings[i].length - want) < 0.3,
                 qPrintable(QStringLiteral("ring %1 lasts %2s, its bell %3s: %4")
                                .arg(i + 1)
                                .arg(rings[i].length)
                                .arg(want)
                                .arg(heard)));
        QVERIFY2(rings[i].peakDb > -30,
                 qPrintable(QStringLiteral("ring %1 nearly silent: %2").arg(i + 1).arg(heard)));
        if (i > 0 && bells[i] == bells[0])
            QVERIFY2(
                std::abs(rings[i].peakDb - rings[0].peakDb) < 3,
                qPrintable(
                    QStringLiteral("ring %1 not as loud as the first: %2").arg(i + 1).arg(heard)));
        if (i > 0) {
            const double gap = rings[i].start - rings[i - 1].start;
            QVERIFY2(std::abs(gap - interval / 1000.0) < 0.4,
                     qPrintable(QStringLiteral("ring %1 comes %2s after the one before: %3")
                                    .arg(i + 1)
                                    .arg(gap)
                                    .arg(heard)));
        }
    }
}

SoundServer* TestSound::serverFor(SoundServer::Kind kind, SoundServer::Latency latency)
{
    if (server_ && serverKind_ == kind && serverLatency_ == latency)
        return server_.get();
    server_.reset();
    auto started = std::make_unique<SoundServer>(kind, latency);
    const QString failed = started->start();
    if (!failed.isEmpty()) {
        qWarning("%s", qPrintable(failed));
        return nullptr;
    }
    server_ = std::move(started);
    serverKind_ = kind;
    serverLatency_ = latency;
    return server_.get();
}

void TestSound::ringRows(SoundServer::Kind)
{
    // A minute's rings, one at every poll (2 s), on each of the sound servers of Debian's
    // desktops, the sink at a short and at a long latency; the bell shorter and longer than
    // a poll.
    QTest::addColumn<int>("latency");
    QTest::addColumn<int>("bell");
    QTest::addColumn<double>("seconds");
    for (const auto& [latency, name] :
         {std::pair(SoundServer::Long, "long"), std::pair(SoundServer::Short, "short")}) {
        QTest::addRow("%s latency, bell of 1.2 s", name) << int(latency) << 1 << 1.2;
        QTest::addRow("%s latency, bell of 2.5 s", name) << int(latency) << 2 << 2.5;
    }
}

void TestSound::everyRingIsWhole(SoundServer::Kind kind)
{
    QFETCH(int, latency);
    QFETCH(int, bell);
    QFETCH(double, seconds);
    SoundServer* server = serverFor(SoundServer::Kind(kind), SoundServer::Latency(latency));
    QVERIFY2(server, "the sound server does not run");
    constexpr int kRings = 7;
    constexpr int kPoll = 2000;
    const qint64 from = server->mark();
    const QList<QByteArray> reports = playAgainst(
        *server, tones_.path(), kPoll, QStringList(kRings, QStringLiteral("Bell %1").arg(bell)));
    QCOMPARE(reports.size(), kRings);
    server->recordFor(seconds + 2.5);
    const QVector<Ring> rings = strikesIn(server->recording(from, server->mark()));
    const QString heard = describe(rings);
    QVERIFY2(rings.size() == kRings,
             qPrintable(QStringLiteral("%1 rings heard: %2").arg(rings.size()).arg(heard)));
    for (qsizetype i = 0; i < rings.size(); ++i) {
        // The whole bell, or up to the next ring.
        const bool last = i + 1 == rings.size();
        const double want = last ? seconds : std::min(seconds, rings[i + 1].start - rings[i].start);
        QVERIFY2(std::abs(rings[i].length - want) < 0.15,
                 qPrintable(QStringLiteral("ring %1 lasts %2s, not %3s: %4")
                                .arg(i + 1)
                                .arg(rings[i].length)
                                .arg(want)
                                .arg(heard)));
        QVERIFY2(std::abs(rings[i].peakDb - rings[0].peakDb) < 3,
                 qPrintable(
                     QStringLiteral("ring %1 not as loud as the first: %2").arg(i + 1).arg(heard)));
        if (i > 0) {
            const double gap = rings[i].start - rings[i - 1].start;
            QVERIFY2(std::abs(gap - kPoll / 1000.0) < 0.35,
                     qPrintable(QStringLiteral("ring %1 comes %2s after the one before: %3")
                                    .arg(i + 1)
                                    .arg(gap)
                                    .arg(heard)));
        }
    }
}

void TestSound::cleanupTestCase()
{
    server_.reset();
}

int main(int argc, char** argv)
{
    if (argc >= 4 && qstrcmp(argv[1], "--play") == 0)
        return playInOwnProcess(argc, argv);
    // Recording the rings on four servers takes longer than QtTest's usual five minutes.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "840000");
    QApplication app(argc, argv);
    TestSound test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sound.moc"
