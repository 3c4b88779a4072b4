// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calendar/ical.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <libical/ical.h>
#include <memory>
#include <optional>

// What the parts of the iCalendar code share (zones, writer, reader, the X-KIV-COLUMNS codec,
// the validator): for calendar/ alone, callers use calendar/ical.h.
namespace kiv::calendar::detail
{

inline const QString kYes = QStringLiteral("Yes");
inline const QString kNo = QStringLiteral("No");

struct ComponentFree {
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

// libical's text as a QString; a null pointer is a null string.
QString text(const char* s);
// The description's first line: up to its first line break of any kind.
QString firstLine(const QString& desc);
QString nonNull(const QString& s);
// Null and empty text are different values of a column.
bool sameColumn(const QString& a, const QString& b);
// A text as an iCalendar TEXT value can hold it (RFC 5545 3.3.11): a line break of any kind
// (CR LF, CR, LF) becomes one newline, which libical writes as "\n"; the other control
// characters (U+0000 to U+001F but HTAB, and DEL), which TEXT has no way to write, are left
// out. The exact text travels in X-KIV-COLUMNS.
QByteArray textValue(const QString& s);

// The grade a PRIORITY stands for (RFC 5545 3.8.1.9), empty for none; and back (0: none).
QString gradeOfPriority(int priority);
int priorityOfGrade(const QString& grade);

// The alarm's local moment, when the row has a readable one.
std::optional<QDateTime> localAlarm(const Task& task);

// An empty VCALENDAR of kiv's, and a component as text.
Component newCalendar();
QByteArray serialized(icalcomponent* component);

} // namespace kiv::calendar::detail
