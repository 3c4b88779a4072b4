// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/damagecheck.h"

#include "base/error.h"
#include "store/connection.h"
#include "store/tasks.h"

#include <utility>

namespace kiv::store
{

namespace
{
QStringList check(const QString& path)
{
    const auto connection = Connection::Open(path);
    return tasks::damage(*connection);
}
} // namespace

DamageCheck::DamageCheck(QString path) : path_(std::move(path)) {}

DamageCheck::~DamageCheck()
{
    // The thread reads the file through its own connection: let it finish first.
    if (running_.valid())
        running_.wait();
}

void DamageCheck::start()
{
    if (found_ || running_.valid())
        return;
    running_ = std::async(std::launch::async, [path = path_] { return check(path); });
}

void DamageCheck::require()
{
    if (!found_)
        found_ = running_.valid() ? running_.get() : check(path_);
    const QStringList& damage = *found_;
    if (damage.isEmpty())
        return;
    QString found = damage.mid(0, 3).join(QStringLiteral("; "));
    if (damage.size() > 3)
        found += QStringLiteral(" (and %1 more)").arg(damage.size() - 3);
    // SQLite's own findings go to standard error; the box says what it means for the user.
    throw Error(QStringLiteral("%1 is damaged. kiv has not changed it; restore it from a copy.")
                    .arg(fileInFolder(path_)),
                Error::Kind::Damaged, QStringLiteral("SQLite's check found: %1").arg(found));
}

} // namespace kiv::store
