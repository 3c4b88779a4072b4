#include "app/singleinstance.h"
#include "mainwindow/kiv.h"
#include "support/fakes.h"
#include "support/faultlog.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <memory>
#include <sys/socket.h>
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
    explicit LaterStart(const QString& folder)
        : thread_(QThread::create([this, folder] {
              SingleInstance second(folder);
              claimed_ = second.claim();
          }))
    {
        thread_->start();
    }
    ~LaterStart() { thread_->wait(); }
    bool finished() const { return thread_->isFinished(); }
    bool claimed() const { return claimed_; }

private:
    std::unique_ptr<QThread> thread_;
    bool claimed_ = true;
};

// A later start over the folder, waited for until it ends: it claims the folder, or hands
// over to the running one.
void startLater(const QString& folder, bool claims)
{
    LaterStart later(folder);
    QTRY_VERIFY(later.finished());
    QCOMPARE(later.claimed(), claims);
}

// The socket file of a process that was killed: bound, never unlinked, nobody listening.
bool leaveStaleSocket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    if (bytes.size() >= qsizetype(sizeof(address.sun_path))) {
        ::close(fd);
        return false;
    }
    std::copy(bytes.begin(), bytes.end(), address.sun_path);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound && QFileInfo::exists(path);
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT
private slots:
    void nameFromFolderAndUser();
    void socketFileOnlyForTheUser();
    void secondStartFindsFirst();
    void staleSocketFileIsRemoved();
    void nothingRunningClaims();
    void requestBringsMainWindowBack_data();
    void requestBringsMainWindowBack();
    void requestRaisesOpenWindow_data();
    void requestRaisesOpenWindow();
    void oddClientsAreDropped();
};

void TestSingleInstance::nameFromFolderAndUser()
{
    QTemporaryDir a;
    QTemporaryDir b;
    const QString name = SingleInstance::serverName(a.path(), 1000);
    QVERIFY(QDir::isAbsolutePath(name));
    QCOMPARE(SingleInstance::serverName(a.path(), 1000), name);
    QVERIFY(SingleInstance::serverName(b.path(), 1000) != name);
    QVERIFY(SingleInstance::serverName(a.path(), 1001) != name);
    // The same folder reached through a link is the same program.
    const QString link = b.filePath(QStringLiteral("link"));
    QVERIFY(QFile::link(a.path(), link));
    QCOMPARE(SingleInstance::serverName(link, 1000), name);
    QCOMPARE(SingleInstance::serverName(a.path() + QStringLiteral("/."), 1000), name);
}

void TestSingleInstance::socketFileOnlyForTheUser()
{
    QTemporaryDir folder;
    SingleInstance first(folder.path());
    QVERIFY(first.claim());
    QVERIFY(first.isListening());
    // A file, not the abstract namespace, and nobody else may connect to it.
    const QFileInfo info(first.name());
    QVERIFY(info.exists());
    QCOMPARE(info.ownerId(), ::getuid());
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QCOMPARE(info.permissions() & others, QFileDevice::Permissions());
}

void TestSingleInstance::secondStartFindsFirst()
{
    QTemporaryDir folder;
    SingleInstance first(folder.path());
    QVERIFY(first.claim());
    int requests = 0;
    first.onRequest = [&] { ++requests; };

    startLater(folder.path(), false);
    QCOMPARE(requests, 1);
    // The first one keeps answering.
    startLater(folder.path(), false);
    QCOMPARE(requests, 2);
}

void TestSingleInstance::staleSocketFileIsRemoved()
{
    QTemporaryDir folder;
    const QString name = SingleInstance::serverName(folder.path(), ::getuid());
    QVERIFY(leaveStaleSocket(name));
    {
        QLocalSocket probe;
        probe.connectToServer(name);
        QVERIFY(!probe.waitForConnected(500));
    }

    SingleInstance first(folder.path());
    QVERIFY(first.claim());
    QVERIFY(first.isListening());
    int requests = 0;
    first.onRequest = [&] { ++requests; };
    startLater(folder.path(), false);
    QCOMPARE(requests, 1);
}

