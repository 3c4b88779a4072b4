// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QStringList>

namespace kiv::test
{

// What an iCalendar file breaks of RFC 5545's rules, a line each (none: it keeps them), read
// by this checker alone (not libical): CRLF line ends, lines of at most 75 octets folded
// between characters, UTF-8, the content line's grammar (names, parameters, value
// characters), each known property's value type (TEXT with its escapes, DATE-TIME, DATE,
// UTC-OFFSET, INTEGER, DURATION, RECUR), the components' nesting, their required properties
// and those allowed once, and a VTIMEZONE for every TZID used.
QStringList rfc5545Problems(const QByteArray& data);

} // namespace kiv::test
