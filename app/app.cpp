#include "app/app.h"

#include "mainwindow/kiv.h"
#include "store/tasks.h"
#include "windows/bell.h"
#include "windows/bellsetup.h"
#include "windows/kiv1.h"
#include "windows/newtask.h"

#include <QDir>
#include <cstdio>

namespace kiv
{

App::App(QString programFolder, Services services)
    : kiv(*this, [](App& app) -> FormWidget* { return new KivWindow(app); }),
      newtask(*this, [](App& app) -> FormWidget* { return new NewTaskWindow(app); }),
      kiv1(*this, [](App& app) -> FormWidget* { return new Kiv1Window(app); }),
      bell(*this, [](App& app) -> FormWidget* { return new BellWindow(app); }),
      bellsetup(*this, [](App& app) -> FormWidget* { return new BellSetupWindow(app); }),
      programFolder_(std::move(programFolder)), services_(std::move(services))
{
}

App::~App() = default;

QString App::databasePath() const
{
    return QDir(programFolder_).filePath(QStringLiteral("kiv.mdb"));
}

QString App::bellFilePath() const
{
    return QDir(programFolder_).filePath(QStringLiteral("bell.txt"));
}

store::Connection& App::db() const
{
    if (!dbConnection)
        throw Error(QStringLiteral("The task database %1 is not open").arg(databasePath()));
    return *dbConnection;
}

void App::Main()
{
    // The previous connection is released once its last user lets go of it.
    dbConnection = store::Connection::open(databasePath());
    // A damaged file is reported before anything is written to it. Loading the main window
    // calls Main again first thing: that connection is the one checked, while the list fills.
    if (kiv.isLoading()) {
        startDamageCheck();
    } else if (kiv.isLoaded()) {
        startDamageCheck();
        awaitDamageCheck();
    }
    kiv.load();
    kiv.show();
}

void App::startDamageCheck()
{
    // Its own connection in its own thread: the check reads every page of the file.
    damageCheck_ = std::async(std::launch::async, [path = databasePath()] {
        const auto connection = store::Connection::open(path);
        return store::tasks::damage(*connection);
    });
    dbConnection->beforeFirstWrite = [this] { awaitDamageCheck(); };
}

void App::awaitDamageCheck()
{
    if (!damageCheck_.valid())
        return;
    if (dbConnection)
        dbConnection->beforeFirstWrite = nullptr;
    const QStringList damage = damageCheck_.get();
    if (damage.isEmpty())
        return;
    QString found = damage.mid(0, 3).join(QStringLiteral("; "));
    if (damage.size() > 3)
        found += QStringLiteral(" (and %1 more)").arg(damage.size() - 3);
    throw Error(QStringLiteral("The task database %1 is damaged: %2").arg(databasePath(), found));
}

void App::report(const QString& message)
{
    std::fprintf(stderr, "kiv: %s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    messages().show(message, MessageBox::Icon::Critical);
}

void App::fatal(const QString& message)
{
    report(message);
    ended_ = true;
    services_.exit(1);
}

} // namespace kiv
