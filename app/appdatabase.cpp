// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The program's side of the task database: its shared connection, the writes of others it
// notices and a file put in its place.
#include "app/app.h"

#include "app/syncwatch.h"
#include "mainwindow/kiv.h"

#include <QDir>
#include <QScopeGuard>

namespace kiv
{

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
    if (!dbConnection_)
        throw Error(QStringLiteral("The task database %1 is not open").arg(databasePath()));
    return *dbConnection_;
}

void App::Main()
{
    // The window's load runs Main again at once when this call loads it: that nested call
    // uses the connection opened a moment ago instead of opening a second one.
    const bool reuse = justOpened_;
    justOpened_ = false;
    // The previous connection is released once its last user lets go of it.
    if (!reuse)
        dbConnection_ = store::Connection::Open(databasePath(), damageCheck_);
    // A damaged file is reported before anything is written to it. The check reads every
    // page of the file: it runs once, in a thread, while the first load reads the list, and
    // the end of that load waits for it (Form_Load).
    damageCheck_->start();
    if (kiv.isLoaded())
        dbConnection_->requireUndamaged();
    justOpened_ = !reuse;
    const auto done = qScopeGuard([this] { justOpened_ = false; });
    kiv.load();
    kiv.show();
}

std::optional<qint64> App::dataVersion() const
{
    if (!dbConnection_)
        return std::nullopt;
    try {
        return store::dataVersion(*dbConnection_);
    } catch (const Error&) {
        // Locked by the writer: its commit touches the file again.
        return std::nullopt;
    }
}

void App::noteConnection()
{
    if (!dbConnection_ || versionOf_.lock() == dbConnection_)
        return;
    // Everything before now was read by the load that opened it.
    versionOf_ = dbConnection_;
    dataVersion_ = dataVersion();
}

void App::databaseTouched()
{
    if (!dbConnection_ || versionOf_.lock() != dbConnection_)
        return;
    const std::optional<qint64> now = dataVersion();
    if (!now || now == dataVersion_)
        return;
    dataVersion_ = now;
    // An alarm written for this minute rings now.
    fatalGuard([&] { scheduler_->tasksWritten({}); });
    if (auto* main = kiv.get<KivWindow>(); main && kiv.isLoaded() && !kiv.isLoading())
        fatalGuard([&] { main->refillList(); });
}

void App::databaseReplaced()
{
    // The old file is deleted for everyone else: its rows are no one's any more. The new one
    // gets its own damage check.
    fatalGuard([&] {
        damageCheck_ = std::make_shared<store::DamageCheck>(databasePath());
        dbConnection_ = store::Connection::Open(databasePath(), damageCheck_);
        damageCheck_->start();
    });
    noteConnection();
    if (services_.databaseReplaced)
        services_.databaseReplaced();
    fatalGuard([&] { scheduler_->tasksWritten({}); });
    if (auto* main = kiv.get<KivWindow>(); main && kiv.isLoaded() && !kiv.isLoading())
        fatalGuard([&] { main->refillList(); });
}

} // namespace kiv
