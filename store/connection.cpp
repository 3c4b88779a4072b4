// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/connection.h"

#include "base/error.h"
#include "store/damagecheck.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>
#include <atomic>
#include <utility>

namespace kiv::store
{

namespace
{
// Runs SQL on a SQLite file through Qt's driver and turns driver errors into Error objects with a
// text for the user. Connection::Open registers a uniquely named driver connection, and the later
// calls look it up by that name. Execute and forEachRow both go through run; the first copies all
// rows into a Recordset, the second hands them on one at a time. transaction wraps a caller's body
// in Execute calls, after the damage check has passed. The two counters are shared by all
// connections and are atomic, so connections in different threads can raise them.
std::atomic<quint64> connectionSerial{0};
std::atomic<quint64> statementsRun{0};

// How long a statement waits for another program's lock before it fails.
constexpr int kBusyTimeoutMs = 5000;

// SQLite's primary result codes that deserve their own words.
enum : int {
    kBusy = 5,
    kLocked = 6,
    kReadOnly = 8,
    kCorrupt = 11,
    kFull = 13,
    kCantOpen = 14,
    kNotADb = 26
};

// Sorts a driver error into the kinds that callers can act on. It switches on the same codes as
// describe, so a code added to one needs a look at the other.
Error::Kind kindOf(const QSqlError& error)
{
    // SQLite's extended codes carry the primary code in the low byte: 517, a form of busy, gives
    // 517 & 0xff = 5. A missing or non-numeric code becomes 0 and ends up in the default case.
    switch (error.nativeErrorCode().toInt() & 0xff) {
    case kBusy:
    case kLocked:
        return Error::Kind::Locked;
    case kReadOnly:
    case kCantOpen:
        return Error::Kind::ReadOnly;
    case kFull:
        return Error::Kind::DiskFull;
    case kCorrupt:
    case kNotADb:
        return Error::Kind::Damaged;
    default:
        return Error::Kind::Other;
    }
}

// The user's words for a failed statement; the statement and the driver's text are the
// error's detail.
QString describe(const QString& path, const QSqlError& error)
{
    const QString file = fileInFolder(path);
    const QString driver = error.databaseText();
    switch (error.nativeErrorCode().toInt() & 0xff) {
    case kBusy:
    case kLocked:
        return QStringLiteral("%1 is locked by another program: kiv waited %2 seconds and wrote "
                              "nothing. Try again once the other program has let go of it.")
            .arg(file)
            .arg(kBusyTimeoutMs / 1000);
    case kReadOnly:
    case kCantOpen:
        return QStringLiteral("%1 cannot be written: %2. Nothing was written.")
            .arg(file, whyNotWritable(path));
    case kFull:
        return QStringLiteral("%1 cannot be written: the disk is full. Nothing was written.")
            .arg(file);
    case kCorrupt:
        return QStringLiteral("%1 is damaged. kiv has not changed it; restore it from a copy.")
            .arg(file);
    case kNotADb:
        return QStringLiteral("%1 is not a database (it is damaged, or another kind of file). "
                              "kiv has not changed it; restore it from a copy.")
            .arg(file);
    default:
        // A missing table or column has only SQLite's general error code, so the driver's message
        // text is the one thing that tells it from other failures.
        if (driver.startsWith(QLatin1String("no such table")) ||
            driver.startsWith(QLatin1String("no such column")))
            return QStringLiteral("%1 is not a task database of kiv: its tables are missing or "
                                  "different. kiv has not changed it.")
                .arg(file);
        return QStringLiteral("%1 could not be read or written: an unexpected database error "
                              "(the details are on standard error).")
            .arg(file);
    }
}

// The SQL goes in with its placeholders; the bound values are not added. Both texts are filled in
// by one arg call, so a %1 inside either of them is not replaced.
QString detailOf(const QSqlError& error, const QString& sql)
{
    return QStringLiteral("%1 [%2]").arg(error.text(), sql);
}
Error failure(const QString& path, const QSqlError& error, const QString& sql)
{
    return Error(describe(path, error), kindOf(error), detailOf(error, sql));
}
} // namespace

// Each row needs as many values as there are columns, in the same order, because Fields uses a
// column's index on the row without checking the row's length.
Recordset::Recordset(QStringList columns, std::vector<QVariantList> rows)
    : columns_(std::move(columns)), rows_(std::move(rows))
{
}

// Gives a null QVariant past the end, after Close and for an unknown column as well as for a
// stored Null, so a misspelt name looks like an empty value. With duplicate column names the first
// one wins.
QVariant Recordset::Fields(const QString& column) const
{
    if (Eof())
        return {};
    const auto index = columns_.indexOf(column);
    if (index < 0)
        return {};
    return rows_[pos_].at(index);
}

// Stops at rows_.size(), so further calls at the end change nothing.
void Recordset::MoveNext()
{
    if (pos_ < rows_.size())
        ++pos_;
}

// The column names stay available; rowCount becomes 0 and Eof stays true from here on.
void Recordset::Close()
{
    closed_ = true;
    rows_.clear();
}

QString valueText(const QVariant& value)
{
    if (value.isNull())
        return {};
    return value.toString();
}

QString boundText(const Recordset& result, const QString& column)
{
    return valueText(result.Fields(column));
}

QStringList columnTexts(const Recordset& result, const QString& column)
{
    QStringList texts;
    // The walk moves a copy, which leaves the caller's position alone. It starts at the row where
    // result stands, so a result that has not been moved gives all its rows.
    Recordset rows = result;
    while (!rows.Eof()) {
        texts << valueText(rows.Fields(column));
        rows.MoveNext();
    }
    return texts;
}

std::shared_ptr<Connection> Connection::Open(const QString& path,
                                             std::shared_ptr<DamageCheck> check)
{
    // Qt replaces a connection that is added under an existing name, so each Open takes a fresh
    // serial number: kiv-1, kiv-2 and so on.
    const QString name = QStringLiteral("kiv-%1").arg(++connectionSerial);
    // The connection object owns its driver connection from here on, so a failed open
    // below still removes it again.
    std::shared_ptr<Connection> connection(new Connection(name, path, std::move(check)));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        // mode=rw: SQLite would otherwise create a missing file and hide the loss.
        QUrl uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
        uri.setQuery(QStringLiteral("mode=rw"));
        // Full encoding keeps a ? or # in the path from being read as the start of the URI's query
        // or fragment, which would open another file or lose mode=rw.
        db.setDatabaseName(uri.toString(QUrl::FullyEncoded));
        // Wait a few seconds for another process's write lock before giving up.
        db.setConnectOptions(
            QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
        if (!db.open()) {
            const QSqlError error = db.lastError();
            // Looked at only after the open has failed. The kind is set to Other by hand, since
            // kindOf would turn SQLite's cannot-open code into ReadOnly.
            if (!QFileInfo::exists(path)) {
                throw Error(QStringLiteral("%1 is missing. kiv keeps its tasks in that file: make "
                                           "a new, empty one with \"kivdb init %2\", or put a "
                                           "copy of your old one there.")
                                .arg(fileInFolder(path), QFileInfo(path).absoluteFilePath()),
                            Error::Kind::Other, error.text());
            }
            const QString why = QFileInfo(path).isReadable()
                                    ? QStringLiteral("(the details are on standard error)")
                                    : QStringLiteral("because kiv may not read it");
            throw Error(QStringLiteral("%1 cannot be opened %2.").arg(fileInFolder(path), why),
                        kindOf(error), error.text());
        }
    }
    return connection;
}

Connection::Connection(QString name, QString path, std::shared_ptr<DamageCheck> check)
    : name_(std::move(name)), path_(std::move(path)), check_(std::move(check))
{
}

// The inner block ends the life of db before removeDatabase runs, because Qt warns that a
// connection is still in use while a handle to it exists. Passing false keeps the lookup from
// opening a closed connection again.
Connection::~Connection()
{
    {
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(name_);
}

namespace
{
// Runs one statement with its values bound in order; throws the error the user reads.
QSqlQuery run(const QString& connectionName, const QString& path, const QString& sql,
              const QVariantList& values)
{
    QSqlQuery query(QSqlDatabase::database(connectionName, false));
    // Must be set before the statement runs. It lets the driver drop each row after it is read,
    // which suits both callers as they only step forward.
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw failure(path, query.lastError(), sql);
    for (const auto& value : values) {
        // A null QString is still text: empty text is stored as empty text, never as Null.
        if (value.typeId() == QMetaType::QString && value.toString().isNull())
            query.addBindValue(QStringLiteral(""));
        else
            query.addBindValue(value);
    }
    if (!query.exec())
        throw failure(path, query.lastError(), sql);
    return query;
}

} // namespace

Recordset Connection::Execute(const QString& sql, const QVariantList& values)
{
    // Counted before the statement runs, so a failed one counts too.
    ++statementsRun;
    QSqlQuery query = run(name_, path_, sql, values);
    if (!query.isSelect())
        return {};

    const QSqlRecord record = query.record();
    QStringList columns;
    columns.reserve(record.count());
    for (int i = 0; i < record.count(); ++i)
        columns << record.fieldName(i);
    std::vector<QVariantList> rows;
    while (query.next()) {
        QVariantList row;
        row.reserve(columns.size());
        for (int i = 0; i < columns.size(); ++i)
            row << query.value(i);
        rows.push_back(std::move(row));
    }
    // next returns false both at the end and on an error. SQLite produces rows while stepping, so
    // a lock or damage can show up halfway; without this test a partial result would pass as
    // complete.
    if (query.lastError().isValid())
        throw failure(path_, query.lastError(), sql);
    return Recordset(std::move(columns), std::move(rows));
}

// Execute does not call this, but transaction does. Code that writes through Execute alone has to
// call it first. A connection opened without a check passes at once.
void Connection::requireUndamaged()
{
    if (check_)
        check_->require();
}

// Uses one texts list for all rows, so the callback must copy what it wants to keep. The query
// stays open while the callback runs. If reading fails midway, the rows before the failure have
// already been handed over.
void Connection::forEachRow(const QString& sql, const QStringList& columns,
                            const std::function<void(const QStringList& texts)>& row)
{
    ++statementsRun;
    QSqlQuery query = run(name_, path_, sql, {});
    const QSqlRecord record = query.record();
    QList<int> at;
    for (const QString& column : columns)
        at << record.indexOf(column);
    QStringList texts(columns.size());
    while (query.next()) {
        // A column the result does not have is at index -1 and gives empty text in each row, the
        // same as Null.
        for (qsizetype i = 0; i < at.size(); ++i)
            texts[i] = at[i] < 0 ? QString() : valueText(query.value(at[i]));
        row(texts);
    }
    if (query.lastError().isValid())
        throw failure(path_, query.lastError(), sql);
}

void Connection::transaction(const std::function<void()>& body)
{
    // A transaction is there to write: a damaged file is refused before the lock is taken.
    requireUndamaged();
    // IMMEDIATE: the write lock first, so nothing runs unless all of it can be written.
    Execute(QStringLiteral("BEGIN IMMEDIATE"));
    // BEGIN stays outside the try: if it fails, there is nothing of this call to roll back. That
    // also holds for a nested call, whose BEGIN SQLite refuses while the outer transaction is
    // open. COMMIT is inside, because a failed commit can leave the transaction open.
    try {
        body();
        Execute(QStringLiteral("COMMIT"));
    } catch (...) {
        try {
            Execute(QStringLiteral("ROLLBACK"));
        } catch (const Error&) {
            // SQLite has already rolled back when the failure ended the transaction itself.
        }
        // Passes on the original exception, of whatever type, even when the ROLLBACK failed as
        // well.
        throw;
    }
}

// The number means something only when compared with an earlier one from the same connection.
// Commits made through db itself do not change it.
std::optional<qint64> dataVersion(Connection& db)
{
    const Recordset rows = db.Execute(QStringLiteral("PRAGMA data_version"));
    if (rows.Eof())
        return std::nullopt;
    return rows.Fields(QStringLiteral("data_version")).toLongLong();
}

// Includes the statements that transaction adds: a body with three statements that commits raises
// the count by five.
quint64 totalStatementCount()
{
    return statementsRun;
}

} // namespace kiv::store
