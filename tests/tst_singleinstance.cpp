// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/singleinstance.h"
#include "mainwindow/kiv.h"
#include "store/folder.h"
#include "support/fakes.h"
#include "support/faultlog.h"
#include "support/stderrcapture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

using namespace kiv;
using namespace kiv::test;

namespace
{

// A later start of the program, run beside the event loop of the first one, which has to
// answer while the later one waits.
class LaterStart
{
public:
    // The strings are captured by value, as the worker may still read them when the caller's
    // arguments are gone.
    LaterStart(const QString& folder, const QString& runtime,
               const QString& tmpRoot = QStringLiteral("/tmp"))
        : thread_(QThread::create([this, folder, runtime, tmpRoot] {
              // Made and destroyed on the worker, so a claim that succeeds ends with the thread;
              // startLater() cannot leave a second running program behind.
              SingleInstance second(folder, runtime, tmpRoot);
              claimed_ = second.claim();
          }))
    {
        // Started in the body and not while the members are set up: claimed_ is declared after
        // thread_, and its first value has to be in place before the worker writes to it.
        thread_->start();
    }
    // The worker writes into this object, so it has to end first. The wait runs no events, which
    // is why the tests wait for finished() beforehand, while the first program can still answer.
    ~LaterStart() { thread_->wait(); }
    bool finished() const { return thread_->isFinished(); }
    // Means something once finished() is true; until then the worker may still be about to write
    // it.
    bool claimed() const { return claimed_; }

private:
    std::unique_ptr<QThread> thread_;
    // True until the worker says otherwise, so a start that has not ended cannot pass for one that
    // handed over.
    bool claimed_ = true;
};

// A later start over the folder, waited for until it ends: it claims the folder, or hands
// over to the running one.
void startLater(const QString& folder, bool claims, const QString& runtime,
                const QString& tmpRoot = QStringLiteral("/tmp"))
{
    LaterStart later(folder, runtime, tmpRoot);
    // The macro runs the event loop while it waits, and in it the first program answers on this
    // same thread. A failure here returns from this helper alone, so the calling test carries on,
    // already marked as failed.
    QTRY_VERIFY(later.finished());
    QCOMPARE(later.claimed(), claims);
}

// The socket file of a process that was killed: bound, never unlinked, nobody listening.
bool leaveStaleSocket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    // Zeroed, so that the copied path ends in a zero byte.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    // A path that fills the whole array leaves no room for the closing zero byte, so equal length
    // is refused too: with 108 bytes, 107 is the longest that fits.
    if (bytes.size() >= qsizetype(sizeof(address.sun_path))) {
        ::close(fd);
        return false;
    }
    std::copy(bytes.begin(), bytes.end(), address.sun_path);
    // bind() makes the file and close() does not remove it, which leaves what a killed process
    // leaves. Without listen() a connection to it is refused.
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound && QFileInfo::exists(path);
}

// The session's runtime folder of a test: the user's own, mode 0700.
class Runtime
{
public:
    QString path() const { return dir_.path(); }
    QString socketOf(const QString& folder) const
    {
        // The name the program works out itself from the same folders and user, so that a test can
        // put something there before the program starts.
        return SingleInstance::serverName(dir_.path(), folder, ::getuid());
    }

private:
    // Removes the folder with all in it at the end. The tests declare a Runtime before the
    // SingleInstance, so the program is gone before its folder.
    QTemporaryDir dir_;
};

// Every descriptor below a lowered soft limit taken but `spare`; given back, with the limit,
// at the end.
class FewDescriptors
{
public:
    // The limit is set a little above the highest open descriptor and what is free below it is
    // used up, so that the next open, socket or accept in this process fails.
    explicit FewDescriptors(int spare)
    {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        int highest = 0;
        // The highest number matters and not the count, because the limit is one on descriptor
        // numbers. QDir::System adds the sockets and devices that QDir::Files leaves out.
        for (const QString& name : QDir(u"/proc/self/fd"_s).entryList(QDir::Files | QDir::System))
            highest = std::max(highest, name.toInt());
        rlimit lower = saved_;
        // With 20 as the highest, the limit is 37, so the numbers 21 to 36 can still be taken, and
        // the fillers take them along with gaps further down.
        lower.rlim_cur = rlim_t(highest + 1 + 16);
        ::setrlimit(RLIMIT_NOFILE, &lower);
        // The system gives out the lowest free number each time, so the loop also fills the gaps
        // and ends when open() fails at the limit.
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            fillers_.push_back(fd);
        for (int i = 0; i < spare && !fillers_.empty(); ++i)
            free();
    }
    ~FewDescriptors()
    {
        // The fillers go back even when a check in the test returned early, so the limit does not
        // stay in force for the tests after it.
        while (!fillers_.empty())
            free();
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    // Needs a filler to give back; both loops that call it look first.
    void free()
    {
        ::close(fillers_.back());
        fillers_.pop_back();
    }
    // Says that the limit was reached and fillers are held, not that none is free: with a spare of
    // 1 it is true while one descriptor can still be opened.
    bool full() const { return !fillers_.empty(); }

private:
    rlimit saved_{};
    std::vector<int> fillers_;
};

// The listing opens a descriptor of its own and counts it. The same happens in each call, so it
// cancels out when two counts are subtracted.
int openDescriptors()
{
    return int(QDir(u"/proc/self/fd"_s).entryList(QDir::Files | QDir::System).size());
}

// The bits that have to be missing from a private file; the test masks with them and expects
// nothing left.
QFileDevice::Permissions othersAccess()
{
    return QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
           QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
}

} // namespace

