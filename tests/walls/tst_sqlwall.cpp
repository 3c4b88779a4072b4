// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The wall around the SQL: every statement the program runs is a function of store/, so no
// other folder of the program writes a statement, hands text to the connection to run, or
// reaches the Qt driver itself. The program's sources are read as they stand in the tree.
#include "sqllines.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>

namespace
{

// store/ holds the SQL; the tests and the benchmark fill and read their databases as they
// need (the benchmark measures the store against the bare driver). Every other folder of the
// tree with sources is the program's, a new one too.
const QStringList kOutside = {QStringLiteral("store"), QStringLiteral("tests"),
                              QStringLiteral("bench")};

bool isSource(const QString& name)
{
    return name.endsWith(QLatin1String(".cpp")) || name.endsWith(QLatin1String(".h"));
}

bool holdsSources(const QString& folder)
{
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        if (isSource(it.next()))
            return true;
    return false;
}

QDir sourceRoot()
{
    return QDir(QStringLiteral(KIV_SOURCE_DIR));
}

QStringList programFolders()
{
    const QDir root = sourceRoot();
    QStringList found;
    for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (name.startsWith(QLatin1Char('.')) || kOutside.contains(name) ||
            root.exists(name + QStringLiteral("/CMakeCache.txt"))) // a build tree
            continue;
        if (holdsSources(root.filePath(name)))
            found << name;
    }
    return found;
}

} // namespace

class TestSqlWall : public QObject
{
    Q_OBJECT

private slots:
    // The matcher itself: what it must find and what it must leave alone.
    void matcher_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("sql");
        for (const SqlSample& sample : sqlSamples())
            QTest::newRow(sample.name) << QString::fromUtf8(sample.line) << sample.sql;
    }
    void matcher()
    {
        QFETCH(QString, line);
        QFETCH(bool, sql);
        QCOMPARE(looksLikeSql(line), sql);
    }

    // The scan reads the program: the folders of the windows, the scheduler, the sync and
    // kivdb are among those it reads.
    void programFoldersFound()
    {
        QVERIFY(sourceRoot().exists(QStringLiteral("store/tasks.cpp")));
        const QStringList folders = programFolders();
        for (const char* name : {"app", "mainwindow", "windows", "alarm", "calendar", "tools"})
            QVERIFY2(folders.contains(QLatin1String(name)), name);
    }

    // No line of the program outside store/ is SQL.
    void programOutsideStore_data()
    {
        QTest::addColumn<QString>("folder");
        for (const QString& name : programFolders())
            QTest::newRow(qPrintable(name)) << name;
    }
    void programOutsideStore()
    {
        QFETCH(QString, folder);
        const QDir root = sourceRoot();
        QStringList found;
        int files = 0;
        QDirIterator it(root.filePath(folder), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!isSource(path))
                continue;
            ++files;
            QFile file(path);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
            const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
            for (qsizetype i = 0; i < lines.size(); ++i)
                if (looksLikeSql(lines[i]))
                    found << QStringLiteral("%1:%2: %3")
                                 .arg(root.relativeFilePath(path))
                                 .arg(i + 1)
                                 .arg(lines[i].trimmed());
        }
        QVERIFY(files > 0);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(TestSqlWall)
#include "tst_sqlwall.moc"
