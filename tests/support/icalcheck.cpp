// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// icalcheck FILE...: prints what each iCalendar file breaks of RFC 5545's rules; exit 1 when
// any breaks one, 2 when a file cannot be read.
#include "support/rfc5545.h"

#include <QFile>
#include <cstdio>

int main(int argc, char* argv[])
{
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        QFile file(QString::fromLocal8Bit(argv[i]));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "icalcheck: cannot read %s\n", argv[i]);
            return 2;
        }
        for (const QString& problem : kiv::test::rfc5545Problems(file.readAll())) {
            std::printf("%s: %s\n", argv[i], problem.toLocal8Bit().constData());
            status = 1;
        }
    }
    return argc < 2 ? 2 : status;
}
