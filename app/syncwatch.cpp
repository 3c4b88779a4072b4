// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/syncwatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kiv
{

namespace
{
// kivdb's answers (tools/kivdb.cpp).
constexpr int kLeftOut = 3;
constexpr int kBusy = 4;

// The setting's first line; empty when there is none. Read only from a regular file, without
// waiting (a FIFO of that name holds nothing up).
QString firstLineOf(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat st {
    };
    QByteArray data;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        data.resize(4096);
        const ssize_t n = ::read(fd, data.data(), std::size_t(data.size()));
        data.resize(n > 0 ? n : 0);
    }
    ::close(fd);
    return QString::fromUtf8(data.left(data.indexOf('\n'))).trimmed();
}
} // namespace

SyncWatch::SyncWatch(QString programFolder, QString kivdb, std::function<void(const QString&)> tell)
    : programFolder_(std::move(programFolder)), kivdb_(std::move(kivdb)), tell_(std::move(tell))
{
    soon_.setSingleShot(true);
    soon_.setInterval(300);
    connect(&soon_, &QTimer::timeout, this, [this] { syncNow(); });
    limit_.setSingleShot(true);
    connect(&limit_, &QTimer::timeout, this, [this] {
        if (!process_)
            return;
        overTime_ = true;
        process_->kill();
    });
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this](const QString& path) {
        if (QDir(path) != QDir(programFolder_)) {
            soon_.start();
            return;
        }
        readSetting();
        // The sync folder not there yet, in the program folder: it may have come.
        if (!folder_.isEmpty() && !QFileInfo(folder_).isDir())
            soon_.start();
    });
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] { readSetting(); });
}

SyncWatch::~SyncWatch()
{
    if (process_) {
        // A sync killed at any step leaves both sides sound: the next start runs it again.
        process_->disconnect();
        process_->kill();
        process_->waitForFinished(2000);
    }
}

QString SyncWatch::settingPath(const QString& programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral("sync.txt"));
}

QString SyncWatch::folderOf(const QString& line, const QString& programFolder, const QString& home)
{
    if (line.isEmpty())
        return {};
    if (line == QLatin1String("~"))
        return QDir::cleanPath(home);
    if (line.startsWith(QLatin1String("~/")))
        return QDir::cleanPath(home + line.mid(1));
    return QDir::cleanPath(QDir(programFolder).absoluteFilePath(line));
}

void SyncWatch::start()
{
    readSetting();
    watch();
}

void SyncWatch::readSetting()
{
    const QString folder =
        folderOf(firstLineOf(settingPath(programFolder_)), programFolder_, QDir::homePath());
    watch();
    if (folder == folder_)
        return;
    folder_ = folder;
    told_.clear();
    if (!folder_.isEmpty())
        syncNow();
}

void SyncWatch::databaseChanged()
{
    if (!folder_.isEmpty())
        soon_.start();
}

void SyncWatch::syncNow()
{
    if (folder_.isEmpty())
        return;
    if (process_) {
        again_ = true;
        return;
    }
    again_ = false;
    overTime_ = false;
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    connect(process_.get(), &QProcess::finished, this, &SyncWatch::finished);
    connect(process_.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        const QString why = process_->errorString();
        process_.release()->deleteLater();
        limit_.stop();
        failed(QStringLiteral("%1 cannot be started: %2").arg(kivdb_, why));
        if (ended)
            ended(false);
    });
    process_->start(kivdb_, {QStringLiteral("sync"), folder_, programFolder_});
    limit_.start(timeLimitMs);
}

void SyncWatch::finished(int code, QProcess::ExitStatus status)
{
    limit_.stop();
    const QString out = QString::fromLocal8Bit(process_->readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(process_->readAllStandardError()).trimmed();
    process_.release()->deleteLater();
    bool ok = false;
    if (overTime_) {
        failed(QStringLiteral("the sync did not end within %1 seconds, and was stopped")
                   .arg(timeLimitMs / 1000));
    } else if (status != QProcess::NormalExit) {
        failed(QStringLiteral("%1 ended without finishing the sync").arg(kivdb_));
    } else if (code == 0) {
        ok = true;
        told_.clear();
        if (std::exchange(failureShown_, false) && recovered)
            recovered();
    } else if (code == kBusy) {
        // Another sync of this folder runs (a kivdb sync of the user's): once more after it.
        QTimer::singleShot(2000, this, [this] { syncNow(); });
    } else if (code == kLeftOut) {
        // Each line names a file or a task; the last one counts what was done.
        QStringList notes = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (!notes.isEmpty())
            notes.removeLast();
        const QString prefix = folder_ + QStringLiteral(": ");
        // The first line names the program folder kivdb worked on: not news here.
        notes.removeIf(
            [](const QString& note) { return note.startsWith(QLatin1String("Program folder: ")); });
        for (QString& note : notes)
            if (note.startsWith(prefix))
                note.remove(0, prefix.size());
        failed(notes.join(QLatin1Char('\n')));
    } else {
        QString why = err;
        if (why.startsWith(QLatin1String("kivdb: ")))
            why.remove(0, 7);
        failed(why.isEmpty() ? QStringLiteral("kivdb ended with code %1").arg(code) : why);
    }
    watch();
    if (ended)
        ended(ok);
    if (again_)
        syncNow();
}

void SyncWatch::watch()
{
    // The program folder, for sync.txt coming, going or changing.
    if (!watcher_.directories().contains(programFolder_))
        watcher_.addPath(programFolder_);
    const QString setting = settingPath(programFolder_);
    if (QFileInfo(setting).isFile() && !watcher_.files().contains(setting))
        watcher_.addPath(setting);
    // A folder made again is watched afresh; one not there yet by its parent.
    QString folder;
    if (!folder_.isEmpty())
        folder = QFileInfo(folder_).isDir() ? folder_ : QFileInfo(folder_).absolutePath();
    for (const QString& old : watcher_.directories())
        if (old != folder && old != programFolder_)
            watcher_.removePath(old);
    if (!folder.isEmpty() && !watcher_.directories().contains(folder))
        watcher_.addPath(folder);
}

void SyncWatch::failed(const QString& why)
{
    const QString text =
        QStringLiteral("The tasks could not be synced with %1:\n%2").arg(folder_, why);
    std::fprintf(stderr, "kiv: %s\n", text.toLocal8Bit().constData());
    if (text == told_)
        return;
    told_ = text;
    failureShown_ = true;
    tell_(text);
}

} // namespace kiv
