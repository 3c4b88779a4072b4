// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kiv::store
{

class DamageCheck;

// A client-side snapshot of a query result: every row is read into memory, so it outlives
// the connection that made it.
class Recordset
{
public:
    Recordset() = default;
    Recordset(QStringList columns, std::vector<QVariantList> rows);

    // True once the position is past the last row (at once for an empty result).
    bool Eof() const { return closed_ || pos_ >= rows_.size(); }
    // The current row's value of the named column; a null QVariant for Null.
    QVariant Fields(const QString& column) const;
    void MoveNext();
    void Close();

    std::size_t rowCount() const { return rows_.size(); }
    const QStringList& columns() const { return columns_; }

private:
    QStringList columns_;
    std::vector<QVariantList> rows_;
    std::size_t pos_ = 0;
    bool closed_ = false;
};

// A value as the list and the bound controls show it: Null is empty text.
QString valueText(const QVariant& value);

// What a label or text box bound to a column shows: the first row's value as text,
// empty for Null or when there is no row.
QString boundText(const Recordset& result, const QString& column);

// Every row's value of one column, in the result's order (the data-bound combo's list).
QStringList columnTexts(const Recordset& result, const QString& column);

// One open connection to the task database.
class Connection
{
public:
    // Opens an existing database read-write; never creates the file. With a damage check,
    // every write through the connection waits for it and is refused when it found damage.
    // Throws kiv::Error naming the file when it cannot be opened.
    static std::shared_ptr<Connection> Open(const QString& path,
                                            std::shared_ptr<DamageCheck> check = {});
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs one statement with its bound values. Queries return their rows as a snapshot,
    // other statements an empty one. Throws kiv::Error naming the file on failure.
    Recordset Execute(const QString& sql, const QVariantList& values = {});

    // Runs body as one transaction: every statement it runs is written, or none is (a
    // failure or a killed process leaves the rows as they were). The write lock is taken at
    // the start, so a locked database fails before anything runs.
    void transaction(const std::function<void()>& body);

    // Called by every function that writes, before it writes: throws kiv::Error when the
    // file's damage check found damage (waiting for the check first).
    void requireUndamaged();

    // Runs a query and hands each row's values of the named columns, as text (Null as
    // empty text), to row, without keeping the rows. Throws kiv::Error as Execute does.
    void forEachRow(const QString& sql, const QStringList& columns,
                    const std::function<void(const QStringList& texts)>& row);

    const QString& path() const { return path_; }

private:
    Connection(QString name, QString path, std::shared_ptr<DamageCheck> check);
    QString name_;
    QString path_;
    std::shared_ptr<DamageCheck> check_;
};

// What the connection sees of other connections' commits to its file: a number that changes
// when another connection has written ("PRAGMA data_version"); none when SQLite gives no row.
// Throws kiv::Error as Execute does (a writer holding the lock).
std::optional<qint64> dataVersion(Connection& db);

// How many statements all connections have run in this process.
quint64 totalStatementCount();

} // namespace kiv::store
