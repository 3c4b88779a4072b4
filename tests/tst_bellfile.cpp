// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "alarm/bellfile.h"
#include "base/error.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace kiv;

// Checks how the bell file is read and written, byte for byte. Each row of the reading table goes
// through bellfile::firstValue and then, by way of a real file, through bellfile::read, and both
// must give the same name. The writing tests look at the raw bytes first, then read names back,
// and last make the write fail. The tests share one temporary folder and one path in it, so a file
// left by one test is still there for the next unless that test replaces or removes it.
class TestBellFile : public QObject
{
    Q_OBJECT
private slots:
    void readsFirstValue_data();
    void readsFirstValue();
    void missingFileGivesEmptyName();
    void writesNameAndLineEnd_data();
    void writesNameAndLineEnd();
    void writeReplacesWholeFile();
    void writeReadsBack();
    void unwritableFileNamesFileAndReason();

private:
    QTemporaryDir dir_;
    QString path() const { return dir_.filePath(QStringLiteral("bell.txt")); }
    // A failed check here marks the test as failed but returns only from put(), so the calling
    // test goes on. The file is closed on return, so the bytes are on disk for the next read.
    void put(const QByteArray& bytes)
    {
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    // The marker text keeps a file that cannot be opened apart from an empty one.
    QByteArray bytes() const
    {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
};

// A name ends at the first comma, CR or LF. Quotes are stripped and protect a comma but not a line
// end, and the case of letters is kept. A name that is no known bell is still returned.
void TestBellFile::readsFirstValue_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("name");
    QTest::newRow("as written") << QByteArray("Bell 2\r\n") << "Bell 2";
    QTest::newRow("no line end") << QByteArray("Bell 3") << "Bell 3";
    QTest::newRow("LF only") << QByteArray("Bell 4\n") << "Bell 4";
    QTest::newRow("more lines") << QByteArray("Bell 1\r\nBell 2\r\n") << "Bell 1";
    QTest::newRow("comma") << QByteArray("Bell 2,Bell 3\r\n") << "Bell 2";
    QTest::newRow("leading comma") << QByteArray(",Bell 3\r\n") << "";
    QTest::newRow("quoted") << QByteArray("\"Bell 4\"\r\n") << "Bell 4";
    QTest::newRow("quoted comma inside") << QByteArray("\"Bell, 4\",x\r\n") << "Bell, 4";
    QTest::newRow("quoted, no closing quote") << QByteArray("\"Bell 1\r\n") << "Bell 1";
    QTest::newRow("blank first line") << QByteArray("\r\nBell 2\r\n") << "";
    QTest::newRow("line end only") << QByteArray("\r\n") << "";
    QTest::newRow("empty file") << QByteArray() << "";
    QTest::newRow("small letters") << QByteArray("bell 1\r\n") << "bell 1";
    QTest::newRow("no such bell") << QByteArray("Bell 7\r\n") << "Bell 7";
    QTest::newRow("CR line ends") << QByteArray("Bell 2\rBell 3\r") << "Bell 2";
    QTest::newRow("CR only") << QByteArray("\r") << "";
    // The literal is split because B and e are hex digits and would otherwise be taken into the
    // escape before them.
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF"
                                                   "Bell 3\r\n")
                                     << "Bell 3";
    QTest::newRow("mark only") << QByteArray("\xEF\xBB\xBF") << "";
    QTest::newRow("quote closes on the next line only")
        << QByteArray("\"Bell 1\r\nx\"\r\n") << "Bell 1";
    // The whole line of 200 KiB must come back, not just a first piece of it.
    QTest::newRow("long first line")
        << QByteArray(200 * 1024, 'x') + "\r\nBell 2" << QString(200 * 1024, QLatin1Char('x'));
}

void TestBellFile::readsFirstValue()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, name);
    QCOMPARE(bellfile::firstValue(content), name);
    put(content);
    QCOMPARE(bellfile::read(path()), name);
}

void TestBellFile::missingFileGivesEmptyName()
{
    QCOMPARE(bellfile::read(dir_.filePath(QStringLiteral("none.txt"))), QString());
}

void TestBellFile::writesNameAndLineEnd_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("Bell 2") << "Bell 2" << QByteArray("\x42\x65\x6C\x6C\x20\x32\x0D\x0A");
    QTest::newRow("empty") << "" << QByteArray("\x0D\x0A");
}

void TestBellFile::writesNameAndLineEnd()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, expected);
    // Makes write() create the file, so that nothing from an earlier row can pass for its result.
    QFile::remove(path());
    bellfile::write(path(), name);
    QCOMPARE(bytes(), expected);
}

void TestBellFile::writeReplacesWholeFile()
{
    // The old content is longer than the new, so a write without truncation would leave a tail to
    // be seen.
    put("\"Bell 4\",and a long tail that must go\r\nsecond line\r\n");
    bellfile::write(path(), QStringLiteral("Bell 1"));
    QCOMPARE(bytes(), QByteArray("Bell 1\r\n"));
}

void TestBellFile::writeReadsBack()
{
    // The empty name follows "Bell 4", so a write that did nothing would read back the old name.
    for (const QString& name : {u"Bell 1"_s, u"Bell 4"_s, u""_s, u"bell 3"_s}) {
        bellfile::write(path(), name);
        QCOMPARE(bellfile::read(path()), name);
    }
}

void TestBellFile::unwritableFileNamesFileAndReason()
{
    // A folder where the file should be cannot be replaced by it (even by root).
    QTemporaryDir other;
    const QString target = other.filePath(QStringLiteral("bell.txt"));
    QVERIFY(QDir().mkpath(target));
    // The path with "/." exists only if the target is a folder.
    QVERIFY(QFile::exists(target + QStringLiteral("/.")));
    QString message;
    try {
        // If nothing is thrown, message stays empty and the check for the file name fails.
        bellfile::write(target, QStringLiteral("Bell 2"));
    } catch (const Error& error) {
        message = error.message();
    }
    const QString named = QStringLiteral("bell.txt in ") + other.path();
    QVERIFY2(message.contains(named), qPrintable(message));
    // The reason follows the file name.
    QVERIFY2(message.size() > message.indexOf(named) + named.size() + 2, qPrintable(message));
    // The failed write must leave the folder in place.
    QVERIFY(QFileInfo(target).isDir());
}

// No GUI application is created, so the test needs no display.
QTEST_GUILESS_MAIN(TestBellFile)
#include "tst_bellfile.moc"
