#include "app/qtservices.h"

#include <ctime>

#include <QApplication>
#include <QMessageBox>
#include <QTime>

namespace kiv
{

QDateTime SystemClock::now() const
{
    QDateTime now = QDateTime::currentDateTime();
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    return now;
}

namespace
{
qint64 clockMs(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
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
    box.raise();
    box.activateWindow();
    return box.exec() == QMessageBox::Ok ? Answer::Ok : Answer::Cancel;
}

} // namespace kiv
