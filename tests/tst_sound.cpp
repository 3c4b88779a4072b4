#include "alarm/bellsynth.h"
#include "alarm/sound.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <cmath>

using namespace kiv;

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

private:
    QTemporaryDir dir_;
    QString folder() const { return dir_.path(); }
    QString bell(int n) const { return dir_.filePath(QStringLiteral("Bell %1.wav").arg(n)); }
};

void TestSound::initTestCase()
{
    for (int n = 1; n <= 4; ++n) {
        QFile f(bell(n));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bellsynth::wave(n));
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
    QTest::newRow("Test Bell 3") << f + "/Bell 3.wav" << 3;
    QTest::newRow("Test Bell 4") << f + "/Bell 4.wav" << 4;
    QTest::newRow("Test, none selected") << f + "/" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("small letters") << "bell 1" << 0;
    QTest::newRow("Bell 7") << "Bell 7" << 0;
    QTest::newRow("Bell 0") << "Bell 0" << 0;
    QTest::newRow("blank after") << "Bell 1 " << 0;
    QTest::newRow("with extension") << "Bell 1.wav" << 0;
    QTest::newRow("path as a name") << "../Bell 1" << 0;
    QTest::newRow("other folder") << "/tmp/Bell 2.wav" << 0;
    QTest::newRow("folder above") << f + "/../" + QDir(f).dirName() + "/Bell 2.wav" << 0;
    QTest::newRow("Bell 5 file") << f + "/Bell 5.wav" << 0;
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
    QTRY_VERIFY(player.defaultActive());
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

QTEST_MAIN(TestSound)
#include "tst_sound.moc"
