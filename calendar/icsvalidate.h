// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calendar/icsshared.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

// A file's lines checked and parsed: the bounds of one file (an unfolded content line of
// 8 MB, nesting of 10, 20,000 components), UTF-8, components begun and ended in order, and
// each content line as libical reads it.
namespace kiv::calendar::detail
{

// The file's calendars, parsed by libical line by line; refuses it (kiv::Error naming the
// file and the line) when a line is not iCalendar or the file is beyond a bound. A property
// libical does not know, on a well-formed line, is left out with a note.
// A file libical reads without an error is read in one pass. Any other is read again by the
// checking pass, which runs each property line through libical alone as well: libical notes
// an error in the component, not the line, and does not tell a property it does not know
// from a broken line.
std::vector<Component> parseCalendars(const QByteArray& data, const QString& fileName,
                                      QStringList* notes);

// The checking pass alone, for every file: what parseCalendars gives, the tests compare.
std::vector<Component> parseCalendarsCheckingEachLine(const QByteArray& data,
                                                      const QString& fileName, QStringList* notes);

} // namespace kiv::calendar::detail
