// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Which program folder the program uses, and how a user's own folder is made.
#include "alarm/bellfile.h"
#include "alarm/bellsynth.h"
#include "base/error.h"
#include "setup/programfolder.h"
#include "store/folder.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

using namespace kiv;

namespace
{

// Reads the grades through a connection of its own, in the order the table yields them, as the
// query has no "order by". A database that cannot be opened gives an empty list, which then fails
// the caller's comparison.
QStringList grades(const QString& database)
{
    QStringList result;
    {
        // The inner block destroys the query and the handle before removeDatabase() below; Qt
        // warns of a connection still in use otherwise.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), u"grades"_s);
        db.setDatabaseName(database);
        // By default SQLite creates a missing file on opening, which would change the folder under
        // test. Read-only, open() fails instead.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery query(QStringLiteral("select t_grade from kiv_grade"), db);
            while (query.next())
                result << query.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase(u"grades"_s);
    return result;
}

// A file that is missing or unreadable gives the same empty bytes as an empty one, so it shows up
// only in a comparison with bytes that are not empty.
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

// A folder of the user's made with these files in it, each holding "mine: " and its name.
void putUsersFiles(const QString& folder, const QStringList& files)
{
    // mkpath() also makes missing parents and succeeds on a folder that is already there. With an
    // empty list of files the folder alone is made.
    QVERIFY(QDir().mkpath(folder));
    for (const QString& name : files)
        write(folder + u"/"_s + name, QByteArrayLiteral("mine: ") + name.toUtf8());
}

// The folder holds these files of the user's, as they were put, and nothing else.
void verifyUsersFiles(const QString& folder, const QStringList& files)
{
    // entryList() returns the names sorted while the rows list them freely: "kiv.mdb, bell.txt"
    // has to become "bell.txt, kiv.mdb" before the comparison.
    QStringList sorted = files;
    sorted.sort();
    QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name), sorted);
    for (const QString& name : files)
        QCOMPARE(content(folder + u"/"_s + name), QByteArrayLiteral("mine: ") + name.toUtf8());
}

// A prepared folder: a database with the three grades, "Bell 1" and the four sounds.
void verifyPrepared(const QString& folder)
{
    const QDir dir(folder);
    // The order counts as well as the names: the grades are compared as the table returns them.
    QCOMPARE(grades(dir.filePath(u"kiv.mdb"_s)),
             QStringList(
                 {QStringLiteral("Normal"), QStringLiteral("Important"), QStringLiteral("Hot")}));
    QCOMPARE(content(dir.filePath(u"bell.txt"_s)), QByteArray("Bell 1\r\n"));
    // Bells count from 1. The files are compared byte for byte, so wave() has to give the same
    // bytes for a bell on each call.
    for (int bell = 1; bell <= bellsynth::kBellCount; ++bell)
        QCOMPARE(content(dir.filePath(QStringLiteral("Bell %1.wav").arg(bell))),
                 bellsynth::wave(bell));
}

} // namespace

// Gives setup::chooseProgramFolder() an executable folder and a data folder inside a temporary
// tree and checks which one it picks. A folder beside the executable with kiv.mdb or bell.txt in
// it wins; otherwise it is "kiv" below the data folder, prepared if missing, taken as it is if
// present, and refused with an Error if it belongs to another user or others may write to it. Each
// test builds its own tree, so they share no files and need no order.
class TestFolder : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls a slot ending in _data first, then runs the slot of the same name once for
    // each row it added.
    void portableFolderIsUsedWhereItIs_data();
    void portableFolderIsUsedWhereItIs();
    void firstStartPreparesTheUsersFolder();
    void existingUsersFolderIsKept_data();
    void existingUsersFolderIsKept();
    void folderThatCannotBeMadeIsAnError();
    void twoStartsAtOnceShareOneFolder();
    void prepareKeepsDatabaseAndBellFile();
    void filesArePrivate_data();
    void filesArePrivate();
    void foreignOrOpenUsersFolderIsRefused_data();
    void foreignOrOpenUsersFolderIsRefused();
};

