// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "alarm/bellsynth.h"
#include "alarm/sound.h"
#include "app/soundplayer.h"
#include "support/fakes.h"
#include "support/soundserver.h"
#include "windows/missed.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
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
using kiv::test::SoundServer;

namespace
{

constexpr int kRate = bellsynth::kSampleRate;

// One sounding stretch of a recording.
struct Ring {
    double start;
    double length;
    double peakDb;
};

// The level of the FRAME samples from i on, in dB of the full scale (-120: silence).
double frameDb(const QVector<qint16>& pcm, qsizetype i, int frame)
{
    double power = 0;
    for (int k = 0; k < frame; ++k)
        power += double(pcm[i + k]) * pcm[i + k];
    power /= frame;
    return power > 0 ? 10 * std::log10(power / (32768.0 * 32768.0)) : -120;
}

// The sounding stretches of mono samples: 10 ms frames above -50 dBFS, gaps shorter than
// BRIDGE seconds joined (so that a dropout of the sound server does not split a ring).
QVector<Ring> ringsIn(const QVector<qint16>& pcm, double bridge)
{
    constexpr int frame = kRate / 100;
    QVector<Ring> found;
    std::optional<Ring> cur;
    double lastLoud = 0;
    for (qsizetype i = 0; i + frame <= pcm.size(); i += frame) {
        const double db = frameDb(pcm, i, frame);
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

// Why ring i (from 0) of RINGS is not as loud as the first (within 3 dB); empty when it is.
QString softerOrLouder(const QVector<Ring>& rings, qsizetype i)
{
    if (std::abs(rings[i].peakDb - rings[0].peakDb) < 3)
        return {};
    return QStringLiteral("ring %1 not as loud as the first: %2").arg(i + 1).arg(describe(rings));
}

// Why ring i (from 1) of RINGS does not come SPACING seconds, within TOLERANCE, after the one
// before; empty when it does.
QString offBeat(const QVector<Ring>& rings, qsizetype i, double spacing, double tolerance)
{
    const double gap = rings[i].start - rings[i - 1].start;
    if (std::abs(gap - spacing) < tolerance)
        return {};
    return QStringLiteral("ring %1 comes %2s after the one before: %3")
        .arg(i + 1)
        .arg(gap)
        .arg(describe(rings));
}

// Whether this process has mapped Qt Multimedia or the sound server's client library.
bool soundStackMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        qFatal("/proc/self/maps cannot be read");
    const QByteArray all = maps.readAll();
    return all.contains("libQt6Multimedia") || all.contains("libpulse");
}

// The sound server's clients: the process id of each.
QList<qint64> clientsOf(const SoundServer& server)
{
    QProcess pactl;
    pactl.setProcessEnvironment(server.environment());
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("clients")});
    if (!pactl.waitForFinished(10000))
        qFatal("pactl did not answer");
    QList<qint64> pids;
    for (const QByteArray& line : pactl.readAllStandardOutput().split('\n')) {
        const QByteArray l = line.trimmed();
        if (l.startsWith("application.process.id = "))
            pids << l.mid(25).replace('"', "").toLongLong();
    }
    return pids;
}

// The threads of this process.
qsizetype threadsOfThisProcess()
{
    return QDir(QStringLiteral("/proc/self/task"))
        .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
        .size();
}