// Where a running program is needed, a SingleInstance on the test's own thread plays it. It
// therefore serves requests only while a QTRY macro, qWait() or processEvents() runs the event
// loop, and code that blocks this thread also stops the answers.
class TestSingleInstance : public QObject
{
    Q_OBJECT
private slots:
    void nameFromFolderAndUser();
    void socketFileOnlyForTheUser();
    void secondStartFindsFirst();
    void staleSocketFileIsRemoved();
    void nothingRunningClaims();
    void oneProgramPerDatabase_data();
    void oneProgramPerDatabase();
    void lockFollowsReplacedDatabase();
    void lockMadeAgainWhenItsFolderIsCleaned();
    void requestBringsMainWindowBack_data();
    void requestBringsMainWindowBack();
    void requestRaisesOpenWindow_data();
    void requestRaisesOpenWindow();
    void oddClientsAreDropped();
    void instanceFolderChoice_data();
    void instanceFolderChoice();
    void spareFolderChoice_data();
    void spareFolderChoice();
    void otherUsersFolderIsPassedBy();
    void thingAtSocketIsReplaced_data();
    void thingAtSocketIsReplaced();
    void lockFindsFirstWhileSocketIsGone();
    void failedListenIsRetried();
    void acceptWithoutDescriptorsIsRetried();
    void floodHoldsFewDescriptors();
};

void TestSingleInstance::nameFromFolderAndUser()
{
    QTemporaryDir a;
    QTemporaryDir b;
    // Only names are worked out here, so this folder does not have to exist, nor the users 1000
    // and 1001.
    const QString run = u"/run/user/1000"_s;
    const QString name = SingleInstance::serverName(run, a.path(), 1000);
    QVERIFY(name.startsWith(run + u"/kiv-"_s));
    QCOMPARE(SingleInstance::serverName(run, a.path(), 1000), name);
    // Another folder or another user has to give another name, or two separate programs would take
    // each other for one.
    QVERIFY(SingleInstance::serverName(run, b.path(), 1000) != name);
    QVERIFY(SingleInstance::serverName(run, a.path(), 1001) != name);
    // The same folder reached through a link is the same program.
    const QString link = b.filePath(QStringLiteral("link"));
    QVERIFY(QFile::link(a.path(), link));
    QCOMPARE(SingleInstance::serverName(run, link, 1000), name);
    // A different spelling of the same path: the name has to come from the resolved folder, not
    // from the text passed in.
    QCOMPARE(SingleInstance::serverName(run, a.path() + QStringLiteral("/."), 1000), name);
}

void TestSingleInstance::socketFileOnlyForTheUser()
{
    QTemporaryDir folder;
    Runtime runtime;
    SingleInstance first(folder.path(), runtime.path());
    QVERIFY(first.claim());
    QVERIFY(first.isListening());
    // A file in the session's runtime folder, not the abstract namespace, and nobody else may
    // connect to it; the lock beside it.
    QCOMPARE(first.name(), runtime.socketOf(folder.path()));
    for (const QString& path : {first.name(), first.lockName()}) {
        const QFileInfo info(path);
        QVERIFY2(info.exists(), qPrintable(path));
        QCOMPARE(info.ownerId(), ::getuid());
        // No bit for the group or others at all; the owner's bits are left open.
        QCOMPARE(info.permissions() & othersAccess(), QFileDevice::Permissions());
    }
    // lstat() looks at the name itself, so a link pointing to a socket elsewhere would not pass.
    struct stat st {
    };
    QCOMPARE(::lstat(QFile::encodeName(first.name()).constData(), &st), 0);
    QVERIFY(S_ISSOCK(st.st_mode));
}

void TestSingleInstance::secondStartFindsFirst()
{
    QTemporaryDir folder;
    Runtime runtime;
    SingleInstance first(folder.path(), runtime.path());
    QVERIFY(first.claim());
    int requests = 0;
    first.onRequest = [&] { ++requests; };

    startLater(folder.path(), false, runtime.path());
    // Compared without waiting: the callback has to have run by the time the later start has
    // ended, and once only.
    QCOMPARE(requests, 1);
    // The first one keeps answering.
    startLater(folder.path(), false, runtime.path());
    QCOMPARE(requests, 2);
}

void TestSingleInstance::staleSocketFileIsRemoved()
{
    QTemporaryDir folder;
    Runtime runtime;
    const QString name = runtime.socketOf(folder.path());
    QVERIFY(leaveStaleSocket(name));
    {
        // Shows that the starting point is right: the file is there, yet nobody answers a
        // connection to it.
        QLocalSocket probe;
        probe.connectToServer(name);
        QVERIFY(!probe.waitForConnected(500));
    }

    SingleInstance first(folder.path(), runtime.path());
    // Binding to a name that exists fails, so claim() can end up listening only if the dead file
    // was cleared away.
    QVERIFY(first.claim());
    QVERIFY(first.isListening());
    int requests = 0;
    first.onRequest = [&] { ++requests; };
    startLater(folder.path(), false, runtime.path());
    QCOMPARE(requests, 1);
}

