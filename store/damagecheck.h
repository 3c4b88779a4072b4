// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <future>
#include <optional>

namespace kiv::store
{

// SQLite's quick check of one database file, run at most once for the program's start.
// It reads every page of the file, so it can run on a connection of its own in a thread
// while the program reads the list; every write waits for it.
class DamageCheck
{
public:
    explicit DamageCheck(QString path);
    ~DamageCheck();
    DamageCheck(const DamageCheck&) = delete;
    DamageCheck& operator=(const DamageCheck&) = delete;

    // Begins the check in a thread; does nothing once it has begun.
    void start();
    // Waits for the check (running it here when it has not begun) and throws kiv::Error
    // naming the file when it found damage; returns at once after it has passed.
    void require();

private:
    QString path_;
    std::future<QStringList> running_;
    std::optional<QStringList> found_;
};

} // namespace kiv::store
