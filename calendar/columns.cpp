// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/columns.h"

#include "calendar/icsreader.h"
#include "calendar/icsshared.h"
#include "calendar/icswriter.h"

#include <QStringList>

namespace kiv::calendar::detail
{

namespace
{

const char kColumnsProperty[] = "X-KIV-COLUMNS";
const char kReadParameter[] = "X-KIV-READ";

const QStringList& columnNames()
{
    static const QStringList names = {QStringLiteral("t_id"),    QStringLiteral("t_desc"),
                                      QStringLiteral("t_grade"), QStringLiteral("t_alarm"),
                                      QStringLiteral("t_date"),  QStringLiteral("t_time"),
                                      QStringLiteral("t_snooze")};
    return names;
}

QString* column(Task& task, qsizetype index)
{
    QString* columns[] = {&task.id,   &task.desc, &task.grade, &task.alarm,
                          &task.date, &task.time, &task.snooze};
    return columns[index];
}

// "t_desc=BASE64 t_time=-": each column that differs, base64 of its UTF-8 text, "-" for Null.
QByteArray columnsValue(const Task& exact, const Task& standard, bool withId)
{
    QByteArrayList tokens;
    Task a = exact;
    Task b = standard;
    for (qsizetype i = withId ? 0 : 1; i < columnNames().size(); ++i) {
        const QString& mine = *column(a, i);
        const QString& theirs = *column(b, i);
        if (mine.isNull() == theirs.isNull() && mine == theirs)
            continue;
        tokens << columnNames().at(i).toLatin1() + '=' +
                      (mine.isNull() ? QByteArray("-") : mine.toUtf8().toBase64());
    }
    return tokens.join(' ');
}

// Applies an X-KIV-COLUMNS value to task; false when it is not one.
bool applyColumns(const QByteArray& value, Task& task)
{
    for (const QByteArray& token : value.split(' ')) {
        if (token.isEmpty())
            continue;
        const qsizetype eq = token.indexOf('=');
        const qsizetype index = columnNames().indexOf(QString::fromLatin1(token.left(eq)));
        if (eq < 0 || index < 0)
            return false;
        const QByteArray data = token.mid(eq + 1);
        if (data == "-") {
            *column(task, index) = QString();
            continue;
        }
        const auto decoded =
            QByteArray::fromBase64Encoding(data, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return false;
        *column(task, index) = nonNull(QString::fromUtf8(*decoded));
    }
    return true;
}

// What the standard properties said when X-KIV-COLUMNS was written (X-KIV-READ).
QByteArray standardPrint(const Task& t)
{
    return fingerprint(t).left(16);
}

icalproperty* columnsProperty(const QByteArray& value, const Task& standard)
{
    icalproperty* x = icalproperty_new_x(value.constData());
    icalproperty_set_x_name(x, kColumnsProperty);
    icalproperty_set_parameter_from_string(x, kReadParameter, standardPrint(standard).constData());
    return x;
}

QString xColumns(icalcomponent* item, QByteArray* read)
{
    for (icalproperty* p = icalcomponent_get_first_property(item, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(item, ICAL_X_PROPERTY))
        if (qstrcmp(icalproperty_get_x_name(p), kColumnsProperty) == 0) {
            if (read)
                *read = icalproperty_get_parameter_as_string(p, kReadParameter);
            return text(icalproperty_get_x(p));
        }
    return {};
}

// Written before X-KIV-READ: the exact columns are taken while the standard properties kiv
// would write for them give what the file says.
bool stillAgrees(const Entry& read, const Task& exact, const LocalZone& local, const QDateTime& now)
{
    Entry probe = read;
    probe.task = exact;
    // Without the VTIMEZONE: its zone is found by name, and a file of many tasks is not
    // written and read again whole for each.
    Component check = newCalendar();
    icalcomponent_add_component(check.get(), vtodoOf(probe, local));
    const QList<Task> back = standardTasks(check.get(), now);
    if (back.isEmpty())
        return false;
    Task standard = read.task;
    standard.id = exact.id;
    Task again = back.first();
    again.id = exact.id;
    return again == standard;
}

} // namespace

void addColumns(icalcomponent* item, const Task& exact, const Task& standard, bool idInUid)
{
    Task expected = standard;
    expected.id = idInUid ? exact.id : QString();
    // A repeating task's occurrence to come is its rule's and its acknowledgement's to say.
    if (exact.repeat && exact.snooze != QLatin1String("1")) {
        expected.date = exact.date;
        expected.time = exact.time;
    }
    const QByteArray value = columnsValue(exact, expected, !idInUid);
    if (!value.isEmpty())
        icalcomponent_add_property(item, columnsProperty(value, standard));
}

Task takeColumns(icalcomponent* item, const Entry& read, const LocalZone& local,
                 const QDateTime& now)
{
    QByteArray print;
    const QString columns = xColumns(item, &print);
    Task exact = read.task;
    if (columns.isEmpty() || !applyColumns(columns.toLatin1(), exact))
        return read.task;
    if (!print.isEmpty())
        return standardPrint(read.task) == print ? exact : read.task;
    return stillAgrees(read, exact, local, now) ? exact : read.task;
}

void removeColumns(icalcomponent* item)
{
    for (icalproperty* p = icalcomponent_get_first_property(item, ICAL_X_PROPERTY); p;) {
        icalproperty* next = icalcomponent_get_next_property(item, ICAL_X_PROPERTY);
        if (qstrcmp(icalproperty_get_x_name(p), kColumnsProperty) == 0) {
            icalcomponent_remove_property(item, p);
            icalproperty_free(p);
        }
        p = next;
    }
}

} // namespace kiv::calendar::detail