void TestSingleInstance::nothingRunningClaims()
{
    // Two folders are two programs: each start claims its own.
    QTemporaryDir a;
    QTemporaryDir b;
    Runtime runtime;
    SingleInstance first(a.path(), runtime.path());
    QVERIFY(first.claim());
    // The runtime folder is shared, so the program folder alone keeps the two apart.
    startLater(b.path(), true, runtime.path());
}

void TestSingleInstance::oneProgramPerDatabase_data()
{
    // How a later start reaches the same kiv.mdb: its session and the program folder's path.
    QTest::addColumn<QString>("session");
    QTest::addColumn<QString>("way");
    QTest::newRow("without XDG_RUNTIME_DIR beside one with it") << u"none"_s << u"same"_s;
    QTest::newRow("another runtime folder") << u"other"_s << u"same"_s;
    QTest::newRow("the program folder through a link") << u"same"_s << u"folder link"_s;
    QTest::newRow("kiv.mdb a symlink to the file") << u"same"_s << u"symlink"_s;
    QTest::newRow("kiv.mdb a hard link to the file") << u"same"_s << u"hard link"_s;
    QTest::newRow("the folder bind-mounted elsewhere") << u"same"_s << u"bind mount"_s;
    // Neither the runtime folder nor the program folder's path agrees here, so only the database
    // file itself is common to both starts.
    QTest::newRow("a per-user folder linked to the portable one, another session")
        << u"none"_s << u"symlink"_s;
}

void TestSingleInstance::oneProgramPerDatabase()
{
    QFETCH(QString, session);
    QFETCH(QString, way);
    FaultRecord record(u"one scheduler per kiv.mdb: "_s +
                       QString::fromLatin1(QTest::currentDataTag()));
    QTemporaryDir root;
    // Given to both starts, as /tmp is common to all sessions. With different runtime folders the
    // socket names differ, so the later start needs a meeting place outside them.
    const QString tmp = root.filePath(u"tmp"_s);
    const QString portable = root.filePath(u"portable"_s);
    const QString other = root.filePath(u"other"_s);
    QVERIFY(QDir().mkpath(tmp));
    QVERIFY(QDir().mkpath(portable));
    {
        QFile db(portable + u"/kiv.mdb"_s);
        QVERIFY(db.open(QIODevice::WriteOnly));
        db.write("the tasks");
    }
    const QByteArray db = QFile::encodeName(portable + u"/kiv.mdb"_s);
    const QByteArray otherDb = QFile::encodeName(other + u"/kiv.mdb"_s);
    bool mounted = false;
    // Declared after the temporary root, so it runs before the root is removed; otherwise the
    // clean-up would go through the mount into the portable folder. It also covers a check that
    // returns early.
    const auto unmount = qScopeGuard([&] {
        if (mounted)
            ::umount2(QFile::encodeName(other).constData(), MNT_DETACH);
    });
    if (way == u"folder link"_s) {
        QVERIFY(QFile::link(portable, other));
    } else if (way != u"same"_s) {
        QVERIFY(QDir().mkpath(other));
        if (way == u"symlink"_s) {
            QCOMPARE(::symlink(db.constData(), otherDb.constData()), 0);
        } else if (way == u"hard link"_s) {
            // Two names for one inode, with no link to resolve, so comparing resolved paths could
            // not find the first program.
            QCOMPARE(::link(db.constData(), otherDb.constData()), 0);
        } else if (way == u"bind mount"_s) {
            // Fails instead of skipping, so a run without root is not taken for a passed one.
            if (::getuid() != 0)
                QFAIL("needs root, to bind-mount a folder");
            QCOMPARE(::mount(QFile::encodeName(portable).constData(),
                             QFile::encodeName(other).constData(), nullptr, MS_BIND, nullptr),
                     0);
            // Set only once the mount has succeeded, so the guard does not unmount something that
            // was not mounted.
            mounted = true;
        }
    }
    const QString later = way == u"same"_s ? portable : other;
    Runtime runtime;
    Runtime otherRuntime;
    // An empty path stands for a session without a runtime folder, and "other" for one with a
    // folder of its own.
    const QString laterRuntime = session == u"none"_s    ? QString()
                                 : session == u"other"_s ? otherRuntime.path()
                                                         : runtime.path();

    SingleInstance first(portable, runtime.path(), tmp);
    QVERIFY(first.claim());
    int requests = 0;
    first.onRequest = [&] { ++requests; };
    // The later start ends, and the running one was asked to bring its window back.
    startLater(later, false, laterRuntime, tmp);
    QCOMPARE(requests, 1);
}

void TestSingleInstance::lockFollowsReplacedDatabase()
{
    QTemporaryDir root;
    const QString tmp = root.filePath(u"tmp"_s);
    QVERIFY(QDir().mkpath(tmp));
    QTemporaryDir folder;
    const QString path = folder.filePath(u"kiv.mdb"_s);
    // Both files exist at the same time, so they are sure to be different files to the system.
    // Deleting and writing anew could get the same inode number back, and nothing would have
    // changed.
    for (const QString& name : QStringList{path, path + u".new"_s}) {
        QFile db(name);
        QVERIFY(db.open(QIODevice::WriteOnly));
        db.write("tasks");
    }
    Runtime runtime;
    SingleInstance first(folder.path(), runtime.path(), tmp);
    QVERIFY(first.claim());
    // Kept now, because lockName() gives another name after the change.
    const QString oldLock = first.lockName();
    int requests = 0;
    first.onRequest = [&] { ++requests; };
    // A new file by rename: the running program takes its lock, so a later start finds it.
    QCOMPARE(std::rename(QFile::encodeName(path + u".new"_s).constData(),
                         QFile::encodeName(path).constData()),
             0);
    // Called directly, so that the test does not have to wait for the running program to notice
    // the new file.
    first.follow();
    QVERIFY(first.lockName() != oldLock);
    // The old lock file goes too: it belongs to a database that no longer has this name.
    QVERIFY(!QFileInfo::exists(oldLock));
    startLater(folder.path(), false, runtime.path(), tmp);
    QCOMPARE(requests, 1);
}

