// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The end-to-end tests' clock: under libfaketime with the preload before it, a moved offset
// file and a stop and continue end a cancel-on-set timer's wait with ECANCELED, as the kernel
// ends it when the clock is set and at a resume; other timers wait on. Without the preload
// nothing tells the timer.
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace
{

const QString kFaketime = u"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"_s;

// The offset file as the harness writes it: a new file renamed into place, or written over.
void setOffset(const QString& file, const QString& offset, bool rename = true)
{
    const QString target = rename ? file + u".new"_s : file;
    QFile f(target);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(offset.toLatin1() + '\n');
    f.close();
    if (rename)
        QCOMPARE(
            std::rename(QFile::encodeName(target).constData(), QFile::encodeName(file).constData()),
            0);
}

// The probe under the moved clock, its offset file in a folder of its own ("+0" at the start);
// its lines as they come.
class Probe
{
public:
    explicit Probe(bool preload)
    {
        setOffset(offset_, u"+0"_s);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"FAKETIME_TIMESTAMP_FILE"_s, offset_);
        env.insert(u"FAKETIME_NO_CACHE"_s, u"1"_s);
        env.insert(u"FAKETIME_DONT_FAKE_MONOTONIC"_s, u"1"_s);
        env.insert(u"LD_PRELOAD"_s,
                   preload ? QStringLiteral(KIV_CLOCKSET_PATH) + u':' + kFaketime : kFaketime);
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(KIV_CLOCKPROBE_PATH), QStringList());
    }
    ~Probe()
    {
        process_.kill();
        process_.waitForFinished();
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    // The next line within ms, empty when none came.
    QString line(int ms = 3000)
    {
        QElapsedTimer waited;
        waited.start();
        while (!process_.canReadLine() && waited.elapsed() < ms)
            process_.waitForReadyRead(int(ms - waited.elapsed()));
        return process_.canReadLine() ? QString::fromUtf8(process_.readLine()).trimmed()
                                      : QString();
    }
    qint64 pid() const { return process_.processId(); }

    // The file the probe's clock reads its offset from.
    const QString& offset() const { return offset_; }

private:
    QTemporaryDir dir_;
    const QString offset_ = dir_.filePath(u"clock-offset"_s);
    QProcess process_;
};

struct Cancel {
    bool cancelled = false;
    int left = -1;
    int slept = -1;
};

Cancel parse(const QString& line)
{
    static const QRegularExpression re(u"^cancel ECANCELED left=(\\d+) slept=(-?\\d+)$"_s);
    const auto m = re.match(line);
    if (!m.hasMatch())
        return {};
    return {true, m.captured(1).toInt(), m.captured(2).toInt()};
}

} // namespace

class TestClockSet : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void setAndResumeCancel();
    void withoutPreloadNothingTells();
};

void TestClockSet::initTestCase()
{
    QVERIFY2(QFileInfo::exists(kFaketime),
             "libfaketime is missing (install the test packages: tools/install-deps.sh test)");
}

void TestClockSet::setAndResumeCancel()
{
    Probe probe(true);
    const QString& offset = probe.offset();
    QCOMPARE(probe.line(), u"ready"_s);
    const int baseSlept = [&] {
        // A stop and continue with nothing slept: the resume alone cancels.
        ::kill(pid_t(probe.pid()), SIGSTOP);
        // Stopped a while: the wait is the point.
        QTest::qWait(200);
        ::kill(pid_t(probe.pid()), SIGCONT);
        const Cancel c = parse(probe.line());
        return c.cancelled ? c.slept : -1000;
    }();
    QVERIFY2(baseSlept != -1000, "a stop and continue did not cancel the timer");

    // Set 300 s ahead by a rename: the wait ends at once, and the timer waits on for its
    // moment by the clock as it is now (600 s on from the start, so about 300 s).
    setOffset(offset, u"+300"_s);
    Cancel c = parse(probe.line(1000));
    QVERIFY(c.cancelled);
    QVERIFY2(c.left >= 295 && c.left <= 300, qPrintable(QString::number(c.left)));
    QCOMPARE(c.slept, baseSlept);
    // Back by 100 s, written in place.
    setOffset(offset, u"+200"_s, false);
    c = parse(probe.line(1000));
    QVERIFY(c.cancelled);
    QVERIFY2(c.left >= 395 && c.left <= 400, qPrintable(QString::number(c.left)));

    // A suspend of 120 s: stopped, the sleep noted and the clock moved on, continued. The
    // boot-time clock counts the sleep, the monotonic one does not.
    ::kill(pid_t(probe.pid()), SIGSTOP);
    {
        QFile slept(offset + u".slept"_s);
        QVERIFY(slept.open(QIODevice::WriteOnly));
        slept.write("120\n");
    }
    setOffset(offset, u"+320"_s);
    ::kill(pid_t(probe.pid()), SIGCONT);
    c = parse(probe.line(1000));
    QVERIFY(c.cancelled);
    QCOMPARE(c.slept, baseSlept + 120);
    QVERIFY2(c.left >= 275 && c.left <= 280, qPrintable(QString::number(c.left)));
    // The cancel and continue came together: at most one more wake-up, and the plain timer
    // never came.
    const QString more = probe.line(500);
    QVERIFY2(more.isEmpty() || parse(more).cancelled, qPrintable(more));
    QVERIFY2(probe.line(500).isEmpty(), "a third wake-up after one resume");
}

void TestClockSet::withoutPreloadNothingTells()
{
    Probe probe(false);
    const QString& offset = probe.offset();
    QCOMPARE(probe.line(), u"ready"_s);
    setOffset(offset, u"+300"_s);
    const QString line = probe.line(1500);
    QVERIFY2(line.isEmpty(), qPrintable(line));
}

QTEST_MAIN(TestClockSet)
#include "tst_clockset.moc"
