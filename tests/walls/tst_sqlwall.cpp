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

// The folders of the program's own code outside store/, and those that are no part of it:
// every folder of the tree with sources is one or the other, so a new one is not missed.
const QStringList kProgram = {
    QStringLiteral("alarm"),      QStringLiteral("app"),      QStringLiteral("assets"),
    QStringLiteral("base"),       QStringLiteral("calendar"), QStringLiteral("fields"),
    QStringLiteral("mainwindow"), QStringLiteral("setup"),    QStringLiteral("sound"),
    QStringLiteral("tools"),      QStringLiteral("windows")};
// store/ holds the SQL; the tests and the benchmark fill and read their databases as they
// need (the benchmark measures the store against the bare driver).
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

    // Every folder of the tree with sources is the program's or known to be outside it.
    void everyFolderKnown()
    {
        const QDir root(QStringLiteral(KIV_SOURCE_DIR));
        QVERIFY(root.exists(QStringLiteral("store/tasks.cpp")));
        for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (name.startsWith(QLatin1Char('.')) ||
                root.exists(name + QStringLiteral("/CMakeCache.txt")))
                continue; // a build tree
            if (kProgram.contains(name) || kOutside.contains(name))
                continue;
            QVERIFY2(!holdsSources(root.filePath(name)),
                     qPrintable(name + QStringLiteral(" is not classified")));
        }
        for (const QString& name : kProgram)
            QVERIFY2(root.exists(name), qPrintable(name));
    }

    // No line of the program outside store/ is SQL.
    void programOutsideStore_data()
    {
        QTest::addColumn<QString>("folder");
        for (const QString& name : kProgram)
            QTest::newRow(qPrintable(name)) << name;
    }
    void programOutsideStore()
    {
        QFETCH(QString, folder);
        const QDir root(QStringLiteral(KIV_SOURCE_DIR));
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