void TestSingleInstance::lockMadeAgainWhenItsFolderIsCleaned()
{
    FaultRecord record(QStringLiteral("single-instance lock folder cleaned away in /tmp"));
    QTemporaryDir root;
    // A temporary folder of the test's own stands in for /tmp, so removing things in it touches no
    // other program.
    const QString tmp = root.filePath(u"tmp"_s);
    QVERIFY(QDir().mkpath(tmp));
    QTemporaryDir folder;
    {
        QFile db(folder.filePath(u"kiv.mdb"_s));
        QVERIFY(db.open(QIODevice::WriteOnly));
        db.write("tasks");
    }
    Runtime runtime;
    SingleInstance first(folder.path(), runtime.path(), tmp);
    QVERIFY(first.claim());
    int requests = 0;
    first.onRequest = [&] { ++requests; };
    const QString lock = first.lockName();
    QVERIFY(QFileInfo::exists(lock));
    // A tidy-up of /tmp takes the lock's folder: the running program makes it again, and a
    // later start of another session still finds it there.
    QVERIFY(QDir(QFileInfo(lock).path()).removeRecursively());
    // Nothing is called on the program here; it has to notice by itself while this wait runs its
    // event loop.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(lock), 5000);
    startLater(folder.path(), false, QString(), tmp);
    QCOMPARE(requests, 1);
}

void TestSingleInstance::requestBringsMainWindowBack_data()
{
    QTest::addColumn<int>("toggles");
    QTest::newRow("shown with its icon, after a load") << 0;
    QTest::newRow("shown without icon") << 1;
    QTest::newRow("in the tray") << 2;
}

void TestSingleInstance::requestBringsMainWindowBack()
{
    QFETCH(int, toggles);
    Fixture fx;
    App& app = fx.app();
    app.Main();
    auto* kiv = app.form(u"kiv")->get<KivWindow>();
    // The menu item moves on by one state each time: from shown with the icon to shown without it,
    // then to the tray. The number of triggers thus picks the state the request meets.
    for (int i = 0; i < toggles; ++i)
        kiv->mnuCTRL->trigger();

    Runtime runtime;
    SingleInstance first(fx.folder(), runtime.path());
    QVERIFY(first.claim());
    // Runs on this thread, inside the wait of startLater(), so the window can be checked as soon
    // as that returns.
    first.onRequest = [&] { app.bringBack(); };
    startLater(fx.folder(), false, runtime.path());

    // As after a double-click on the icon: shown, no icon, the item reads "H&ide".
    QVERIFY(kiv->isVisible());
    QCOMPARE(fx.tray.shownIcons().size(), 0);
    QVERIFY(!app.trayShown());
    QCOMPARE(kiv->mnuCTRL->text(), QStringLiteral("H&ide"));
    // The request must not make the running program leave; only the later start ends.
    QVERIFY(fx.exitCodes.isEmpty());
}

void TestSingleInstance::requestRaisesOpenWindow_data()
{
    QTest::addColumn<bool>("edit");
    QTest::addColumn<bool>("mainLoadedHidden");
    QTest::newRow("new task window") << false << false;
    QTest::newRow("editor") << true << false;
    QTest::newRow("new task window, main window loaded by a snooze") << false << true;
}

void TestSingleInstance::requestRaisesOpenWindow()
{
    QFETCH(bool, edit);
    QFETCH(bool, mainLoadedHidden);
    Fixture fx;
    fx.addTask(u"20261222090000"_s, u"Buy milk"_s);
    App& app = fx.app();
    app.Main();
    auto* kiv = app.form(u"kiv")->get<KivWindow>();
    Form& open = *app.form(edit ? u"kiv1" : u"newtask");
    if (edit) {
        // The editor opens for the selected task, so one has to be selected first.
        kiv->ListView1->setCurrentItem(kiv->ListView1->topLevelItem(0));
        kiv->Command1_Click();
    } else {
        kiv->Command2_Click();
    }
    QVERIFY(open.isLoaded());
    // Loaded but not shown, so that there are two loaded windows and the request has to pick the
    // open one.
    if (mainLoadedHidden)
        app.form(u"kiv")->load();
    // Hidden beforehand, so that being visible at the end can only come from the request.
    open.hide();

    Runtime runtime;
    SingleInstance first(fx.folder(), runtime.path());
    QVERIFY(first.claim());
    first.onRequest = [&] { app.bringBack(); };
    startLater(fx.folder(), false, runtime.path());

    QVERIFY(open.widget()->isVisible());
    // The request leaves the main window as it was: not loaded merely to be shown, and not
    // unloaded if it was there.
    QCOMPARE(app.form(u"kiv")->isLoaded(), mainLoadedHidden);
    if (mainLoadedHidden) {
        // The main window is left in the tray.
        QVERIFY(!app.form(u"kiv")->widget()->isVisible());
        QCOMPARE(fx.tray.shownIcons().size(), 1);
        QVERIFY(app.trayShown());
    }
}