void TestFolder::portableFolderIsUsedWhereItIs_data()
{
    // QFETCH finds a column by this name and type, so both must match the variable in the test.
    QTest::addColumn<QStringList>("files");
    QTest::newRow("kiv.mdb") << QStringList{u"kiv.mdb"_s};
    QTest::newRow("kiv.mdb and bell.txt") << QStringList{u"kiv.mdb"_s, u"bell.txt"_s};
    // Its database went missing: the load reports it instead of starting afresh elsewhere.
    QTest::newRow("bell.txt only") << QStringList{u"bell.txt"_s};
}

// The files hold plain text, not a real database, so the choice cannot depend on opening kiv.mdb.
void TestFolder::portableFolderIsUsedWhereItIs()
{
    QFETCH(QStringList, files);
    QTemporaryDir root;
    const QString exe = root.filePath(u"program"_s);
    const QString data = root.filePath(u"data"_s);
    putUsersFiles(exe, files);
    QCOMPARE(setup::chooseProgramFolder(exe, data), exe);
    // A portable start must not even create the data folder.
    QVERIFY(!QFileInfo::exists(data));
    verifyUsersFiles(exe, files);
}

void TestFolder::firstStartPreparesTheUsersFolder()
{
    QTemporaryDir root;
    const QString exe = root.filePath(u"usr/bin"_s);
    // The executable's folder exists but is empty, so nothing in it marks it as portable.
    QVERIFY(QDir().mkpath(exe));
    // Not there yet, nor the folders above it.
    const QString data = root.filePath(u"home/.local/share"_s);
    const QString folder = setup::chooseProgramFolder(exe, data);
    QCOMPARE(folder, data + u"/kiv"_s);
    verifyPrepared(folder);
    // Nothing else beside it, nothing in the executable's folder.
    QCOMPARE(QDir(data).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{u"kiv"_s});
    QVERIFY(QDir(exe).isEmpty());
    // The next start takes the same folder as it is.
    QCOMPARE(setup::chooseProgramFolder(exe, data), folder);
}

void TestFolder::existingUsersFolderIsKept_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::newRow("a used folder") << QStringList{u"kiv.mdb"_s, u"bell.txt"_s};
    // A database the user deleted is not made again behind their back: the load says so.
    QTest::newRow("no database") << QStringList{u"bell.txt"_s};
    // The folder being there decides, not what is in it: an empty one is used too, and nothing is
    // added to it.
    QTest::newRow("empty") << QStringList{};
}

void TestFolder::existingUsersFolderIsKept()
{
    QFETCH(QStringList, files);
    QTemporaryDir root;
    const QString exe = root.filePath(u"bin"_s);
    const QString folder = root.filePath(u"data/kiv"_s);
    QVERIFY(QDir().mkpath(exe));
    putUsersFiles(folder, files);
    QCOMPARE(setup::chooseProgramFolder(exe, root.filePath(u"data"_s)), folder);
    verifyUsersFiles(folder, files);
}

// The data path runs through a plain file, so making the folder fails. The error must name the
// wanted path, and the file in the way must keep its content.
void TestFolder::folderThatCannotBeMadeIsAnError()
{
    QTemporaryDir root;
    const QString exe = root.filePath(u"bin"_s);
    QVERIFY(QDir().mkpath(exe));
    // A file where the data folder should be: no folder can be made below it, even by root.
    write(root.filePath(u"data"_s), QByteArrayLiteral("a file"));
    try {
        setup::chooseProgramFolder(exe, root.filePath(u"data/share"_s));
        QFAIL("no error for a folder that cannot be made");
    } catch (const Error& error) {
        QVERIFY2(error.message().contains(root.filePath(u"data/share"_s)),
                 qPrintable(error.message()));
    }
    QCOMPARE(content(root.filePath(u"data"_s)), QByteArray("a file"));
}

