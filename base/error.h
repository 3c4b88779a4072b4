// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFileInfo>
#include <QString>
#include <stdexcept>
#include <utility>

namespace kiv
{

// A failed database statement or file operation. The message says in words what failed and
// with which file; the detail (the statement, the driver's own words) is for standard error.
class Error : public std::runtime_error
{
public:
    // What kind of failure: the scheduler rides out a file it cannot write for a while.
    enum class Kind { Other, Locked, ReadOnly, DiskFull, Damaged };
    explicit Error(const QString& message, Kind kind = Kind::Other, QString detail = {})
        : std::runtime_error(message.toStdString()), kind_(kind), detail_(std::move(detail))
    {
    }
    QString message() const { return QString::fromStdString(what()); }
    Kind kind() const { return kind_; }
    // Empty when the message says it all.
    const QString& detail() const { return detail_; }
    // Another program's lock, a read-only file or folder, or a full disk: nothing was
    // written, and a later try may succeed.
    bool notWritable() const
    {
        return kind_ == Kind::Locked || kind_ == Kind::ReadOnly || kind_ == Kind::DiskFull;
    }

private:
    Kind kind_;
    QString detail_;
};

// A file as the messages name it: "kiv.mdb in /home/me/kiv".
inline QString fileInFolder(const QString& path)
{
    const QFileInfo info(path);
    return QStringLiteral("%1 in %2").arg(info.fileName(), info.absolutePath());
}

// Why a file cannot be written, as far as the file system tells.
inline QString whyNotWritable(const QString& path)
{
    const QFileInfo file(path);
    if (file.isDir())
        return QStringLiteral("a folder of that name is in its place");
    if (file.exists() && !file.isWritable())
        return QStringLiteral("the file is read-only");
    if (!QFileInfo(file.absolutePath()).isWritable())
        return QStringLiteral("its folder is read-only");
    return QStringLiteral("the file or its folder is read-only");
}

} // namespace kiv