void TestSingleInstance::oddClientsAreDropped()
{
    FaultRecord record(QStringLiteral("single-instance channel: silent, garbage and huge clients"));
    QTemporaryDir folder;
    Runtime runtime;
    SingleInstance running(folder.path(), runtime.path());
    int requests = 0;
    running.onRequest = [&requests] { ++requests; };
    QVERIFY(running.claim());

    // Does not wait for the connection, since the server is on this same thread and takes it only
    // when the event loop runs.
    const auto connected = [&] {
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(running.name());
        return socket;
    };
    // Clients that never say anything, one that sends a wrong line, one a megabyte without a
    // line end, and one that closes at once.
    std::vector<std::unique_ptr<QLocalSocket>> silent;
    // (As many as the program holds at once beside the three others: a flood is
    // floodHoldsFewDescriptors.)
    for (int i = 0; i < SingleInstance::kMaxClients - 3; ++i)
        silent.push_back(connected());
    auto garbage = connected();
    // Has its line end, so it is a whole request that is refused for what it says and not for
    // being unfinished.
    garbage->write("\x01\x02 hello, drop table\n");
    auto huge = connected();
    huge->write(QByteArray(1024 * 1024, 'a'));
    connected()->abort();
    const auto allSilent = [&](QLocalSocket::LocalSocketState state) {
        return std::all_of(silent.begin(), silent.end(),
                           [state](const auto& s) { return s->state() == state; });
    };
    // All of them are connected before the later start comes, so that it really is served beside
    // them.
    QTRY_VERIFY(allSilent(QLocalSocket::ConnectedState));

    // A real later start meanwhile is still answered at once.
    {
        QElapsedTimer took;
        took.start();
        startLater(folder.path(), false, runtime.path());
        QCOMPARE(requests, 1);
        QVERIFY(took.elapsed() < 3000);
    }
    // The odd clients are dropped without an answer and without a request.
    QTRY_COMPARE_WITH_TIMEOUT(garbage->state(), QLocalSocket::UnconnectedState, 5000);
    // Not a byte came back: a client with a wrong request learns nothing, not even a refusal.
    QCOMPARE(garbage->readAll(), QByteArray());
    QTRY_COMPARE_WITH_TIMEOUT(huge->state(), QLocalSocket::UnconnectedState, 5000);
    // These sent nothing and did not close, so the server itself has to give up on them after a
    // while.
    QTRY_VERIFY_WITH_TIMEOUT(allSilent(QLocalSocket::UnconnectedState), 5000);
    // Still the single request of the real later start; none of the odd clients counted as one.
    QCOMPARE(requests, 1);
    QVERIFY(running.isListening());
}

