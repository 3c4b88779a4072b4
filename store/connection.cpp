#include "store/connection.h"

#include "store/error.h"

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
std::atomic<quint64> connectionSerial{0};
std::atomic<quint64> statementsRun{0};

// How long a statement waits for another program's lock before it fails.
constexpr int kBusyTimeoutMs = 5000;

// SQLite's primary result codes that deserve their own words.
enum : int { kBusy = 5, kLocked = 6, kReadOnly = 8, kCorrupt = 11, kCantOpen = 14, kNotADb = 26 };

Error::Kind kindOf(const QSqlError& error)
{
    switch (error.nativeErrorCode().toInt() & 0xff) {
    case kBusy:
    case kLocked:
        return Error::Kind::Locked;
    case kReadOnly:
    case kCantOpen:
        return Error::Kind::ReadOnly;
    case kCorrupt:
    case kNotADb:
        return Error::Kind::Damaged;
    default:
        return Error::Kind::Other;
    }
}

QString describe(const QString& path, const QSqlError& error, const QString& sql)
{
    const QString detail = QStringLiteral("%1 [%2]").arg(error.text(), sql);
    switch (error.nativeErrorCode().toInt() & 0xff) {
    case kBusy:
    case kLocked:
        return QStringLiteral("The task database %1 is locked by another program; waited %2 "
                              "seconds, nothing was written: %3")
            .arg(path)
            .arg(kBusyTimeoutMs / 1000)
            .arg(detail);
    case kReadOnly:
    case kCantOpen:
        return QStringLiteral("The task database %1 cannot be written (the file or its folder "
                              "is read-only), nothing was written: %2")
            .arg(path, detail);
    case kCorrupt:
    case kNotADb:
        return QStringLiteral("The task database %1 is damaged: %2").arg(path, detail);
    default:
        return QStringLiteral("Database statement failed on %1: %2").arg(path, detail);
    }
}
} // namespace

Recordset::Recordset(QStringList columns, std::vector<QVariantList> rows)
    : columns_(std::move(columns)), rows_(std::move(rows))
{
}

QVariant Recordset::field(const QString& column) const
{
    if (isEOF())
        return {};
    const auto index = columns_.indexOf(column);
    if (index < 0)
        return {};
    return rows_[pos_].at(index);
}

void Recordset::MoveNext()
{
    if (pos_ < rows_.size())
        ++pos_;
}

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
    return valueText(result.field(column));
}

QStringList columnTexts(const Recordset& result, const QString& column)
{
    QStringList texts;
    Recordset rows = result;
    while (!rows.isEOF()) {
        texts << valueText(rows.field(column));
        rows.MoveNext();
    }
    return texts;
}

std::shared_ptr<Connection> Connection::open(const QString& path)
{
    const QString name = QStringLiteral("kiv-%1").arg(++connectionSerial);
    // The connection object owns its driver connection from here on, so a failed open
    // below still removes it again.
    std::shared_ptr<Connection> connection(new Connection(name, path));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        // mode=rw: SQLite would otherwise create a missing file and hide the loss.
        QUrl uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
        uri.setQuery(QStringLiteral("mode=rw"));
        db.setDatabaseName(uri.toString(QUrl::FullyEncoded));
        // Wait a few seconds for another process's write lock before giving up.
        db.setConnectOptions(
            QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
        if (!db.open()) {
            throw Error(QStringLiteral("Cannot open the task database %1: %2")
                            .arg(path, db.lastError().text()));
        }
    }
    return connection;
}

Connection::Connection(QString name, QString path) : name_(std::move(name)), path_(std::move(path))
{
}

Connection::~Connection()
{
    {
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(name_);
}

Recordset Connection::Execute(const QString& sql, const QVariantList& values)
{
    if (beforeFirstWrite) {
        const QString start = sql.trimmed().left(6).toLower();
        if (start != QLatin1String("select") && start != QLatin1String("pragma"))
            std::exchange(beforeFirstWrite, nullptr)();
    }
    ++statements_;
    ++statementsRun;
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    QSqlQuery query(db);
    query.setForwardOnly(true);
    const auto fail = [&](const QSqlError& error) {
        return Error(describe(path_, error, sql), kindOf(error));
    };
    if (!query.prepare(sql))
        throw fail(query.lastError());
    for (const auto& value : values) {
        // A null QString is still text: empty text is stored as empty text, never as Null.
        if (value.typeId() == QMetaType::QString && value.toString().isNull())
            query.addBindValue(QStringLiteral(""));
        else
            query.addBindValue(value);
    }
    if (!query.exec())
        throw fail(query.lastError());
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
    if (query.lastError().isValid())
        throw fail(query.lastError());
    return Recordset(std::move(columns), std::move(rows));
}

void Connection::transaction(const std::function<void()>& body)
{
    // IMMEDIATE: the write lock first, so nothing runs unless all of it can be written.
    Execute(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        body();
        Execute(QStringLiteral("COMMIT"));
    } catch (...) {
        try {
            Execute(QStringLiteral("ROLLBACK"));
        } catch (const Error&) {
            // SQLite has already rolled back when the failure ended the transaction itself.
        }
        throw;
    }
}

quint64 totalStatementCount()
{
    return statementsRun;
}

} // namespace kiv::store
