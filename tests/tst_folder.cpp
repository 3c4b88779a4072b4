// Which program folder the program uses, and how a user's own folder is made.
#include "alarm/bellfile.h"
#include "alarm/bellsynth.h"
#include "store/error.h"
#include "store/folder.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <thread>
#include <vector>

using namespace kiv;

namespace
{

QStringList grades(const QString& database)
{
    QStringList result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "grades");
        db.setDatabaseName(database);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery query(QStringLiteral("select t_grade from kiv_grade"), db);
            while (query.next())
                result << query.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase("grades");
    return result;
}

QByteArray content(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A prepared folder: a database with the three grades, "Bell 1" and the four sounds.
void verifyPrepared(const QString& folder)
{
    const QDir dir(folder);
    QCOMPARE(grades(dir.filePath("kiv.mdb")),
             QStringList(
                 {QStringLiteral("Normal"), QStringLiteral("Important"), QStringLiteral("Hot")}));
    QCOMPARE(content(dir.filePath("bell.txt")), QByteArray("Bell 1\r\n"));
    for (int bell = 1; bell <= bellsynth::kBellCount; ++bell)
        QCOMPARE(content(dir.filePath(QStringLiteral("Bell %1.wav").arg(bell))),
                 bellsynth::wave(bell));
}

} // namespace

class TestFolder : public QObject
{
    Q_OBJECT
private slots:
    void portableFolderIsUsedWhereItIs_data();
    void portableFolderIsUsedWhereItIs();
    void firstStartPreparesTheUsersFolder();
    void existingUsersFolderIsKept_data();
    void existingUsersFolderIsKept();
    void folderThatCannotBeMadeIsAnError();
    void twoStartsAtOnceShareOneFolder();
    void prepareKeepsDatabaseAndBellFile();
};

void TestFolder::portableFolderIsUsedWhereItIs_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::newRow("kiv.mdb") << QStringList{"kiv.mdb"};
    QTest::newRow("kiv.mdb and bell.txt") << QStringList{"kiv.mdb", "bell.txt"};
    // Its database went missing: the load reports it instead of starting afresh elsewhere.
    QTest::newRow("bell.txt only") << QStringList{"bell.txt"};
}

void TestFolder::portableFolderIsUsedWhereItIs()
{
    QFETCH(QStringList, files);
    QTemporaryDir root;
    const QString exe = root.filePath("program");
    const QString data = root.filePath("data");
    QVERIFY(QDir().mkpath(exe));
    for (const QString& name : files)
        write(exe + "/" + name, "not what the program writes");
    QCOMPARE(store::chooseProgramFolder(exe, data), exe);
    QVERIFY(!QFileInfo::exists(data));
    QCOMPARE(QDir(exe).entryList(QDir::Files).size(), files.size());
    for (const QString& name : files)
        QCOMPARE(content(exe + "/" + name), QByteArray("not what the program writes"));
}

void TestFolder::firstStartPreparesTheUsersFolder()
{
    QTemporaryDir root;
    const QString exe = root.filePath("usr/bin");
    QVERIFY(QDir().mkpath(exe));
    // Not there yet, nor the folders above it.
    const QString data = root.filePath("home/.local/share");
    const QString folder = store::chooseProgramFolder(exe, data);
    QCOMPARE(folder, data + "/kiv");
    verifyPrepared(folder);
    // Nothing else beside it, nothing in the executable's folder.
    QCOMPARE(QDir(data).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"kiv"});
    QVERIFY(QDir(exe).isEmpty());
    // The next start takes the same folder as it is.
    QCOMPARE(store::chooseProgramFolder(exe, data), folder);
}

void TestFolder::existingUsersFolderIsKept_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::newRow("a used folder") << QStringList{"kiv.mdb", "bell.txt"};
    // A database the user deleted is not made again behind their back: the load says so.
    QTest::newRow("no database") << QStringList{"bell.txt"};
    QTest::newRow("empty") << QStringList{};
}

void TestFolder::existingUsersFolderIsKept()
{
    QFETCH(QStringList, files);
    QTemporaryDir root;
    const QString exe = root.filePath("bin");
    const QString folder = root.filePath("data/kiv");
    QVERIFY(QDir().mkpath(exe));
    QVERIFY(QDir().mkpath(folder));
    for (const QString& name : files)
        write(folder + "/" + name, "mine: " + name.toUtf8());
    QCOMPARE(store::chooseProgramFolder(exe, root.filePath("data")), folder);
    QDir dir(folder);
    QCOMPARE(dir.entryList(QDir::Files, QDir::Name), [&] {
        QStringList sorted = files;
        sorted.sort();
        return sorted;
    }());
    for (const QString& name : files)
        QCOMPARE(content(folder + "/" + name), "mine: " + name.toUtf8());
}

void TestFolder::folderThatCannotBeMadeIsAnError()
{
    QTemporaryDir root;
    const QString exe = root.filePath("bin");
    QVERIFY(QDir().mkpath(exe));
    // A file where the data folder should be: no folder can be made below it, even by root.
    write(root.filePath("data"), "a file");
    try {
        store::chooseProgramFolder(exe, root.filePath("data/share"));
        QFAIL("no error for a folder that cannot be made");
    } catch (const Error& error) {
        QVERIFY2(error.message().contains(root.filePath("data/share")),
                 qPrintable(error.message()));
    }
    QCOMPARE(content(root.filePath("data")), QByteArray("a file"));
}

void TestFolder::twoStartsAtOnceShareOneFolder()
{
    QTemporaryDir root;
    const QString exe = root.filePath("bin");
    const QString data = root.filePath("share");
    QVERIFY(QDir().mkpath(exe));
    constexpr int kStarts = 6;
    std::vector<QString> chosen(kStarts);
    std::vector<QString> errors(kStarts);
    {
        std::vector<std::thread> starts;
        for (int i = 0; i < kStarts; ++i)
            starts.emplace_back([&, i] {
                try {
                    chosen[i] = store::chooseProgramFolder(exe, data);
                } catch (const Error& error) {
                    errors[i] = error.message();
                }
            });
        for (auto& start : starts)
            start.join();
    }
    for (int i = 0; i < kStarts; ++i) {
        QVERIFY2(errors[i].isEmpty(), qPrintable(errors[i]));
        QCOMPARE(chosen[i], data + "/kiv");
    }
    verifyPrepared(data + "/kiv");
    QCOMPARE(QDir(data).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"kiv"});
}

void TestFolder::prepareKeepsDatabaseAndBellFile()
{
    QTemporaryDir root;
    const QString folder = root.filePath("program");
    store::prepareFolder(folder);
    verifyPrepared(folder);
    bellfile::write(folder + "/bell.txt", QStringLiteral("Bell 3"));
    const QByteArray database = content(folder + "/kiv.mdb");
    write(folder + "/Bell 2.wav", "damaged");
    store::prepareFolder(folder);
    QCOMPARE(content(folder + "/kiv.mdb"), database);
    QCOMPARE(bellfile::read(folder + "/bell.txt"), QStringLiteral("Bell 3"));
    QCOMPARE(content(folder + "/Bell 2.wav"), bellsynth::wave(2));
}

QTEST_GUILESS_MAIN(TestFolder)
#include "tst_folder.moc"