void TestSingleInstance::nothingRunningClaims()
{
    // Two folders are two programs: each start claims its own.
    QTemporaryDir a;
    QTemporaryDir b;
    SingleInstance first(a.path());
    QVERIFY(first.claim());
    startLater(b.path(), true);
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
    auto* kiv = app.kiv.get<KivWindow>();
    for (int i = 0; i < toggles; ++i)
        kiv->mnuCTRL->trigger();

    SingleInstance first(fx.folder());
    QVERIFY(first.claim());
    first.onRequest = [&] { bringBack(app); };
    startLater(fx.folder(), false);

    // As after a double-click on the icon: shown, no icon, the item reads "H&ide".
    QVERIFY(kiv->isVisible());
    QCOMPARE(fx.tray.shownIcons().size(), 0);
    QVERIFY(!app.trayShown);
    QCOMPARE(kiv->mnuCTRL->text(), QStringLiteral("H&ide"));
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
    auto* kiv = app.kiv.get<KivWindow>();
    Form& open = edit ? app.kiv1 : app.newtask;
    if (edit) {
        kiv->ListView1->setCurrentItem(kiv->ListView1->topLevelItem(0));
        kiv->Command1_Click();
    } else {
        kiv->Command2_Click();
    }
    QVERIFY(open.isLoaded());
    if (mainLoadedHidden)
        app.kiv.load();
    open.hide();

    SingleInstance first(fx.folder());
    QVERIFY(first.claim());
    first.onRequest = [&] { bringBack(app); };
    startLater(fx.folder(), false);

    QVERIFY(open.widget()->isVisible());
    QCOMPARE(app.kiv.isLoaded(), mainLoadedHidden);
    if (mainLoadedHidden) {
        // The main window is left in the tray.
        QVERIFY(!app.kiv.widget()->isVisible());
        QCOMPARE(fx.tray.shownIcons().size(), 1);
        QVERIFY(app.trayShown);
    }
}

void TestSingleInstance::oddClientsAreDropped()
{
    FaultRecord record(QStringLiteral("single-instance channel: silent, garbage and huge clients"));
    QTemporaryDir folder;
    SingleInstance running(folder.path());
    int requests = 0;
    running.onRequest = [&requests] { ++requests; };
    QVERIFY(running.claim());

    const auto connected = [&] {
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(running.name());
        return socket;
    };
    // Clients that never say anything, one that sends a wrong line, one a megabyte without a
    // line end, and one that closes at once.
    std::vector<std::unique_ptr<QLocalSocket>> silent;
    for (int i = 0; i < 20; ++i)
        silent.push_back(connected());
    auto garbage = connected();
    garbage->write("\x01\x02 hello, drop table\n");
    auto huge = connected();
    huge->write(QByteArray(1024 * 1024, 'a'));
    connected()->abort();
    const auto allSilent = [&](QLocalSocket::LocalSocketState state) {
        return std::all_of(silent.begin(), silent.end(),
                           [state](const auto& s) { return s->state() == state; });
    };
    QTRY_VERIFY(allSilent(QLocalSocket::ConnectedState));

    // A real later start meanwhile is still answered at once.
    {
        QElapsedTimer took;
        took.start();
        startLater(folder.path(), false);
        QCOMPARE(requests, 1);
        QVERIFY(took.elapsed() < 3000);
    }
    // The odd clients are dropped without an answer and without a request.
    QTRY_COMPARE_WITH_TIMEOUT(garbage->state(), QLocalSocket::UnconnectedState, 5000);
    QCOMPARE(garbage->readAll(), QByteArray());
    QTRY_COMPARE_WITH_TIMEOUT(huge->state(), QLocalSocket::UnconnectedState, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(allSilent(QLocalSocket::UnconnectedState), 5000);
    QCOMPARE(requests, 1);
    QVERIFY(running.isListening());
}

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
