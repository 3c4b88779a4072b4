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

// A private PulseAudio server with a null sink whose monitor is recorded, as the desktop's
// sound server would play it.
class SoundServer
{
public:
    ~SoundServer()
    {
        for (QProcess* p : {&recorder_, &server_}) {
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
        const QString socket = dir_.filePath(QStringLiteral("run/native"));
        env_.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + socket);

        server_.setProcessEnvironment(env_);
        server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server_.setStandardOutputFile(QProcess::nullDevice());
        server_.start(
            QStringLiteral("pulseaudio"),
            {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
             QStringLiteral("--use-pid-file=no"), QStringLiteral("--exit-idle-time=-1"),
             QStringLiteral("--disallow-exit"), QStringLiteral("--log-level=error"),
             QStringLiteral("-L"),
             QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket,
             QStringLiteral("-L"),
             QStringLiteral("module-null-sink sink_name=kiv_test rate=%1 channels=2").arg(kRate),
             QStringLiteral("-L"), QStringLiteral("module-always-sink")});
        if (!server_.waitForStarted(10000))
            return QStringLiteral("pulseaudio does not start (bash tools/install-deps.sh test)");
        QElapsedTimer waited;
        waited.start();
        while (!answers()) {
            if (server_.state() == QProcess::NotRunning || waited.elapsed() > 15000)
                return QStringLiteral("pulseaudio does not answer");
            QTest::qWait(100);
        }

        file_ = dir_.filePath(QStringLiteral("record.raw"));
        recorder_.setProcessEnvironment(env_);
        recorder_.setStandardOutputFile(file_);
        recorder_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        recorder_.start(QStringLiteral("parec"),
                        {QStringLiteral("-d"), QStringLiteral("kiv_test.monitor"),
                         QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                         QStringLiteral("--rate=%1").arg(kRate), QStringLiteral("--channels=1"),
                         QStringLiteral("--latency-msec=20")});
        if (!recorder_.waitForStarted(10000))
            return QStringLiteral("parec does not start");
        waited.restart();
        while (QFileInfo(file_).size() == 0) {
            if (recorder_.state() == QProcess::NotRunning || waited.elapsed() > 10000)
                return QStringLiteral("parec records nothing");
            QTest::qWait(50);
        }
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

private:
    bool answers() const
    {
        QProcess info;
        info.setProcessEnvironment(env_);
        info.start(QStringLiteral("pactl"), {QStringLiteral("info")});
        return info.waitForFinished(5000) && info.exitStatus() == QProcess::NormalExit &&
               info.exitCode() == 0;
    }

    QTemporaryDir dir_;
    QProcessEnvironment env_;
    QProcess server_;
    QProcess recorder_;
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
            app.quit();
            return;
        }
        player.sndPlaySound(names[played], Sound::SND_ASYNC);
        printf("%d %d %lld\n", int(player.bellActive()), int(player.defaultActive()),
               qlonglong(player.effectsAlive()));
        fflush(stdout);
        ++played;
        // From the start, not from the last tick: no drift over many plays.
        tick.start(int(std::max<qint64>(0, qint64(played) * interval - clock.elapsed())));
    });
    tick.start(0);
    return app.exec();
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
    void cleanupTestCase();

private:
    QTemporaryDir dir_;
    // The bells, but "Bell 3.wav" is no wave file.
    QTemporaryDir broken_;
    std::unique_ptr<SoundServer> server_;
    QString folder() const { return dir_.path(); }
    QString bell(int n) const { return dir_.filePath(QStringLiteral("Bell %1.wav").arg(n)); }
};

void TestSound::initTestCase()
{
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
    QCOMPARE(player.effectsAlive(), 0); // nothing made before the first call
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
        most = std::max(most, player.effectsAlive());
        // Now and then the event loop runs between calls, as between two polls.
        if (i % 4 == 3)
            QTest::qWait(20);
    }
    // The one playing, the one cut off and the default chime's.
    QVERIFY2(most <= 3, qPrintable(QString::number(most)));
    QTest::qWait(100);
    QVERIFY(player.effectsAlive() <= 3);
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
    // One sound server for all the rows, started at the first.
    if (!server_) {
        auto started = std::make_unique<SoundServer>();
        const QString failed = started->start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        server_ = std::move(started);
    }
    SoundServer& server = *server_;

    double longest = 0;
    for (int b : bells)
        longest = std::max(longest, soundingLength(b));
    // Each ring ends before the next call: every one stands on its own in the recording.
    const int interval = int((longest + 0.4) * 1000);
    const qint64 from = server.mark();
    QProcess player;
    player.setProcessEnvironment(server.environment());
    player.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    player.start(QCoreApplication::applicationFilePath(),
                 QStringList{QStringLiteral("--play"), folder, QString::number(interval)} + names);
    QVERIFY(player.waitForStarted(10000));
    QVERIFY(player.waitForFinished(int(names.size()) * interval + 30000));
    QCOMPARE(player.exitStatus(), QProcess::NormalExit);
    QCOMPARE(player.exitCode(), 0);
    QTest::qWait(300); // the last ring's end reaches the recording
    const qint64 to = server.mark();

    // Every call was reported playing (a file found broken only while it is read plays the
    // default a moment later), with never more than three effects alive.
    const QList<QByteArray> reports = player.readAllStandardOutput().trimmed().split('\n');
    QCOMPARE(reports.size(), names.size());
    for (const QByteArray& report : reports) {
        const QList<QByteArray> f = report.split(' ');
        QCOMPARE(f.size(), 3);
        QVERIFY2(f[0] == "1" || f[1] == "1", report.constData());
        QVERIFY2(f[2].toInt() <= 3, report.constData());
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

void TestSound::cleanupTestCase()
{
    server_.reset();
}

int main(int argc, char** argv)
{
    if (argc >= 4 && qstrcmp(argv[1], "--play") == 0)
        return playInOwnProcess(argc, argv);
    QApplication app(argc, argv);
    TestSound test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sound.moc"