// Several threads make the same first start together. Each must succeed and get the same path, and
// one fully prepared folder must be left.
void TestFolder::twoStartsAtOnceShareOneFolder()
{
    QTemporaryDir root;
    const QString exe = root.filePath(u"bin"_s);
    const QString data = root.filePath(u"share"_s);
    QVERIFY(QDir().mkpath(exe));
    constexpr int kStarts = 6;
    // Sized before the threads start, so nothing is reallocated, and each thread writes only its
    // own element; no lock is needed.
    std::vector<QString> chosen(kStarts);
    std::vector<QString> errors(kStarts);
    {
        std::vector<std::thread> starts;
        for (int i = 0; i < kStarts; ++i)
            starts.emplace_back([&, i] {
                // An exception leaving a thread's function would end the whole process, so the
                // message is kept and checked after the join.
                try {
                    chosen[i] = setup::chooseProgramFolder(exe, data);
                } catch (const Error& error) {
                    errors[i] = error.message();
                }
            });
        // Destroying a thread that was not joined also ends the process, so all are joined before
        // the vector goes out of scope.
        for (auto& start : starts)
            start.join();
    }
    for (int i = 0; i < kStarts; ++i) {
        QVERIFY2(errors[i].isEmpty(), qPrintable(errors[i]));
        QCOMPARE(chosen[i], data + u"/kiv"_s);
    }
    verifyPrepared(data + u"/kiv"_s);
    // Hidden entries are listed as well, so a start that leaves a working folder behind fails
    // here.
    QCOMPARE(QDir(data).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{u"kiv"_s});
}

// Preparing a folder a second time keeps the database and the chosen bell but makes a damaged
// sound file anew.
void TestFolder::prepareKeepsDatabaseAndBellFile()
{
    QTemporaryDir root;
    const QString folder = root.filePath(u"program"_s);
    setup::prepareFolder(folder);
    verifyPrepared(folder);
    // "Bell 3" differs from the "Bell 1" of a new folder, so a second prepareFolder() that rewrote
    // bell.txt would be noticed.
    bellfile::write(folder + u"/bell.txt"_s, QStringLiteral("Bell 3"));
    const QByteArray database = content(folder + u"/kiv.mdb"_s);
    write(folder + u"/Bell 2.wav"_s, QByteArrayLiteral("damaged"));
    setup::prepareFolder(folder);
    QCOMPARE(content(folder + u"/kiv.mdb"_s), database);
    QCOMPARE(bellfile::read(folder + u"/bell.txt"_s), QStringLiteral("Bell 3"));
    QCOMPARE(content(folder + u"/Bell 2.wav"_s), bellsynth::wave(2));
}