namespace
{

// A raw client connected to path, without waiting on the event loop's server; -1 when the
// server took no connection within two seconds.
int connectRaw(const QString& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    std::copy(bytes.begin(), bytes.end(), address.sun_path);
    QElapsedTimer took;
    took.start();
    while (took.elapsed() < 2000) {
        // Non-blocking, as a blocking connect() on a full queue would wait for a server that runs
        // on this very thread. A new socket is made for each try.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return -1;
        // Success means that the kernel has queued the connection; the server need not have
        // accepted it yet.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
            return fd;
        ::close(fd);
        // The queue is full: the server takes some first.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return -1;
}

// Gives the bits in octal and whether it is a folder in one text, such as "700 dir", so that one
// comparison checks both. It looks at a link itself and not at its target, so a link to a folder
// does not read as a folder.
QString mode(const QString& path)
{
    struct stat st {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return u"missing"_s;
    return QString::number(st.st_mode & 07777, 8) + (S_ISDIR(st.st_mode) ? u" dir"_s : u""_s);
}

} // namespace

void TestSingleInstance::instanceFolderChoice_data()
{
    // The mode in octal digits, "missing" for a path that does not exist, or empty for a session
    // that names no folder.
    QTest::addColumn<QString>("runtimeMode");
    QTest::addColumn<QString>("inTmp");
    QTest::addColumn<bool>("runtimeUsed");
    QTest::addColumn<bool>("told");
    // The session's own folder, as systemd makes it.
    QTest::newRow("runtime folder 0700") << u"700"_s << u""_s << true << false;
    QTest::newRow("runtime folder 0755") << u"755"_s << u""_s << false << true;
    // Even the right to pass through, without reading, is more than others may have here.
    QTest::newRow("runtime folder 0711") << u"711"_s << u""_s << false << true;
    // Having no runtime folder is an ordinary case and goes without a word; one that is named but
    // unfit is reported.
    QTest::newRow("no runtime folder") << u""_s << u""_s << false << false;
    QTest::newRow("runtime folder missing") << u"missing"_s << u""_s << false << true;
    // Without it, "kiv-UID" in the temporary folder; the user's own odd things there mended.
    QTest::newRow("kiv-UID a file") << u""_s << u"file"_s << false << true;
    QTest::newRow("kiv-UID a folder 0755") << u""_s << u"dir755"_s << false << true;
    QTest::newRow("kiv-UID a link to a folder") << u""_s << u"link"_s << false << true;
    QTest::newRow("kiv-UID already there, 0700") << u""_s << u"dir700"_s << false << false;
}

void TestSingleInstance::instanceFolderChoice()
{
    QFETCH(QString, runtimeMode);
    QFETCH(QString, inTmp);
    QFETCH(bool, runtimeUsed);
    QFETCH(bool, told);
    QTemporaryDir root;
    const QString tmp = root.filePath(u"tmp"_s);
    QVERIFY(QDir().mkpath(tmp));
    const QString runtime = runtimeMode.isEmpty() ? QString() : root.filePath(u"run"_s);
    if (!runtime.isEmpty() && runtimeMode != u"missing"_s) {
        QVERIFY(QDir().mkpath(runtime));
        // Set by hand, since the mode of a new folder depends on the umask.
        QCOMPARE(::chmod(QFile::encodeName(runtime).constData(), runtimeMode.toUInt(nullptr, 8)),
                 0);
    }
    const QString own = tmp + u"/kiv-"_s + QString::number(::getuid());
    if (inTmp == u"file"_s) {
        QFile f(own);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (inTmp.startsWith(u"dir"_s)) {
        QVERIFY(QDir().mkpath(own));
        // Cuts off "dir" and reads the rest as octal: "dir755" gives 0755.
        QCOMPARE(::chmod(QFile::encodeName(own).constData(), inTmp.mid(3).toUInt(nullptr, 8)), 0);
    } else if (inTmp == u"link"_s) {
        QVERIFY(QDir().mkpath(root.filePath(u"elsewhere"_s)));
        QVERIFY(QFile::link(root.filePath(u"elsewhere"_s), own));
    }

    QStringList problems;
    const QString folder = store::instanceFolder(runtime, ::getuid(), &problems, tmp);
    // A fit runtime folder is taken as it is, otherwise kiv-UID. Whatever stood under that name,
    // the next check wants a real folder there with mode 0700.
    QCOMPARE(folder, runtimeUsed ? runtime : own);
    QCOMPARE(mode(folder), u"700 dir"_s);
    QCOMPARE(!problems.isEmpty(), told);
    // What was refused is named.
    for (const QString& line : problems)
        QVERIFY2(line.contains(runtimeUsed || inTmp.isEmpty() ? runtime : own), qPrintable(line));
    // The next start finds the same folder, with nothing more to say.
    problems.clear();
    QCOMPARE(store::instanceFolder(runtime, ::getuid(), &problems, tmp), folder);
    // What was wrong in the temporary folder is mended by now, so it is silent. An unfit runtime
    // folder is still unfit, so it is named on each start.
    QCOMPARE(problems.isEmpty(), runtimeMode == u"700"_s || runtimeMode.isEmpty());
}

void TestSingleInstance::spareFolderChoice_data()
{
    // What is in the temporary folder beside kiv-UID ("U" stands for the user id), each name
    // a folder of the user's own with its mode, or a file ("file"); the folder taken.
    QTest::addColumn<QStringList>("things");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("none") << QStringList() << u"kiv-U"_s;
    QTest::newRow("one") << QStringList{u"kiv-U.abcdef 700"_s} << u"kiv-U.abcdef"_s;
    QTest::newRow("the first by name")
        << QStringList{u"kiv-U.zzzzzz 700"_s, u"kiv-U.bbbbbb 700"_s, u"kiv-U.cccccc 700"_s}
        << u"kiv-U.bbbbbb"_s;
    // Names go by character code, where "K" comes before "k", so the capital one wins although its
    // ending sorts last.
    QTest::newRow("capitals first, the prefix of either case")
        << QStringList{u"kiv-U.aaaaaa 700"_s, u"KIV-U.zzzzzz 700"_s} << u"KIV-U.zzzzzz"_s;
    // The first is open to others and the second is no folder, so the third by name is the first
    // that will do.
    QTest::newRow("unfit ones passed by")
        << QStringList{u"kiv-U.aaaaaa 755"_s, u"kiv-U.aaaaab file"_s, u"kiv-U.aaaaac 700"_s}
        << u"kiv-U.aaaaac"_s;
    // Each name misses the pattern by a little: seven or five characters after the dot, another
    // number, something in front, a hyphen for the dot. With none fitting, plain kiv-UID is made.
    QTest::newRow("other names passed by")
        << QStringList{u"kiv-U.abcdefg 700"_s, u"kiv-U.abcde 700"_s, u"kiv-U1.abcde 700"_s,
                       u"xkiv-U.abcde 700"_s, u"kiv-U-abcdef 700"_s}
        << u"kiv-U"_s;
}

// A folder of the user's own made beside kiv-UID earlier is taken again, the first fit one by
// name, among many other names in the temporary folder.
void TestSingleInstance::spareFolderChoice()
{
    QFETCH(QStringList, things);
    QFETCH(QString, chosen);
    const QString uid = QString::number(::getuid());
    QTemporaryDir root;
    const QString tmp = root.filePath(u"tmp"_s);
    QVERIFY(QDir().mkpath(tmp));
    for (int i = 0; i < 300; ++i)
        QVERIFY(QDir().mkpath(tmp + u"/other-"_s + QString::number(i)));
    for (const QString& thing : things) {
        // The part before the space is the name. Each capital "U" in it becomes the user id, so
        // the names in the table use that letter for nothing else.
        const QString path = tmp + u"/"_s + thing.section(u' ', 0, 0).replace(u"U"_s, uid);
        const QString what = thing.section(u' ', 1);
        if (what == u"file"_s) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            continue;
        }
        QVERIFY(QDir().mkpath(path));
        // Sets the mode exactly, as the umask could have taken bits from the 755 that one row
        // needs.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), what.toUInt(nullptr, 8)), 0);
    }
    QStringList problems;
    const QString want = tmp + u"/"_s + QString(chosen).replace(u"U"_s, uid);
    // No runtime folder is given, so the choice has to be made in the temporary folder.
    QCOMPARE(store::instanceFolder(QString(), ::getuid(), &problems, tmp), want);
    QCOMPARE(mode(want), u"700 dir"_s);
}

void TestSingleInstance::otherUsersFolderIsPassedBy()
{
    if (::getuid() != 0)
        QFAIL("needs root, to give a folder to another user");
    FaultRecord record(QStringLiteral("single-instance folder held by another user"));
    QTemporaryDir root;
    const QString tmp = root.filePath(u"tmp"_s);
    QVERIFY(QDir().mkpath(tmp));
    QTemporaryDir program;
    // Another user's folder, file and listening socket where this user's could be.
    const QString own = tmp + u"/kiv-0"_s;
    QVERIFY(QDir().mkpath(own));
    // Any id other than root's will do; the system needs no account for it.
    QCOMPARE(::chown(QFile::encodeName(own).constData(), 54321, 54321), 0);
    // Has the dot and six characters of a spare folder and sorts early, but is another user's
    // file, so the search has to pass it by as well.
    QFile decoy(tmp + u"/kiv-0.AAAAAA"_s);
    QVERIFY(decoy.open(QIODevice::WriteOnly));
    decoy.close();
    QCOMPARE(::chown(QFile::encodeName(decoy.fileName()).constData(), 54321, 54321), 0);

    StderrCapture err;
    SingleInstance first(program.path(), QString(), tmp);
    QVERIFY(first.claim());
    QVERIFY(first.isListening());
    const QString said = err.text();
    // The message names both the folder and the user who holds it, so that the person can see what
    // stands in the way.
    QVERIFY2(said.contains(own) && said.contains(u"54321"_s), qPrintable(said));
    // A folder of this user's own beside it, 0700, holding the socket and the lock.
    const QString folder = QFileInfo(first.name()).path();
    QVERIFY(folder.startsWith(own + u"."_s));
    QCOMPARE(mode(folder), u"700 dir"_s);
    // The other user's folder keeps its mode: it is passed by, not mended or taken over.
    QCOMPARE(mode(own), u"755 dir"_s);
    int requests = 0;
    first.onRequest = [&] { ++requests; };
    // The spare folder's ending is not fixed, so the later start has to look for it in the
    // temporary folder and arrive at the same one.
    LaterStart later(program.path(), QString(), tmp);
    QTRY_VERIFY(later.finished());
    QVERIFY(!later.claimed());
    QCOMPARE(requests, 1);
    // Also once the other user's folder is gone: the running one is found where it is.
    QVERIFY(QDir(own).removeRecursively());
    startLater(program.path(), false, QString(), tmp);
    QCOMPARE(requests, 2);
}

void TestSingleInstance::thingAtSocketIsReplaced_data()
{
    QTest::addColumn<QString>("thing");
    QTest::newRow("a file") << u"file"_s;
    QTest::newRow("a folder with a file in it") << u"dir"_s;
    QTest::newRow("a link to a file") << u"link"_s;
}

void TestSingleInstance::thingAtSocketIsReplaced()
{
    QFETCH(QString, thing);
    QTemporaryDir folder;
    QTemporaryDir elsewhere;
    Runtime runtime;
    const QString name = runtime.socketOf(folder.path());
    const QString target = elsewhere.filePath(u"kept"_s);
    {
        // For "dir" the file goes inside a folder that has the socket's name, for "link" to a
        // place outside, otherwise right at the name. The constructor only stores the path, so the
        // folder can still be made before the file is opened.
        QFile f(thing == u"dir"_s ? name + u"/inside"_s : thing == u"link"_s ? target : name);
        if (thing == u"dir"_s)
            QVERIFY(QDir().mkpath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a socket");
    }
    if (thing == u"link"_s)
        QVERIFY(QFile::link(target, name));

    StderrCapture err;
    SingleInstance first(folder.path(), runtime.path());
    QVERIFY(first.claim());
    const QString said = err.text();
    // Something that is no socket is replaced, but not in silence: the message gives the path and
    // what was wrong with it.
    QVERIFY2(said.contains(name) && said.contains(u"not a socket"_s), qPrintable(said));
    QVERIFY(first.isListening());
    struct stat st {
    };
    QCOMPARE(::lstat(QFile::encodeName(name).constData(), &st), 0);
    QVERIFY(S_ISSOCK(st.st_mode));
    // A link's target is not touched.
    if (thing == u"link"_s)
        QVERIFY(QFileInfo::exists(target));
    // A later start shows that the new socket works, not just that a file of the right kind is
    // there.
    int requests = 0;
    first.onRequest = [&] { ++requests; };
    startLater(folder.path(), false, runtime.path());
    QCOMPARE(requests, 1);
}

void TestSingleInstance::lockFindsFirstWhileSocketIsGone()
{
    FaultRecord record(QStringLiteral("single-instance socket removed under the running program"));
    QTemporaryDir folder;
    Runtime runtime;
    SingleInstance first(folder.path(), runtime.path());
    QVERIFY(first.claim());
    int requests = 0;
    first.onRequest = [&] { ++requests; };
    // The running program still holds its listening socket, but without the file no path leads to
    // it any more.
    QVERIFY(QFile::remove(first.name()));
    // The lock still says that it runs: a later start ends.
    QElapsedTimer took;
    took.start();
    startLater(folder.path(), false, runtime.path());
    // Giving up on the socket may take a while, but the start must end within this bound instead
    // of hanging.
    QVERIFY(took.elapsed() < 7000);
    // The running one notices and listens again.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(first.name()).exists(), 8000);
    QVERIFY(first.isListening());
    startLater(folder.path(), false, runtime.path());
    // The first of the two later starts may have come while there was no socket to ask through, so
    // only the last one is sure to have been heard.
    QVERIFY(requests >= 1);
}

void TestSingleInstance::failedListenIsRetried()
{
    FaultRecord record(QStringLiteral("single-instance listen fails (no descriptor)"));
    QTemporaryDir folder;
    Runtime runtime;
    SingleInstance first(folder.path(), runtime.path());
    {
        // One descriptor: the lock takes it, the socket gets none.
        StderrCapture err;
        // Made after the program object but before claim(), so that the shortage meets the
        // claiming itself.
        FewDescriptors few(1);
        QVERIFY(few.full());
        // The claim succeeds without a socket: holding the lock is enough to be the one running
        // program.
        QVERIFY(first.claim());
        QVERIFY(!first.isListening());
        const QString said = err.text();
        QVERIFY2(said.contains(u"cannot listen"_s) && said.contains(first.name()),
                 qPrintable(said));
    }
    // The descriptors are back once the block has ended. Nothing calls the program again, so the
    // new attempt has to come from itself while this wait runs events.
    QTRY_VERIFY_WITH_TIMEOUT(first.isListening(), 3000);
    int requests = 0;
    first.onRequest = [&] { ++requests; };
    startLater(folder.path(), false, runtime.path());
    QCOMPARE(requests, 1);
}

void TestSingleInstance::acceptWithoutDescriptorsIsRetried()
{
    FaultRecord record(QStringLiteral("single-instance accept fails (no descriptor)"));
    QTemporaryDir folder;
    Runtime runtime;
    SingleInstance first(folder.path(), runtime.path());
    QVERIFY(first.claim());
    int requests = 0;
    first.onRequest = [&] { ++requests; };
    // Connected before the shortage, because the client's own descriptor comes from the same
    // table.
    const int client = connectRaw(first.name());
    QVERIFY(client >= 0);
    // The kernel stores the bytes although the server has not accepted yet. MSG_NOSIGNAL turns a
    // closed connection into an error instead of a signal that would end the test.
    QCOMPARE(::send(client, "show\n", 5, MSG_NOSIGNAL), ssize_t(5));
    {
        FewDescriptors few(0);
        QVERIFY(few.full());
        // Nothing is served while no descriptor is left: a wait that is the point.
        QTest::qWait(500);
        QCOMPARE(requests, 0);
        // A failed accept must not take the server down: it goes on listening and its file stays.
        QVERIFY(first.isListening());
        QVERIFY(QFileInfo::exists(first.name()));
    }
    // Descriptors free again: the waiting request is served.
    QTRY_COMPARE(requests, 1);
    char answer[8] = {};
    ssize_t got = -1;
    // The macro may evaluate this more than once, so a result already received is kept; another
    // recv() would overwrite it. MSG_DONTWAIT keeps the call from blocking the thread on which the
    // answer has to be written.
    QTRY_VERIFY((got = got > 0 ? got : ::recv(client, answer, sizeof(answer), MSG_DONTWAIT)) > 0);
    QCOMPARE(QByteArray(answer, got), QByteArray("ok\n"));
    ::close(client);
}

void TestSingleInstance::floodHoldsFewDescriptors()
{
    FaultRecord record(QStringLiteral("single-instance socket: 300 silent clients at once"));
    QTemporaryDir folder;
    Runtime runtime;
    SingleInstance first(folder.path(), runtime.path());
    QVERIFY(first.claim());
    int requests = 0;
    first.onRequest = [&] { ++requests; };
    // Counted after the claim, so that the lock and the listening socket are not put down to the
    // clients.
    const int before = openDescriptors();
    std::vector<int> silent;
    for (int i = 0; i < 300; ++i) {
        const int fd = connectRaw(first.name());
        QVERIFY2(fd >= 0, "a connection was not taken");
        silent.push_back(fd);
        // Checked after each connection, so that going over the limit for a moment during the
        // flood is found too.
        QVERIFY(first.clientCount() <= SingleInstance::kMaxClients);
    }
    // Lets the server deal with what is still queued. Both ends of a connection live in this
    // process, so the client ends are subtracted below: a count 304 above the first one, with 300
    // clients, means four held by the program.
    QCoreApplication::processEvents();
    // The program's own share: at most the few clients it holds.
    QVERIFY2(openDescriptors() - before - int(silent.size()) <= SingleInstance::kMaxClients,
             qPrintable(QString::number(openDescriptors() - before - int(silent.size()))));
    // A later start among them is answered.
    startLater(folder.path(), false, runtime.path());
    QCOMPARE(requests, 1);
    // The clients are still open on this side, so reaching zero shows that the program itself let
    // them go.
    QTRY_COMPARE_WITH_TIMEOUT(first.clientCount(), 0, 5000);
    for (int fd : silent)
        ::close(fd);
    QVERIFY(first.isListening());
}

// Some tests show the program's windows, so they need the full application object and not just the
// core one.
QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
