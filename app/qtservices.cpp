// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/qtservices.h"

#include <ctime>

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QTime>

namespace kiv
{

// Reads the system's clocks and puts questions to the user in a modal box. The two millisecond
// counters go through one helper and differ only in the kernel clock they name, while the wall
// time starts from Qt's epoch milliseconds. Nothing is kept between calls.
QDateTime SystemClock::now() const
{
    return wallClockAt(QDateTime::currentMSecsSinceEpoch());
}

namespace
{
qint64 clockMs(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    // Widened before the multiplication, so that a 32-bit tv_sec cannot overflow. The rest is cut,
    // not rounded: 2 s and 345678901 ns give 2345.
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
} // namespace

qint64 SystemClock::monotonicMs() const
{
    return clockMs(CLOCK_MONOTONIC);
}

qint64 SystemClock::boottimeMs() const
{
    return clockMs(CLOCK_BOOTTIME);
}

MessageBox::Answer QtMessageBox::show(const QString& text, Icon icon, Buttons buttons)
{
    QMessageBox box;
    box.setWindowTitle(QString::fromLatin1(kAppTitle));
    box.setText(text);
    switch (icon) {
    case Icon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case Icon::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    case Icon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    }
    if (buttons == Buttons::OkCancel) {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    box.setAccessibleName(QString::fromLatin1(kAppTitle));
    // Wide enough for the caption beside the window manager's buttons: Qt makes room for it
    // in a font of its own, narrower than a bold title bar's.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        QFont caption = box.font();
        caption.setBold(true);
        const int width = QFontMetrics(caption).horizontalAdvance(box.windowTitle()) + 120;
        // Without height, in a new last row across all columns, it only sets a least width: 320
        // pixels for a 200-pixel caption.
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    box.raise();
    box.activateWindow();
    // Escape or closing the box gives Cancel, but Ok where that is the only button.
    return box.exec() == QMessageBox::Ok ? Answer::Ok : Answer::Cancel;
}

} // namespace kiv