namespace
{

// The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type. A
// failed stat() gives 0, so a missing file cannot pass for one with mode 0600.
mode_t modeOf(const QString& path)
{
    struct stat st {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

void TestFolder::filesArePrivate_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("the user's folder made at the first start") << u"first start"_s;
    QTest::newRow("kivdb prepare") << u"prepare"_s;
    // An older folder whose files every local user could read.
    QTest::newRow("a portable folder with open files") << u"portable"_s;
    QTest::newRow("a user's folder with open files") << u"existing"_s;
}

// Four ways to come to a folder, all ending with kiv.mdb at 0600. Under umask 022 a file created
// with 0666 would get 0644, so the tighter mode has to be set by the code under test.
void TestFolder::filesArePrivate()
{
    QFETCH(QString, how);
    QTemporaryDir root;
    const QString exe = root.filePath(u"bin"_s);
    const QString data = root.filePath(u"share"_s);
    QVERIFY(QDir().mkpath(exe));
    // The usual desktop umask would leave them readable by all.
    const mode_t umaskBefore = ::umask(022);
    QString folder;
    if (how == u"first start"_s) {
        folder = setup::chooseProgramFolder(exe, data);
    } else if (how == u"prepare"_s) {
        folder = root.filePath(u"program"_s);
        setup::prepareFolder(folder);
    } else {
        // A portable folder is the executable's own, an existing one is "kiv" below the data
        // folder. Both are prepared first and opened up afterwards.
        folder = how == u"portable"_s ? exe : data + u"/kiv"_s;
        setup::prepareFolder(folder);
        write(folder + u"/kiv.state"_s, QByteArrayLiteral("kiv.state 1\n"));
        QCOMPARE(::chmod(QFile::encodeName(folder + u"/kiv.mdb"_s).constData(), 0644), 0);
        QCOMPARE(::chmod(QFile::encodeName(folder + u"/kiv.state"_s).constData(), 0664), 0);
        // 0755 lets others read but not write, so the folder is still accepted, unlike the 0777
        // and 0770 ones in foreignOrOpenUsersFolderIsRefused.
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        // The modes were loosened just above, so the 0600 checked below can only come from this
        // call.
        QCOMPARE(setup::chooseProgramFolder(exe, data), folder);
    }
    ::umask(umaskBefore);
    QCOMPARE(modeOf(folder + u"/kiv.mdb"_s), mode_t(0600));
    if (QFileInfo::exists(folder + u"/kiv.state"_s))
        QCOMPARE(modeOf(folder + u"/kiv.state"_s), mode_t(0600));
    if (how == u"first start"_s)
        QCOMPARE(modeOf(folder), mode_t(0700));
    // kiv.state as the scheduler writes it, also made anew.
    QFile::remove(folder + u"/kiv.state"_s);
    const mode_t umaskAgain = ::umask(022);
    // The old file was removed first, so there is no earlier mode to take over.
    QVERIFY(
        store::replacePrivateFile(folder + u"/kiv.state"_s, QByteArrayLiteral("kiv.state 1\n")));
    ::umask(umaskAgain);
    QCOMPARE(modeOf(folder + u"/kiv.state"_s), mode_t(0600));
    // A database made read-only by its user stays read-only.
    QCOMPARE(::chmod(QFile::encodeName(folder + u"/kiv.mdb"_s).constData(), 0444), 0);
    store::makePrivate(folder + u"/kiv.mdb"_s);
    // Only the bits of group and others go: 0444 becomes 0400, and the owner is not given write
    // permission.
    QCOMPARE(modeOf(folder + u"/kiv.mdb"_s), mode_t(0400));
}

void TestFolder::foreignOrOpenUsersFolderIsRefused_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("foreign");
    QTest::addColumn<QString>("says");
    // The mode is private here, so only the owner can be the reason for the refusal.
    QTest::newRow("another user's") << 0700 << true << u"belongs to another user"_s;
    QTest::newRow("writable by all") << 0777 << false << u"Other users may write"_s;
    QTest::newRow("writable by the group") << 0770 << false << u"Other users may write"_s;
}

// The folder is complete and was prepared normally, so the owner or the mode alone must cause the
// error.
void TestFolder::foreignOrOpenUsersFolderIsRefused()
{
    QFETCH(int, mode);
    QFETCH(bool, foreign);
    QFETCH(QString, says);
    // Only root may give a folder away. Without root this row fails instead of being skipped.
    if (foreign && ::getuid() != 0)
        QFAIL("needs root, to give a folder to another user");
    QTemporaryDir root;
    const QString exe = root.filePath(u"bin"_s);
    const QString data = root.filePath(u"share"_s);
    const QString folder = data + u"/kiv"_s;
    QVERIFY(QDir().mkpath(exe));
    setup::prepareFolder(folder);
    const QByteArray database = content(folder + u"/kiv.mdb"_s);
    // chmod() is not subject to the umask, so 0777 and 0770 are set exactly.
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(mode)), 0);
    // chown() takes bare numbers, so no account with this id has to exist.
    if (foreign)
        QCOMPARE(::chown(QFile::encodeName(folder).constData(), 54321, 54321), 0);
    try {
        setup::chooseProgramFolder(exe, data);
        QFAIL("the folder was used");
    } catch (const Error& error) {
        QVERIFY2(error.message().contains(folder) && error.message().contains(says),
                 qPrintable(error.message()));
    }
    // Nothing in it touched.
    QCOMPARE(content(folder + u"/kiv.mdb"_s), database);
    // A refused folder is not repaired either: its mode stays as it was set.
    QCOMPARE(modeOf(folder), mode_t(mode));
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestFolder)
#include "tst_folder.moc"