// A process's peak resident memory in kB (0 when it is gone).
qint64 peakKbOf(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// This process plays to SERVER while it lives (the player it starts inherits it).
class PlayingTo
{
public:
    explicit PlayingTo(const SoundServer& server)
        : had_(qEnvironmentVariableIsSet("PULSE_SERVER")), old_(qgetenv("PULSE_SERVER"))
    {
        qputenv("PULSE_SERVER",
                server.environment().value(QStringLiteral("PULSE_SERVER")).toLocal8Bit());
    }
    ~PlayingTo()
    {
        if (had_)
            qputenv("PULSE_SERVER", old_);
        else
            qunsetenv("PULSE_SERVER");
    }
    PlayingTo(const PlayingTo&) = delete;
    PlayingTo& operator=(const PlayingTo&) = delete;

private:
    bool had_;
    QByteArray old_;
};

// The player in a process of its own (this test program with "--play"), so that it finds
// the sound server as the program does at its start: FOLDER INTERVAL_MS LIBRARY FLAGS PREPARE
// NAME... plays the names one after the other, INTERVAL_MS apart, with the sound player
// PLAYER and the call's FLAGS; with PREPARE 1 the first name is made ready 2 s before, as an
// alarm's poll does. It prints "idle M" before that (M 1 when the sound stack is mapped), then
// for each call what it returned, whether the player reports a bell or the default playing and
// how many streams are alive, "told WORDS" for each problem told, and "after M" at its end.
int playInOwnProcess(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const int interval = QByteArray(argv[3]).toInt();
    const QString library = QString::fromLocal8Bit(argv[4]);
    const unsigned flags = QByteArray(argv[5]).toUInt();
    const bool prepare = QByteArray(argv[6]) == "1";
    QStringList names;
    for (int i = 7; i < argc; ++i)
        names << QString::fromLocal8Bit(argv[i]);
    SoundPlayer player(folder, {library});
    player.problem = [](const QString& words) {
        printf("told %s\n", qPrintable(words));
        fflush(stdout);
    };
    QElapsedTimer clock;
    clock.start();
    int played = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setSingleShot(true);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (played == names.size()) {
            // The last sound plays to its end before the player goes.
            QTimer::singleShot(3000, &app, [&] {
                printf("after %d\n", int(soundStackMapped()));
                fflush(stdout);
                app.quit();
            });
            return;
        }
        const bool ok = player.sndPlaySound(names[played], flags);
        printf("%d %d %d %lld\n", int(ok), int(player.bellActive()), int(player.defaultActive()),
               qlonglong(player.streamsAlive()));
        fflush(stdout);
        ++played;
        // From the start, not from the last tick: no drift over many plays.
        tick.start(int(std::max<qint64>(0, qint64(played) * interval - clock.elapsed())));
    });
    // The program plays nothing in its first seconds (its first poll is 2 s after the start,
    // its first alarm usually much later).
    QTimer::singleShot(3000, &app, [&] {
        printf("idle %d\n", int(soundStackMapped()));
        fflush(stdout);
        if (prepare && !names.isEmpty())
            player.prepare(names.first());
        QTimer::singleShot(prepare ? 2000 : 0, &app, [&] {
            clock.start();
            tick.start(0);
        });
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
        const double db = frameDb(pcm, i, frame);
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

// What a player in its own process reported (see playInOwnProcess).
struct Played {
    // One line per call.
    QList<QByteArray> calls;
    bool mappedIdle = true;
    bool mappedAfter = false;
    // The problems told, in order.
    QStringList told;
    // The recording's mark when the first call was reported, -1 without a server.
    qint64 firstCallMark = -1;
};

// Runs this program as the player in ENVIRONMENT, SERVER's unless given; empty calls when it
// failed.
Played playAgainst(const SoundServer* server, const QString& folder, int interval,
                   const QStringList& names, unsigned flags = Sound::SND_ASYNC,
                   const QString& library = QStringLiteral(KIV_SOUND_PLAYER),
                   std::optional<QProcessEnvironment> environment = std::nullopt,
                   bool prepare = true)
{
    QProcess player;
    player.setProcessEnvironment(environment ? *environment : server->environment());
    player.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    player.start(QCoreApplication::applicationFilePath(),
                 QStringList{QStringLiteral("--play"), folder, QString::number(interval), library,
                             QString::number(flags), prepare ? u"1"_s : u"0"_s} +
                     names);
    Played out;
    if (!player.waitForStarted(10000))
        return out;
    QElapsedTimer waited;
    waited.start();
    const qint64 limit = qint64(names.size()) * interval + 35000;
    bool idleSeen = false;
    while (player.state() != QProcess::NotRunning || player.canReadLine()) {
        if (!player.canReadLine()) {
            if (waited.elapsed() > limit)
                return {};
            player.waitForReadyRead(5);
            continue;
        }
        const QByteArray line = player.readLine().trimmed();
        if (line.startsWith("idle ")) {
            idleSeen = true;
            out.mappedIdle = line.endsWith('1');
        } else if (line.startsWith("after ")) {
            out.mappedAfter = line.endsWith('1');
        } else if (line.startsWith("told ")) {
            out.told << QString::fromLocal8Bit(line.mid(5));
        } else if (idleSeen && !line.isEmpty()) {
            if (out.calls.isEmpty() && server)
                out.firstCallMark = server->mark();
            out.calls << line;
        }
    }
    player.waitForFinished(5000);
    // libpulse now and then aborts while Qt tears its connection down at the end of a
    // process, after the last sound: the calls that were made are what counts.
    if (player.exitStatus() != QProcess::NormalExit || player.exitCode() != 0)
        qWarning("the player ended with status %d, code %d after %lld calls",
                 int(player.exitStatus()), player.exitCode(), qlonglong(out.calls.size()));
    return out;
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
    void synthesisGivesTheSoundsItAlwaysGave_data();
    void synthesisGivesTheSoundsItAlwaysGave();
    void defaultChimeIsOurOwn();
    void callsSayWhetherTheSoundWentToADevice_data();
    void callsSayWhetherTheSoundWentToADevice();
    void playerCutsOffTheSoundStillPlaying();
    void nothingOfTheBellStaysAfterTheQuiet();
    void aBellTooCostlyIsRefused_data();
    void aBellTooCostlyIsRefused();
    void aBellNotHeardIsToldBesideTheAlarm();
    void undecodableBellFileFallsBackToDefault();
    void defaultLeavesNoFileBehind();
    void manyPlaysEachStartAndLeaveNoEffectsBehind();
    void everyPlayIsHeard_data();
    void everyPlayIsHeard();
    void testAfterAQuietIsWhole();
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

void TestSound::synthesisGivesTheSoundsItAlwaysGave_data()
{
    // SHA-256 of each synthesised wave file: a change of the synthesis shows here first.
    QTest::addColumn<int>("bell");
    QTest::addColumn<QByteArray>("sha256");
    QTest::newRow("default chime")
        << 0 << QByteArray("0e2a651cd8e135260ae9ef346505349699373ad53f95032f8e860891d0de521b");
    QTest::newRow("Bell 1")
        << 1 << QByteArray("5a1d38e51071a784891942d9df5da327d72f3d534f1f642f3d493739a6de09d1");
    QTest::newRow("Bell 2")
        << 2 << QByteArray("78a2766d61c397d86a261c0b8b9e59339c0c55a075c0b7b462c8df70d8c11d27");
    QTest::newRow("Bell 3")
        << 3 << QByteArray("f82a8ff9c05af01b3e069317516488de13c11adbf957d735989345f2d660b821");
    QTest::newRow("Bell 4")
        << 4 << QByteArray("3cef42cae7dd2e1aca2498db53a3f7271df0eaa52dfe4f71899128d7e718595a");
}

void TestSound::synthesisGivesTheSoundsItAlwaysGave()
{
    QFETCH(int, bell);
    QFETCH(QByteArray, sha256);
    QCOMPARE(QCryptographicHash::hash(bellsynth::wave(bell), QCryptographicHash::Sha256).toHex(),
             sha256);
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

void TestSound::callsSayWhetherTheSoundWentToADevice_data()
{
    // The player's surroundings (a sound server or none; the real player, none, or a stand-in
    // that crashes, hangs or ends at once), what each call returns (1: not known to fail), the
    // rings recorded and the words of the problem told, once. The program itself never maps
    // the sound stack: its player does.
    QTest::addColumn<bool>("server");
    QTest::addColumn<QString>("player");
    QTest::addColumn<uint>("flags");
    QTest::addColumn<int>("interval");
    QTest::addColumn<QByteArray>("returns");
    QTest::addColumn<int>("rings");
    QTest::addColumn<QString>("told");
    const uint async = Sound::SND_ASYNC;
    QTest::newRow("sound server") << true << "real" << async << 2000 << "11"_ba << 2 << "";
    QTest::newRow("no sound server")
        << false << "real" << async << 2000 << "10"_ba << 0 << "no sound server";
    QTest::newRow("no sound player")
        << true << "missing" << async << 2000 << "00"_ba << 0 << "the sound player";
    QTest::newRow("a player that crashes")
        << true << "exec kill -SEGV $$" << async << 2000 << "11"_ba << 0 << "crashed";
    // Killed after five seconds without an answer; the next call starts another one.
    QTest::newRow("a player that hangs")
        << true << "exec sleep 600" << async << 6000 << "11"_ba << 0 << "did not answer";
    QTest::newRow("a player that ends at once")
        << true << "exit 3" << async << 2000 << "11"_ba << 0 << "status 3";
    QTest::newRow("waiting for the end") << true << "real" << 0u << 2000 << "00"_ba << 0 << "";
    QTest::newRow("an unknown flag")
        << true << "real" << (async | 2u) << 2000 << "00"_ba << 0 << "";
}

void TestSound::callsSayWhetherTheSoundWentToADevice()
{
    QFETCH(bool, server);
    QFETCH(QString, player);
    QFETCH(uint, flags);
    QFETCH(int, interval);
    QFETCH(QByteArray, returns);
    QFETCH(int, rings);
    QFETCH(QString, told);
    SoundServer* running = serverFor(SoundServer::PulseAudio, SoundServer::Short);
    QVERIFY2(running, "the sound server does not run");
    QProcessEnvironment environment = running->environment();
    if (!server)
        environment.insert(QStringLiteral("PULSE_SERVER"),
                           QStringLiteral("unix:") + dir_.filePath(QStringLiteral("no-server")));
    QTemporaryDir standIns;
    QString program = QStringLiteral(KIV_SOUND_PLAYER);
    if (player == QLatin1String("missing")) {
        program = standIns.filePath(QStringLiteral("kivplay"));
    } else if (player != QLatin1String("real")) {
        program = standIns.filePath(QStringLiteral("kivplay"));
        QFile script(program);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n" + player.toUtf8() + "\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    const QStringList names = {QStringLiteral("Bell 1"), QStringLiteral("no such bell")};
    const qint64 from = running->mark();
    const Played played =
        playAgainst(running, tones_.path(), interval, names, flags, program, environment, false);
    running->recordFor(1.0);
    QCOMPARE(played.calls.size(), names.size());
    QVERIFY(!played.mappedIdle);
    QVERIFY(!played.mappedAfter);
    QByteArray returned;
    for (const QByteArray& call : played.calls)
        returned += call.split(' ').value(0);
    QCOMPARE(returned, returns);
    const QString toldText = played.told.join(QStringLiteral(" | "));
    if (told.isEmpty()) {
        QVERIFY2(played.told.isEmpty(), qPrintable(toldText));
    } else {
        QVERIFY2(played.told.size() == 1 && played.told.first().contains(told),
                 qPrintable(toldText));
        QVERIFY2(played.told.first().startsWith(QLatin1String("The bell could not be played: ")),
                 qPrintable(toldText));
    }
    const QVector<Ring> heard = ringsIn(running->recording(from, running->mark()), 0.25);
    QVERIFY2(heard.size() == rings, qPrintable(describe(heard)));
}

void TestSound::playerCutsOffTheSoundStillPlaying()
{
    // Bell 2 (2.5 s), and after 0.6 s Bell 1 (1.2 s): one ring that ends when Bell 1 does, at
    // most the stream's buffer of Bell 2 in between. Played side by side it would last 2.5 s,
    // one after the other 3.7 s.
    SoundServer* server = serverFor(SoundServer::PulseAudio, SoundServer::Short);
    QVERIFY2(server, "the sound server does not run");
    const qint64 from = server->mark();
    const Played played = playAgainst(server, tones_.path(), 600,
                                      {QStringLiteral("Bell 2"), QStringLiteral("Bell 1")});
    server->recordFor(1.0);
    QCOMPARE(played.calls.size(), 2);
    const QVector<Ring> rings = ringsIn(server->recording(from, server->mark()), 0.25);
    const QString heard = describe(rings);
    QVERIFY2(rings.size() == 1, qPrintable(heard));
    QVERIFY2(rings[0].length > 1.7 && rings[0].length < 2.15, qPrintable(heard));
}

void TestSound::nothingOfTheBellStaysAfterTheQuiet()
{
    // The bell made ready, then a minute's rings one poll apart, all on one player and one
    // stream; a few quiet seconds after the last sound the player has ended, and with it its
    // threads, its memory and its connection to the sound server. The program itself never
    // had a thread or a mapping of the sound stack.
    SoundServer* server = serverFor(SoundServer::PulseAudio, SoundServer::Short);
    QVERIFY2(server, "the sound server does not run");
    const PlayingTo playing(*server);
    const qsizetype threads = threadsOfThisProcess();
    SoundPlayer player(tones_.path(), {QStringLiteral(KIV_SOUND_PLAYER)});
    QCOMPARE(player.playerPid(), 0); // nothing before the first call
    player.prepare(QStringLiteral("Bell 1"));
    const qint64 pid = player.playerPid();
    QVERIFY(pid > 0);
    QTRY_VERIFY_WITH_TIMEOUT(clientsOf(*server).contains(pid), 5000);
    for (int ring = 0; ring < 3; ++ring) {
        // Rings apart as the alarms of a day are: the player stays between them (the point).
        QTest::qWait(2000);
        QVERIFY(player.sndPlaySound(QStringLiteral("Bell 1"), Sound::SND_ASYNC));
        QVERIFY(player.bellActive());
        QCOMPARE(player.playerPid(), pid);
        QCOMPARE(player.streamsAlive(), 1);
    }
    QElapsedTimer quiet;
    quiet.start();
    QTRY_VERIFY_WITH_TIMEOUT(player.playerPid() == 0, 1200 + SoundPlayer::kQuietMs + 2000);
    // Not before the bell (1.2 s) and the quiet have passed.
    QVERIFY2(quiet.elapsed() >= 1200 + SoundPlayer::kQuietMs - 300,
             qPrintable(QString::number(quiet.elapsed())));
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)),
                             SoundPlayer::kEndMs + 1000);
    // (Its other clients are the recorder and pactl.)
    QTRY_VERIFY_WITH_TIMEOUT(!clientsOf(*server).contains(pid), 3000);
    QVERIFY(!clientsOf(*server).contains(QCoreApplication::applicationPid()));
    QCOMPARE(player.streamsAlive(), 0);
    QVERIFY(!soundStackMapped());
    QCOMPARE(threadsOfThisProcess(), threads);
    // The next ring starts another player.
    QVERIFY(player.sndPlaySound(QStringLiteral("Bell 1"), Sound::SND_ASYNC));
    QVERIFY(player.bellActive());
    QVERIFY(player.playerPid() > 0 && player.playerPid() != pid);
}

void TestSound::aBellTooCostlyIsRefused_data()
{
    // A bell file too large to read, or whose sound lasts too long: refused with words that
    // name it, once; the default chime rings instead.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("words");
    QTest::newRow("a file of 1 GB") << "large"
                                    << "is too large for a bell (1024.0 MB";
    QTest::newRow("a sound of 11 minutes") << "long"
                                           << "is too long for a bell (11.0 minutes";
}

void TestSound::aBellTooCostlyIsRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, words);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Bell 2.wav"));
    {
        // 8-bit mono at 8 kHz: 11 minutes in 5 MB. The 1 GB file is sparse: it takes no disk.
        const qint64 data = kind == QLatin1String("large") ? (qint64(1) << 30) - 44 : 8000 * 660;
        QByteArray head = bellsynth::waveFile({}).left(44);
        qToLittleEndian<quint32>(quint32(data + 36), head.data() + 4);
        qToLittleEndian<quint16>(1, head.data() + 22);    // mono
        qToLittleEndian<quint32>(8000, head.data() + 24); // rate
        qToLittleEndian<quint32>(8000, head.data() + 28); // bytes a second
        qToLittleEndian<quint16>(1, head.data() + 32);    // bytes a frame
        qToLittleEndian<quint16>(8, head.data() + 34);    // bits
        qToLittleEndian<quint32>(quint32(data), head.data() + 40);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(head);
        QVERIFY(f.resize(44 + data));
    }
    SoundPlayer player(folder.path(), {QStringLiteral(KIV_SOUND_PLAYER)});
    QStringList told;
    player.problem = [&](const QString& w) {
        if (w.contains(QDir::toNativeSeparators(path)))
            told << w;
    };
    for (int ring = 0; ring < 3; ++ring) {
        QElapsedTimer call;
        call.start();
        player.sndPlaySound(QStringLiteral("Bell 2"), Sound::SND_ASYNC);
        // The call reads nothing of the file: the window does not wait for it.
        QVERIFY2(call.elapsed() < 200, qPrintable(QString::number(call.elapsed())));
        QVERIFY(player.defaultActive());
        QVERIFY(!player.bellActive());
        QVERIFY(player.playerPid() > 0);
        QVERIFY2(peakKbOf(player.playerPid()) < 200 * 1024,
                 qPrintable(QString::number(peakKbOf(player.playerPid()))));
    }
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().contains(words), qPrintable(told.first()));
    QVERIFY2(told.first().endsWith(QLatin1String("the default chime rings instead.")),
             qPrintable(told.first()));
}

