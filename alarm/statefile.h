// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alarm/alarmrow.h"
#include "alarm/missed.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>

namespace kiv::alarm
{

// The state file (kiv.state): owns its path and its format. Promises that what it reads is a
// hint that can only spare a repeated ring or line (what cannot have happened is dropped), and
// that writing it is best-effort.
class StateFile
{
public:
    struct Contents {
        QDate accounted; // earlier days up to this one were told
        QSet<QString> told;
        QSet<QString> leftPending; // told as left pending on an earlier day
        QHash<QString, Rung> rang;
        QHash<QString, AlarmRow> unwritten;
        QList<MissedLine> lines; // the report not yet read
    };

    explicit StateFile(QString path) : path_(std::move(path)) {}

    Contents read(const QDateTime& now) const;
    // day: the day loaded, whose neighbourhood decides which tells are still worth keeping.
    void write(const QDate& accounted, const QDate& day, const QSet<QString>& told,
               const QSet<QString>& leftPending, const QHash<QString, Rung>& rang,
               const QHash<QString, AlarmRow>& unwritten, const QList<MissedLine>& lines) const;

private:
    QString path_;
};

} // namespace kiv::alarm