void TestSound::aBellNotHeardIsToldBesideTheAlarm()
{
    // What the sound says it could not play is told beside the alarm, which rings as always:
    // in a notification of its own where there is a notification service, else in the note of
    // the "Missed alarms" window.
    const QString words = QStringLiteral("The bell could not be played: the sound player "
                                         "/opt/kiv/kivplay is missing.");
    {
        test::Fixture fx;
        fx.app().Main();
        QVERIFY(fx.sound.problem);
        fx.sound.problem(words);
        QCOMPARE(fx.notifier.sent.last(), (QStringList{QStringLiteral("Bell not heard"), words}));
        QCOMPARE(fx.notifier.tags.last(), QStringLiteral("sound"));
        // And no window follows a moment later: a wait that is the point.
        QTest::qWait(50);
        QVERIFY(!fx.app().form(u"missed")->isLoaded());
    }
    test::Fixture fx;
    Services services;
    services.clock = &fx.clock;
    services.messages = &fx.messages;
    services.sound = &fx.sound;
    services.tray = &fx.tray;
    services.exit = [](int code) { QFAIL(qPrintable(QStringLiteral("exit %1").arg(code))); };
    {
        App app(fx.folder(), services);
        app.Main();
        fx.sound.problem(words);
        QTRY_VERIFY(app.form(u"missed")->isLoaded() && app.form(u"missed")->widget()->isVisible());
        auto* list = test::child<QListWidget>(app.form(u"missed")->widget(), "List1");
        QVERIFY(list && list->count() >= 1);
        QCOMPARE(list->item(0)->text(), words);
        // "OK" clears it.
        app.clearMissed();
        QVERIFY(app.writeProblem().isEmpty());
        QVERIFY(fx.messages.shown.isEmpty());
    }
    // The program gone, nothing is told to it any more.
    QVERIFY(!fx.sound.problem);
}

void TestSound::undecodableBellFileFallsBackToDefault()
{
    QTemporaryDir other;
    QFile f(other.filePath(QStringLiteral("Bell 3.wav")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("this is no wave file at all, just text that fills a few bytes\n");
    f.close();
    SoundPlayer player(other.path(), {QStringLiteral(KIV_SOUND_PLAYER)});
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
        SoundPlayer player(folder(), {QStringLiteral(KIV_SOUND_PLAYER)});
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
    SoundPlayer player(folder(), {QStringLiteral(KIV_SOUND_PLAYER)});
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
        player.sndPlaySound(name, Sound::SND_ASYNC);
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
    // Nor more a moment later, once the cut ones have ended: a wait that is the point.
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
    const Played played = playAgainst(&server, folder, interval, names);
    server.recordFor(2.5); // the last ring's end reaches the recording
    const qint64 to = server.mark();

    // Every call went to the device and was reported playing, on one stream.
    QCOMPARE(played.calls.size(), names.size());
    QVERIFY(!played.mappedIdle);
    for (const QByteArray& report : played.calls) {
        const QList<QByteArray> f = report.split(' ');
        QCOMPARE(f.size(), 4);
        QVERIFY2(f[0] == "1", report.constData());
        QVERIFY2(f[1] == "1" || f[2] == "1", report.constData());
        QVERIFY2(f[3].toInt() == 1, report.constData());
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
            QVERIFY2(softerOrLouder(rings, i).isEmpty(), qPrintable(softerOrLouder(rings, i)));
        if (i > 0)
            QVERIFY2(offBeat(rings, i, interval / 1000.0, 0.4).isEmpty(),
                     qPrintable(offBeat(rings, i, interval / 1000.0, 0.4)));
    }
}

void TestSound::testAfterAQuietIsWhole()
{
    // "Test" pressed now and then: each press comes after the player has ended, so each plays
    // on a new player and a new stream, never made ready, to a sink that renders far ahead.
    // Every one is heard whole.
    SoundServer* server = serverFor(SoundServer::PulseAudio, SoundServer::Long);
    QVERIFY2(server, "the sound server does not run");
    const QString test = folder() + QStringLiteral("/Bell 3.wav");
    const double want = soundingLength(3);
    const int apart = int(want * 1000) + SoundPlayer::kQuietMs + SoundPlayer::kEndMs;
    const qint64 from = server->mark();
    const Played played =
        playAgainst(server, folder(), apart, QStringList(3, test), Sound::SND_ASYNC,
                    QStringLiteral(KIV_SOUND_PLAYER), std::nullopt, false);
    server->recordFor(2.5);
    QCOMPARE(played.calls.size(), 3);
    const QVector<Ring> rings = ringsIn(server->recording(from, server->mark()), 0.25);
    const QString heard = describe(rings);
    QVERIFY2(rings.size() == 3, qPrintable(heard));
    for (const Ring& r : rings) {
        QVERIFY2(std::abs(r.length - want) < 0.3, qPrintable(heard));
        QVERIFY2(r.peakDb > -30 && std::abs(r.peakDb - rings[0].peakDb) < 3, qPrintable(heard));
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
    const Played played = playAgainst(server, tones_.path(), kPoll,
                                      QStringList(kRings, QStringLiteral("Bell %1").arg(bell)));
    QCOMPARE(played.calls.size(), kRings);
    // Nothing of the sound stack in the program, before the rings or after them: its player
    // process plays them.
    QVERIFY(!played.mappedIdle);
    QVERIFY(!played.mappedAfter);
    server->recordFor(seconds + 2.5);
    const QVector<Ring> rings = strikesIn(server->recording(from, server->mark()));
    const QString heard = describe(rings);
    QVERIFY2(rings.size() == kRings,
             qPrintable(QStringLiteral("%1 rings heard: %2").arg(rings.size()).arg(heard)));
    // The first ring sounds at once though its stream only opens then. (A recorder at a long
    // latency writes in pieces too big to tell the moment of the call.)
    if (latency == SoundServer::Short) {
        const double called = double(played.firstCallMark - from) / kRate;
        QVERIFY2(rings[0].start - called < 0.3,
                 qPrintable(QStringLiteral("the first ring sounds %1s after its call: %2")
                                .arg(rings[0].start - called)
                                .arg(heard)));
    }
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
        QVERIFY2(softerOrLouder(rings, i).isEmpty(), qPrintable(softerOrLouder(rings, i)));
        if (i > 0)
            QVERIFY2(offBeat(rings, i, kPoll / 1000.0, 0.35).isEmpty(),
                     qPrintable(offBeat(rings, i, kPoll / 1000.0, 0.35)));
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
